#include "driver/prompts.h"

#include "conlib/console.h"
#include "conlib/text.h"
#include "container/kolvex.h"
#include "driver/driver.h"
#include "driver/transform.h"
#include "winsys/files.h"

namespace {

constexpr std::int32_t kMaxPasswordLength = 255;
constexpr std::int32_t kMinPasswordLength = 5;
constexpr std::int32_t kLegacyKeyDigits = 5;
const std::u16string kEscText(1, kKeyEscape);

// A masked entry on the prompt's line, which the entry itself does not end.
std::u16string ReadMasked(std::u16string_view prompt, std::int32_t maxLength, bool digitsOnly) {
  ConsoleWrite(prompt);
  std::u16string entry = ConsoleReadMasked(maxLength, digitsOnly, u'*');
  ConsoleWriteLn(u"");
  return entry;
}

bool Aborted(const std::u16string& entry) {
  if (entry != kEscText) return false;
  State.UserAborted = true;
  return true;
}

bool AskExistingPassword() {
  ClearFileFailure();
  if (State.RunContainer->GetHinweisFromFile(State.InputFile, State.EnteredHint) != selOK) {
    Beep();
    ConsoleWriteLn(u"Kann Hinweis nicht auslesen!");
    ReportFileFailure();
    return false;
  }
  if (!State.EnteredHint.empty()) {
    ConsoleWriteLn(Format(u"Passworthinweis: \"%s\"", {ShowableHint(State.EnteredHint)}));
  } else {
    ConsoleWriteLn(u"Kein Passworthinweis vorhanden!");
  }
  State.EnteredPassword = ReadMasked(u"Passwort: ", kMaxPasswordLength, false);
  return !Aborted(State.EnteredPassword);
}

bool AskNewPassword() {
  State.EnteredPassword = ReadMasked(u"Neues Passwort: ", kMaxPasswordLength, false);
  if (Aborted(State.EnteredPassword)) return false;
  if (State.EnteredPassword.size() < kMinPasswordLength) {
    Beep();
    ConsoleWriteLn(
        Format(u"Das Passwort muss mindestens %d Zeichen lang sein!", {IntToText(kMinPasswordLength)}));
    return false;
  }
  std::u16string repetition = ReadMasked(u"Wiederhole Passwort: ", kMaxPasswordLength, false);
  const bool same = repetition == State.EnteredPassword;
  const bool aborted = Aborted(repetition);
  WipeText(repetition);
  if (aborted) return false;
  if (!same) {
    Beep();
    ConsoleWriteLn(u"Passwort nicht identisch eingegeben!");
    return false;
  }
  ConsoleWrite(u"Passworthinweis: ");
  State.EnteredHint = ConsoleReadLine();
  return true;
}

}  // namespace

bool AskPassword(bool existingFile) {
  WipeText(State.EnteredPassword);
  State.EnteredHint.clear();
  return existingFile ? AskExistingPassword() : AskNewPassword();
}

std::int32_t AskLegacyKey() {
  const std::u16string entry = ReadMasked(u"Schlüssel: ", kLegacyKeyDigits, true);
  if (Aborted(entry)) return 0;
  std::int32_t key = 0;
  for (char16_t digit : entry) key = key * 10 + (digit - u'0');
  return key;
}

std::u16string ShowableHint(std::u16string_view hint) {
  std::u16string shown(hint);
  for (char16_t& c : shown) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'?';
  }
  return shown;
}
