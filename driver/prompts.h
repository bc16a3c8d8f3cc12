#pragma once
// The prompts of a run: the password with its hint, the legacy key, and the key wait.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a prompt ended: with an answer, with an answer that was refused, or by ESC.
enum class TAnswer : std::uint8_t { Given, Refused, Escaped };

// existingFile: shows the stored hint and asks for the file's password. Otherwise asks for a
// new password twice and for a new hint. The password and hint go to the run's record.
TAnswer AskPassword(bool existingFile);

// The key of the legacy byte cipher; 0, with the line that says why, when the entry is no key;
// nothing when the user pressed ESC.
std::optional<std::int32_t> AskLegacyKey();

// The hint comes from the file, so it is shown with its control characters as "?": a crafted
// file cannot send terminal control sequences.
std::u16string ShowableHint(std::u16string_view hint);

// The key wait after a failure; passed over once the console's output is lost, since no one
// could see what it waits for.
void WaitForKey();
