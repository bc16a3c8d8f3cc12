#pragma once
// Plain text files as lines: written with CR LF after every line in the ANSI code page,
// read by byte-order mark or else in the ANSI code page.

#include <string>
#include <string_view>

class TReplacementFile;

// The lines of text, each followed by CR LF. Lines break at CR LF, lone CR and lone LF; a
// break at the very end starts no further line; a NUL ends the text.
std::u16string JoinLines(std::u16string_view text);

// Reads path as lines (JoinLines of its decoded text); false when it cannot be opened or read,
// or is marked UTF-8 but is not.
bool LoadTextFile(const std::u16string& path, std::u16string& text);

// Opens file and writes text's lines into it as SaveTextFile does; the caller commits it.
bool WriteTextFile(TReplacementFile& file, std::u16string_view text);

// Writes text's lines to path as a new file readable by the user only (UTF-8 with its mark
// when the ANSI code page is UTF-8); false on any failure, the old file then unchanged.
bool SaveTextFile(const std::u16string& path, std::u16string_view text);

// The text of a file's bytes by its byte-order mark; false for invalid UTF-8 behind its mark.
bool DecodeTextFile(std::string_view bytes, std::u16string& text);
