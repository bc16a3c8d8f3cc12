#pragma once
// The prompts for the secret of a run: the password with its hint, and the legacy key.

#include <cstdint>
#include <string>
#include <string_view>

// existingFile: shows the stored hint and asks for the file's password. Otherwise asks for a
// new password twice and for a new hint. False when the run stops; State.UserAborted tells
// whether by ESC.
bool AskPassword(bool existingFile);

// The key of the legacy byte cipher; 0 when none was given or the user pressed ESC.
std::int32_t AskLegacyKey();

// The hint comes from the file, so it is shown with its control characters as "?": a crafted
// file cannot send terminal control sequences.
std::u16string ShowableHint(std::u16string_view hint);
