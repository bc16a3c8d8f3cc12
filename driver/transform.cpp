#include "driver/transform.h"

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "conlib/console.h"
#include "conlib/text.h"
#include "container/crypt.h"
#include "container/kolvex.h"
#include "driver/state.h"
#include "driver/workingcopy.h"
#include "text/textfile.h"
#include "winsys/files.h"

namespace {

constexpr std::size_t kLegacyBlockSize = 65536;
constexpr std::int32_t kLegacyOffset = 128;

void TakeEnteredHintAndPassword() {
  State.RunContainer->SetHinweis(State.EnteredHint);
  State.RunContainer->SetPasswort(State.EnteredPassword);
}

// The container as it was read before the prompts: the file at its name must still be that
// very file with those bytes, and is never read again for its text.
bool LoadInputContainer() {
  TakeEnteredHintAndPassword();
  if (!State.InputIdentity || !InputAsRead()) return false;
  return State.RunContainer->LoadKeptPayload() == selOK;
}

// The text of the input file as /V read it before the prompts, on the same terms.
bool TakeInputText() {
  TakeEnteredHintAndPassword();
  const bool kept = std::exchange(State.TextReadAhead, false);
  return kept && State.InputIdentity && InputAsRead();
}

bool LoadPlainText(const std::u16string& source) {
  TakeEnteredHintAndPassword();
  std::u16string text;
  if (ReadTextFile(source, text) != TTextRead::Read) return false;
  State.RunContainer->SetText(std::move(text));
  return true;
}

bool LoadContainer(const std::u16string& source) {
  TakeEnteredHintAndPassword();
  return State.RunContainer->LoadFromFile(source, false) == selOK;
}

bool TransformContainer(const std::u16string& source, const std::u16string& target, bool decrypt) {
  if (decrypt) return LoadContainer(source) && SaveTextFile(target, State.RunContainer->Text());
  return LoadPlainText(source) && State.RunContainer->SaveToFile(target) == sesOK;
}

// The digests of the bytes a transform read and of those it wrote.
struct TPassedBytes {
  TDigest Read;
  TDigest Written;
};

// Streams source through one block buffer, whatever its size. With expected, source must be
// that very file, unchanged, from before its first byte is read until after its last.
bool TransformLegacy(const std::u16string& source, const std::u16string& target, bool decrypt,
                     const std::optional<TFileIdentity>& expected = std::nullopt,
                     TPassedBytes* passed = nullptr) {
  TInputFile input;
  if (!input.Open(source)) return false;
  const auto unchanged = [&] {
    TFileIdentity identity;
    return !expected || (input.Identity(identity) && identity == expected);
  };
  if (!unchanged()) return false;
  TReplacementFile output(target, TReplaceMode::PrivateFile);
  if (!output.Open()) return false;
  std::vector<std::uint8_t> block(kLegacyBlockSize);
  for (;;) {
    std::size_t read = 0;
    if (!input.Read(block.data(), block.size(), read)) return false;
    if (read == 0) break;
    for (std::size_t i = 0; i < read; ++i) {
      block[i] = decrypt ? LegacyDecodeByte(block[i], State.LegacyKey, kLegacyOffset)
                         : LegacyEncodeByte(block[i], State.LegacyKey, kLegacyOffset);
    }
    if (!output.Write(block.data(), read)) return false;
  }
  if (!unchanged() || !input.Close() || !output.Commit()) return false;
  if (passed != nullptr) *passed = {input.ReadDigest(), output.Written()};
  return true;
}

// Decodes the legacy input file into the working copy; the digests of the bytes read and
// written are the run's.
bool TransformLegacyIntoWorkingCopy(const std::u16string& source) {
  TPassedBytes passed;
  if (!TransformLegacy(source, State.TempFile, true, State.InputIdentity, &passed)) return false;
  State.InputDigest = passed.Read;
  State.TempFileDigest = passed.Written;
  return ConvertLegacyTextFile(State.TempFile, &*State.TempFileDigest);
}

// Writes the progress word, runs transform and ends the line with "OK." when it succeeds.
template <typename TTransform>
bool WithProgress(bool decrypt, TTransform transform) {
  ConsoleWrite(decrypt ? u"Entschlüssle..." : u"Verschlüssle...");
  ClearFileFailure();
  try {
    if (!transform()) return false;
  } catch (const std::bad_alloc&) {
    // A text too large for memory is a failed transform like any other.
    return false;
  }
  ConsoleWriteLn(u"OK.");
  return true;
}

}  // namespace

bool TransformFile(const std::u16string& source, const std::u16string& target, bool decrypt, bool legacy) {
  return WithProgress(decrypt, [&] {
    if (legacy)
      return TransformLegacy(source, target, decrypt) && (!decrypt || ConvertLegacyTextFile(target));
    return TransformContainer(source, target, decrypt);
  });
}

