#include "driver/transform.h"

#include <new>
#include <vector>

#include "conlib/console.h"
#include "conlib/text.h"
#include "container/crypt.h"
#include "container/kolvex.h"
#include "driver/driver.h"
#include "driver/textfile.h"
#include "winsys/files.h"

namespace {

constexpr std::size_t kLegacyBlockSize = 65536;
constexpr std::int32_t kLegacyOffset = 128;

bool DecryptContainer(const std::u16string& source, const std::u16string& target) {
  if (State.RunContainer->LoadFromFile(source, false) != selOK) return false;
  return SaveTextFile(target, State.RunContainer->Text());
}

bool EncryptContainer(const std::u16string& source, const std::u16string& target) {
  std::u16string text;
  if (!LoadTextFile(source, text)) return false;
  State.RunContainer->SetText(std::move(text));
  return State.RunContainer->SaveToFile(target) == sesOK;
}

// Streams source through one block buffer, whatever its size.
bool TransformLegacy(const std::u16string& source, const std::u16string& target, bool decrypt) {
  TInputFile input;
  if (!input.Open(source)) return false;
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
  return input.Close() && output.Commit();
}

bool Transform(const std::u16string& source, const std::u16string& target, bool decrypt, bool legacy) try {
  if (legacy) return TransformLegacy(source, target, decrypt) && (!decrypt || ConvertLegacyTextFile(target));
  State.RunContainer->SetHinweis(State.EnteredHint);
  State.RunContainer->SetPasswort(State.EnteredPassword);
  return decrypt ? DecryptContainer(source, target) : EncryptContainer(source, target);
} catch (const std::bad_alloc&) {
  // A text too large for memory is a failed transform like any other.
  return false;
}

}  // namespace

bool TransformFile(const std::u16string& source, const std::u16string& target, bool decrypt, bool legacy) {
  ConsoleWrite(decrypt ? u"Entschlüssle..." : u"Verschlüssle...");
  if (!Transform(source, target, decrypt, legacy)) return false;
  ConsoleWriteLn(u"OK.");
  return true;
}

void ReportTransformError(bool decrypt) {
  Beep();
  ConsoleWriteLn(u"Fehler!");
  ConsoleWriteLn(Format(u"Es trat ein Fehler beim %s auf!", {decrypt ? u"Entschlüsseln" : u"Verschlüsseln"}));
}

void ReportCopyError() {
  Beep();
  ConsoleWriteLn(u"Fehler!");
  ConsoleWriteLn(Format(u"Es trat ein Fehler beim Kopieren der TMP-Datei nach \"%s\" auf!", {State.InputFile}));
}
