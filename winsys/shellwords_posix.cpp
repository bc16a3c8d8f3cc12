/*
 * One index i runs through the text and is shared by all steps: SplitShellWords takes a character,
 * then lets the reader for that kind of quoting append to the current word and leave i behind what
 * it used. The caller's list is replaced only on success, so an unclosed quote leaves it
 * untouched.
 */
#include "winsys/shellwords_posix.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// i stands after the opening quote; on return after the closing one.
bool ReadSingleQuoted(std::string_view text, std::size_t& i, std::string& word) {
  const std::size_t end = text.find('\'', i);
  if (end == std::string_view::npos) return false;
  word.append(text.substr(i, end - i));
  i = end + 1;
  return true;
}

bool ReadDoubleQuoted(std::string_view text, std::size_t& i, std::string& word) {
  constexpr std::string_view kEscapable = "$`\"\\\n";
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '"') return true;
    if (c == '\\' && i < text.size() && kEscapable.find(text[i]) != std::string_view::npos) {
      // A joined line drops both characters; before an unlisted character the backslash is kept as
      // text.
      if (text[i] != '\n') word += text[i];
      ++i;
    } else {
      word += c;
    }
  }
  return false;
}

// A backslash at the very end stays, as in the shell.
void ReadEscaped(std::string_view text, std::size_t& i, std::string& word) {
  if (i == text.size()) {
    word += '\\';
  } else if (text[i++] != '\n') {
    word += text[i - 1];
  }
}

}  // namespace

bool SplitShellWords(std::string_view text, std::vector<std::string>& words) {
  std::vector<std::string> result;
  std::string word;
  // Kept apart from word.empty(), since '' must still give an empty word.
  bool inWord = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i++];
    if (IsBlank(c)) {
      if (inWord) result.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is emptied before reuse.
      word.clear();
      inWord = false;
      continue;
    }
    // A line join alone starts no word, yet inside one it does not end it.
    const bool lineJoin = c == '\\' && i < text.size() && text[i] == '\n';
    inWord = inWord || !lineJoin;
    if (c == '\\') {
      ReadEscaped(text, i, word);
    } else if (c == '\'') {
      if (!ReadSingleQuoted(text, i, word)) return false;
    } else if (c == '"') {
      if (!ReadDoubleQuoted(text, i, word)) return false;
    } else {
      word += c;
    }
  }
  if (inWord) result.push_back(std::move(word));
  words = std::move(result);
  return true;
}
