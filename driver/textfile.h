#pragma once
// Plain text files (the files that /V reads and /E writes, and the working copy) in this
// platform's text form, one backend per platform. Windows: lines each ending with CR LF, in
// the ANSI code page (UTF-8 with its mark where that code page lacks a character), read by
// byte-order mark, else as UTF-8 where the bytes are valid UTF-8 beyond ASCII, else in the
// ANSI code page. POSIX: the text exactly as stored, in UTF-8
// without a mark; read by byte-order mark, else as UTF-8 where the bytes are valid UTF-8, else
// as Windows-1252, line ends kept as they are.

#include <string>
#include <string_view>

class TReplacementFile;

// The lines of text, each followed by CR LF. Lines break at CR LF, lone CR and lone LF; a
// break at the very end starts no further line; a NUL ends the text.
std::u16string JoinLines(std::u16string_view text);

// Reads path as a text in this platform's text form; false when it cannot be opened or read,
// cannot be decoded, or holds a NUL (a text cut there would lose the rest).
bool LoadTextFile(const std::u16string& path, std::u16string& text);

// Opens file and writes text into it in this platform's text form; the caller commits it.
bool WriteTextFile(TReplacementFile& file, std::u16string_view text);

// Reads path's text by its byte-order mark as it stands, NULs included; false when it cannot
// be opened, read or decoded.
bool LoadDecodedText(const std::u16string& path, std::u16string& text);

// A text read by LoadDecodedText, without a NUL, in this platform's text form, as LoadTextFile
// gives it: Windows ends every line with CR LF; POSIX keeps it as it is.
std::u16string ToTextForm(std::u16string decoded);

// Writes text to path in this platform's text form as a new file readable by the user only;
// false on any failure, the old file then unchanged.
bool SaveTextFile(const std::u16string& path, std::u16string_view text);

// The text of a file's bytes, chosen by its byte-order mark as this platform reads them;
// false when the bytes cannot be decoded.
bool DecodeTextFile(std::string_view bytes, std::u16string& text);

// Puts a file of plain bytes from the legacy cipher into this platform's text form, so that
// the editor shows its characters. Windows: those bytes are already in it (the ANSI code page).
bool ConvertLegacyTextFile(const std::u16string& path);