bool TransformIntoWorkingCopy(const std::u16string& source, bool legacy) {
  return WithProgress(true, [&] {
    if (!legacy && !LoadInputContainer()) return false;
    for (;;) {
      ClearFileFailure();
      TDigest digest;
      const bool written = legacy ? TransformLegacyIntoWorkingCopy(source)
                                  : SaveTextFile(State.TempFile, State.RunContainer->Text(), &digest);
      if (written && !legacy) State.TempFileDigest = digest;
      if (written) return true;
      // A full memory file system says nothing of the next temporary folder, which may have room.
      const TFileCause cause = LastFileFailure().Cause;
      const bool noRoom = cause == TFileCause::NoSpace || cause == TFileCause::QuotaExceeded;
      if (!noRoom || !MoveToNextTempFolder()) return false;
    }
  });
}

bool TransformInputIntoReplacement(TReplacementFile& target, bool decrypt) {
  return WithProgress(decrypt, [&] {
    if (decrypt) return LoadInputContainer() && WriteTextFile(target, State.RunContainer->Text());
    return TakeInputText() && State.RunContainer->WriteToFile(target) == sesOK;
  });
}

bool InputAsRead() {
  return GetFileIdentity(State.InputFile) == State.InputIdentity &&
         (!State.InputDigest || GetFileDigest(State.InputFile) == State.InputDigest);
}

bool EncryptCopyIntoInput(TReplacementFile& target) {
  return WithProgress(false, [&] {
    return LoadPlainText(State.TempFile) && State.RunContainer->WriteToFile(target) == sesOK &&
           target.Commit();
  });
}

void ReportTransformError(bool decrypt) {
  Beep();
  ConsoleWriteLn(u"Fehler!");
  // The password line only where the password or the container is at fault.
  if (!ReportFileFailure())
    ConsoleWriteLn(
        Format(u"Es trat ein Fehler beim %s auf!", {decrypt ? u"Entschlüsseln" : u"Verschlüsseln"}));
}

void ReportCopyError() {
  Beep();
  ConsoleWriteLn(u"Fehler!");
  ConsoleWriteLn(
      Format(u"Es trat ein Fehler beim Kopieren der TMP-Datei nach \"%s\" auf!", {State.InputName}));
  ReportFileFailure();
}

std::u16string FileFailureLine(const TFileFailure& failure) {
  std::u16string_view action;
  switch (failure.Action) {
    case TFileAction::Read:
      action = u"gelesen";
      break;
    case TFileAction::Create:
      action = u"angelegt";
      break;
    case TFileAction::Write:
      action = u"geschrieben";
      break;
    case TFileAction::Replace:
      action = u"ersetzt";
      break;
    case TFileAction::Remove:
      action = u"gelöscht";
      break;
  }
  // The input file under the name the user gave, not the one its links led to.
  const std::u16string& path = failure.Path == State.InputFile ? State.InputName : failure.Path;
  return Format(u"Die Datei \"%s\" kann nicht %s werden: %s!", {path, action, FileCauseText(failure)});
}

std::u16string FileCauseText(const TFileFailure& failure) {
  std::u16string cause;
  switch (failure.Cause) {
    case TFileCause::NoSpace:
      cause = u"Auf dem Datenträger ist kein Platz mehr frei";
      break;
    case TFileCause::QuotaExceeded:
      cause = u"Das Speicherkontingent ist erschöpft";
      break;
    case TFileCause::ReadOnlyFileSystem:
      cause = u"Das Dateisystem ist schreibgeschützt";
      break;
    case TFileCause::AccessDenied:
      cause = u"Der Zugriff wurde verweigert";
      break;
    case TFileCause::NameTooLong:
      cause = u"Der Name ist zu lang";
      break;
    case TFileCause::NotFound:
      cause = u"Sie existiert nicht";
      break;
    case TFileCause::NoNewFiles:
      cause = u"Ihr Ordner nimmt keine neuen Dateien auf";
      break;
    case TFileCause::AttributesNotKept:
      cause = u"Ihre Zugriffsrechte (ACL) oder Benutzerattribute lassen sich nicht übernehmen";
      break;
    case TFileCause::None:
    case TFileCause::Other:
      cause = Format(u"Systemfehler %d", {IntToText(failure.Code)});
      break;
  }
  return cause;
}

bool ReportFileFailure() {
  const TFileFailure failure = LastFileFailure();
  if (failure.Cause == TFileCause::None) return false;
  ConsoleWriteLn(FileFailureLine(failure));
  return true;
}
