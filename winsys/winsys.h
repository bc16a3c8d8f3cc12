#pragma once
// System folders and program start.

#include <cstdint>
#include <string>
#include <vector>

#include "conlib/window.h"

// The Program Files folder with a trailing backslash, or empty text (always empty on POSIX,
// which has no registry). May raise TRunError for a value of the wrong type.
std::u16string GetProgramFilesDir();

// The private temporary folders for the working copy, best first, each an absolute path
// ending with the path separator; none when the system gives none (never a relative folder,
// which would put plain text in the current one, so a relative value is passed over as if
// unset). Windows: the folder GetTempPathW would give ($TMP, else $TEMP, else $USERPROFILE,
// else the Windows folder) when it fits the path limit. POSIX: $XDG_RUNTIME_DIR when it names
// a folder owned by the user; then /dev/shm when it is a memory file system the user can
// write, as a copy on disk could be read back after its deletion; then $TMPDIR, else /tmp.
std::vector<std::u16string> GetTempDirs();

// The first of GetTempDirs(), or empty text when there is none.
std::u16string GetTempDir();

// Starts file through the shell without waiting; returns the shell's result (above 32 on
// success). POSIX has no such shell: every file gives 2 (not found) there.
std::intptr_t ShellOpen(TWindow window, const std::u16string& file, const std::u16string& parameters,
                        const std::u16string& directory, const std::u16string& operation, int showCommand);

inline constexpr int kSwShowNormal = 1;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Starts executable (or the program associated with document) with document, waits up to
// timeoutMs and reports in code how far it got: the association result, the system error
// of a failed start, or the exit code. True only when the program ended with exit code 0.
// On POSIX the program gets document (and a non-empty extraParams) as single arguments, no
// shell in between; there are no associations (code 31), hidden has no meaning, a start
// failure gives its errno and a program killed by a signal 128 + the signal number.
bool RunAndWait(const std::u16string& document, std::int32_t& code, const std::u16string& executable,
                const std::u16string& extraParams, const std::u16string& directory, bool hidden,
                std::uint32_t timeoutMs);

// Puts text in double quotes (inner quotes doubled) when it holds a blank.
std::u16string QuoteIfSpaced(const std::u16string& text);

// True when a 32-bit process runs on 64-bit Windows; may raise TRunError. POSIX: false.
bool IsWindows64();

// The program search path as one text with ";" between entries, empty when unset.
// POSIX: $PATH with its ":" separators given as ";".
std::u16string GetSearchPathVariable();
