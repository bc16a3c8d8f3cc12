#pragma once
// Splits an editor setting such as "code --wait" into words the way the shell does, without
// running a shell: blanks, tabs and line feeds separate words; single quotes keep everything
// literally; double quotes keep everything but a backslash before $ ` " \ or a line feed;
// outside quotes a backslash keeps the next character and a backslash-line feed vanishes.
// Nothing is expanded ($ and * stay as they are). False for an unclosed quote.

#include <string>
#include <string_view>
#include <vector>

bool SplitShellWords(std::string_view text, std::vector<std::string>& words);
