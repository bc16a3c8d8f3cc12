#pragma once
// Inside the text-file module: the pieces both text forms of textfile.h are built from, and
// what each backend gives the shared part. Callers outside the module use textfile.h; only the
// module's own tests and the fuzz targets look in here.

#include <functional>
#include <string>
#include <string_view>

#include "conlib/digest.h"

class TReplacementFile;

inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class TTextMark { None, Utf8, Utf16Le, Utf16Be };

// The byte-order mark bytes begin with (UTF-8, then UTF-16LE, then UTF-16BE).
TTextMark FindTextMark(std::string_view bytes);
std::size_t TextMarkSize(TTextMark mark);

// UTF-16 code units as they stand in the bytes; an odd last byte is ignored.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian);

// All bytes of a file, and with digest their digest; false when it cannot be opened or read.
bool ReadFileBytes(const std::u16string& path, std::string& bytes, TDigest* digest = nullptr);

// Whether text holds a NUL, which no plain text file has.
bool HoldsNul(std::u16string_view text);

// The lines of text, each followed by CR LF. Lines break at CR LF, lone CR and lone LF; a
// break at the very end starts no further line; a NUL ends the text.
std::u16string JoinLines(std::u16string_view text);

// Whether holds answers true for every piece of text, cut as WriteEncodedText cuts it: a piece
// at a time, a surrogate pair never split.
bool EveryPieceHolds(std::u16string_view text, const std::function<bool(std::u16string_view)>& holds);

// Overwrites bytes, spare capacity included: encoded text holds the plain text as well.
void WipeBytes(std::string& bytes);

// Opens file and writes mark and then text into it, encoded a piece at a time into the start
// of a buffer that encode grows as needed, telling how many bytes it wrote; the caller commits
// it.
bool WriteEncodedText(TReplacementFile& file, std::string_view mark, std::u16string_view text,
                      std::size_t (*encode)(std::u16string_view, std::string&));

// The text of a file's bytes, chosen by its byte-order mark, else as this platform reads
// unmarked bytes; false when the bytes cannot be decoded.
bool DecodeTextFile(std::string_view bytes, std::u16string& text);

// From each backend: the text of bytes without a byte-order mark as this platform reads them,
// and a decoded text without a NUL in this platform's text form (Windows ends every line with
// CR LF; POSIX keeps it as it is).
std::u16string DecodeUnmarkedText(std::string_view bytes);
std::u16string ToTextForm(std::u16string decoded);
// From each backend: whether decoding bytes takes every byte (POSIX: not UTF-16 of odd length;
// Windows: always, as its system reads such a text).
bool DecodingTakesEveryByte(std::string_view bytes);

// POSIX backend: whether the decoded bytes of a legacy file are rewritten in the POSIX text
// form, and then their text. Bytes whose UTF-8 would read back as other characters stay as they
// are (lone surrogate halves, a first U+FEFF), as do bytes marked UTF-8 that are none.
bool LegacyTextToRewrite(std::string_view bytes, std::u16string& text);
