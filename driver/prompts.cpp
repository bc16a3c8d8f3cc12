/*
 * Asks for a password with its hint, or for a legacy key, and sorts each entry into given, refused
 * or escaped. For an existing file the hint is read first, through State.RunContainer from
 * State.InputFile, so both must be set before the call. Password and hint are left in State, while
 * the key is returned. ESC and undecodable input arrive as one-character entries, so they are
 * checked before an entry is used.
 */
#include "driver/prompts.h"

#include "conlib/console.h"
#include "conlib/text.h"
#include "container/kolvex.h"
#include "driver/state.h"
#include "driver/transform.h"
#include "winsys/files.h"

namespace {

constexpr std::int32_t kMaxPasswordLength = 255;
constexpr std::int32_t kMinPasswordLength = 5;
constexpr std::int32_t kLegacyKeyDigits = 5;
// An entry counts as ESC only when it is this one character and nothing else.
const std::u16string kEscText(1, kKeyEscape);

// A masked entry on the prompt's line, which the entry itself does not end.
TSecretText ReadMasked(std::u16string_view prompt, std::int32_t maxLength, bool digitsOnly) {
  ConsoleWrite(prompt);
  TSecretText entry = ConsoleReadMasked(maxLength, digitsOnly, u'*');
  ConsoleWriteLn(u"");
  return entry;
}

bool IsEscape(std::u16string_view entry) { return entry == kEscText; }

// An entry of bytes that are no text in the input's character set is refused, never guessed
// at: two different entries must never give the same password.
bool RefusedAsUndecodable(std::u16string_view entry) {
  if (entry != std::u16string_view(&kKeyUndecodable, 1)) return false;
  Beep();
  ConsoleWriteLn(
      u"Die Eingabe enthält ein NUL oder Bytes, die im Zeichensatz der Umgebung kein Zeichen sind!");
  return true;
}

TAnswer AskExistingPassword() {
  ClearFileFailure();
  std::u16string hint;
  if (State.RunContainer->GetHinweisFromFile(State.InputFile, hint) != selOK) {
    Beep();
    ConsoleWriteLn(u"Kann Hinweis nicht auslesen!");
    ReportFileFailure();
    return TAnswer::Refused;
  }
  State.EnteredHint = hint;
  if (!State.EnteredHint.empty()) {
    ConsoleWriteLn(Format(u"Passworthinweis: \"%s\"", {ShowableHint(State.EnteredHint)}));
  } else {
    ConsoleWriteLn(u"Kein Passworthinweis vorhanden!");
  }
  // The minimum length binds new passwords only; here a short entry such as "abc" is passed on as
  // given.
  State.EnteredPassword = ReadMasked(u"Passwort: ", kMaxPasswordLength, false);
  if (RefusedAsUndecodable(State.EnteredPassword)) return TAnswer::Refused;
  return IsEscape(State.EnteredPassword) ? TAnswer::Escaped : TAnswer::Given;
}

TAnswer AskNewPassword() {
  State.EnteredPassword = ReadMasked(u"Neues Passwort: ", kMaxPasswordLength, false);
  // Checked before the length: ESC is an entry of one character and would otherwise be refused as
  // too short.
  if (IsEscape(State.EnteredPassword)) return TAnswer::Escaped;
  if (RefusedAsUndecodable(State.EnteredPassword)) return TAnswer::Refused;
  if (State.EnteredPassword.size() < kMinPasswordLength) {
    Beep();
    ConsoleWriteLn(
        Format(u"Das Passwort muss mindestens %d Zeichen lang sein!", {IntToText(kMinPasswordLength)}));
    return TAnswer::Refused;
  }
  const TSecretText repetition = ReadMasked(u"Wiederhole Passwort: ", kMaxPasswordLength, false);
  if (IsEscape(repetition)) return TAnswer::Escaped;
  if (RefusedAsUndecodable(repetition)) return TAnswer::Refused;
  const bool same = repetition == State.EnteredPassword;
  if (!same) {
    Beep();
    ConsoleWriteLn(u"Passwort nicht identisch eingegeben!");
    return TAnswer::Refused;
  }
  ConsoleWrite(u"Passworthinweis: ");
  State.EnteredHint = ConsoleReadLine();
  // An empty hint is a valid answer, and AskExistingPassword later reports it as no hint.
  return RefusedAsUndecodable(State.EnteredHint) ? TAnswer::Refused : TAnswer::Given;
}

}  // namespace

TAnswer AskPassword(bool existingFile) {
  // Wiped first, so that a prompt that ends early leaves no password or hint of an earlier one
  // behind.
  State.EnteredPassword.Wipe();
  State.EnteredHint.Wipe();
  return existingFile ? AskExistingPassword() : AskNewPassword();
}

std::optional<std::int32_t> AskLegacyKey() {
  const TSecretText entry = ReadMasked(u"Schlüssel: ", kLegacyKeyDigits, true);
  if (IsEscape(entry)) return std::nullopt;
  if (RefusedAsUndecodable(entry)) return 0;
  std::int32_t key = 0;
  // "123" gives 1, 12, 123; five digits reach at most 99999, so the sum cannot overflow.
  for (char16_t digit : entry) key = key * 10 + (digit - u'0');
  // No digits, or zeros only, are no key: the old format had none of 0.
  if (key == 0) {
    Beep();
    ConsoleWriteLn(u"Der Schlüssel muss eine Zahl von 1 bis 99999 sein!");
  }
  return key;
}

std::u16string ShowableHint(std::u16string_view hint) {
  std::u16string shown(hint);
  for (char16_t& c : shown) {
    // Covers C0, DEL and C1, each replaced one for one: ESC [2J is shown as "?[2J".
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'?';
  }
  return shown;
}

void WaitForKey() {
  if (!ConsoleOutputLost()) ConsoleReadKey();
}
