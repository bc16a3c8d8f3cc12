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

#include "conlib/digest.h"

class TReplacementFile;

// How reading a text file went.
enum class TTextRead {
  Read,         // text holds the file's text in this platform's text form
  NotRead,      // the file could not be opened or read
  Undecodable,  // the bytes are not in the encoding their byte-order mark names
  NotText,      // the text holds a NUL, which no plain text file has: cut there, it would lose the rest
  NotKept,      // (POSIX) UTF-16 whose last byte has no partner: reading would drop it
};

// Whether text, written in this platform's text form, reads back as the same characters. POSIX:
// not with a lone surrogate half, nor with a U+FEFF at its start, which would be read as a
// mark. Windows: always, as it reads its own form back.
bool TextFormGivesBack(std::u16string_view text);

// Reads path as a text in this platform's text form; text is left as it was unless the answer
// is Read. With read, that gets the digest of the bytes the text was read from.
TTextRead ReadTextFile(const std::u16string& path, std::u16string& text, TDigest* read = nullptr);

// Writes text to path in this platform's text form as a new file readable by the user only;
// false on any failure, the old file then unchanged. With written, that gets the digest of the
// bytes written.
bool SaveTextFile(const std::u16string& path, std::u16string_view text, TDigest* written = nullptr);

// Opens file and writes text into it in this platform's text form; the caller commits it.
bool WriteTextFile(TReplacementFile& file, std::u16string_view text);

// Puts a file of plain bytes from the legacy cipher into this platform's text form, so that
// the editor shows its characters. Windows: those bytes are already in it (the ANSI code page).
// Where it writes the file anew, written (if given) gets the digest of the bytes written.
bool ConvertLegacyTextFile(const std::u16string& path, TDigest* written = nullptr);
