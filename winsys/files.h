#pragma once
// File operations of the driver and the container, with one backend per platform.
// Paths are native paths held as texts. Every primitive that changes a file on disk goes
// through the fault seam at the end of this header, so tests can make the Nth one fail.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conlib/digest.h"

// True when path names an existing file; a folder does not count, links are followed.
bool FileExists(const std::u16string& path);

// What a name given as the input file leads to, links followed: a file the program may take,
// nothing (a folder counts as nothing), something that is no file of data (a device, a pipe,
// a socket; on Windows also a device name such as CON or \\.\COM1, which is never opened), or
// a name the system would not look up, whose cause LastFileFailure then tells as a read of path.
enum class TInputKind { Regular, Missing, NotAFile, Unreachable };
TInputKind InputKindOf(const std::u16string& path);

// The absolute form of path, formed against the current folder. Windows: by the system's rules,
// which remove "." and ".." as text. POSIX: the current folder put before a relative path, and
// nothing else changed, as a ".." after a symbolic link leads out of the link's target, not back
// to the folder that holds the link; only the system can tell where such a name leads.
std::u16string GetFullPath(const std::u16string& path);

// Windows: clears read-only, hidden, system and archive, and returns the attributes the file
// had (0 when none could be read). POSIX: does nothing and returns 0, as there a replacement
// needs no permission on the file and keeps the file's own.
std::uint32_t ResetFileAttributes(const std::u16string& path);

// Windows: gives the file at path again the attributes that ResetFileAttributes returned (0:
// nothing to do), keeping the archive attribute of a file written meanwhile. POSIX: nothing.
void RestoreFileAttributes(const std::u16string& path, std::uint32_t attributes);

// The path of the file that path finally names, every symbolic link on the way followed;
// path itself when it cannot be resolved.
std::u16string ResolveLinks(const std::u16string& path);

// What tells a file from another file and from its own earlier state.
struct TFileIdentity {
  std::uint64_t Size = 0;
  std::int64_t LastWriteTime = 0;  // platform ticks at full resolution
  std::uint64_t Volume = 0;        // device, or volume serial number
  std::uint64_t FileId = 0;        // inode, or file index
  std::uint32_t LinkCount = 0;     // names (hard links) the file has
  bool operator==(const TFileIdentity&) const = default;
};

// The identity of the file path names (links followed); empty when it cannot be read.
std::optional<TFileIdentity> GetFileIdentity(const std::u16string& path);

// Creates a folder of a new name inside parent (a folder path ending with the separator) that
// only the user may enter, for one run alone; its path with the separator, or empty text when
// none could be created.
std::u16string CreateRunFolder(const std::u16string& parent);

// True when a file of this name can be made in folder (a path ending with the separator). POSIX:
// the name takes at most NAME_MAX bytes. Windows: at most 255 UTF-16 units, and the whole path
// stays within the path limit.
bool FileNameFits(const std::u16string& folder, std::u16string_view name);

// Removes a folder made by CreateRunFolder with everything in it (an editor's backup and swap
// files, subfolders with theirs); a link in it is removed as a link and never followed out of
// the folder (Windows: nor is a reparse point). False when something stayed, with the failure
// recorded: the first thing in it that could not go, else the folder itself.
bool RemoveRunFolder(const std::u16string& folder);

// An entry of a folder: its name, and whether it is a plain file (not a folder, not a link).
struct TFolderEntry {
  std::u16string Name;
  bool IsFile = false;
};

// The entries of folder (a path ending with the separator), without "." and ".."; empty when
// it cannot be read.
std::vector<TFolderEntry> ListFolder(const std::u16string& folder);

// Removes a file; false when it could not be removed, with the failure recorded.
bool RemoveFile(const std::u16string& path);

// The digest of the bytes of the file path names (links followed), read whole; empty when it
// cannot be read.
std::optional<TDigest> GetFileDigest(const std::u16string& path);

// A file opened for reading; on Windows other openers may read it but not write it (POSIX has
// no such sharing modes).
class TInputFile {
 public:
  TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  ~TInputFile();

  bool Open(const std::u16string& path);
  bool Size(std::uint64_t& size) const;
  // The identity of the opened file as it stands now.
  bool Identity(TFileIdentity& identity) const;
  // Reads up to count bytes; false on a read error. read = 0 with true means end of file.
  bool Read(void* buffer, std::size_t count, std::size_t& read);
  // The digest of the bytes read so far, from the file's start.
  TDigest ReadDigest() const { return FRead.Result(); }
  bool Close();

 private:
  TDigester FRead;
  // The open file as the platform holds it; empty while none is open.
  struct TOpenFile;
  std::unique_ptr<TOpenFile> FFile;
  std::u16string FPath;
};

// How a TReplacementFile sets the new file's permissions.
enum class TReplaceMode {
  KeepPermissions,  // the target's permissions (a new target gets the usual ones)
  PrivateFile,      // readable and writable by the user only
  NewPrivateFile,   // as PrivateFile, and only where nothing stands at the target: never replaces
};

// Writes a new file in the target's folder and puts it in the target's place only on Commit,
// so the target holds either its old or its complete new bytes, never a mix. A link at the
// target's path is replaced, never written through. On Windows the new file takes over the
// target's access rights (Open fails where it cannot), and nobody else may open the target
// for writing until Commit, and the system removes the new file if the process dies before
// Commit. On POSIX the new file has no name until Commit where the file system
// allows it, an existing target that the user could not write in place is refused, and the
// new file takes over the target's owner and group where the process may set them, its ACL and
// user attributes (or Open fails), and the attributes only a privileged process may set where
// the process may. Commit refuses when the target changed after Open. The destructor removes an
// uncommitted new file; nothing removes a file by its name alone, so no file of another run or
// of the user is ever taken for one.
//
// The proof that the target is still the file it must be is part of the replacement itself.
// POSIX: under an exclusive flock on the target (which every run that replaces a file takes,
// and which a read-only descriptor can hold), the file at the name is checked, then swapped
// with the new one in one step (renameat2 RENAME_EXCHANGE); the file that came out is checked
// again, and swapped back when another program put it there meanwhile. Windows: the target
// stays open from Open to Commit in a mode that lets nobody else write, rename or delete it,
// so what is checked is what is replaced.
class TReplacementFile {
 public:
  explicit TReplacementFile(std::u16string target, TReplaceMode mode = TReplaceMode::KeepPermissions);
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;
  ~TReplacementFile();

  // Creates the new file; false when it cannot be created, the target is held by another
  // program or (POSIX) the user may not write the target.
  bool Open();
  // Writes all bytes; false when fewer were written.
  bool Write(const void* data, std::size_t count);
  // Commit then replaces the target only while it is this very file, unchanged (the file as
  // the caller read it), instead of the file found at Open: the identity, and the bytes, which
  // Commit reads again under its lock (a change within one tick of the file system's clock
  // that keeps the size leaves the identity as it was).
  void RequireTarget(const TFileIdentity& identity, const TDigest& content);
  // The digest of the bytes written so far.
  TDigest Written() const { return FWritten.Result(); }
  // Flushes to disk, closes and replaces the target; false on any failure or when the target
  // is no longer the file it must be (the target is then unchanged and the new file gone).
  bool Commit();
  // True when the last Commit refused because the target was no longer the file it had to be.
  bool TargetChanged() const { return FTargetChanged; }

 private:
  struct TState;
  std::u16string FTarget;
  TReplaceMode FMode;
  std::optional<TFileIdentity> FRequired;
  TDigest FRequiredContent;
  TDigester FWritten;
  bool FTargetChanged = false;
  std::unique_ptr<TState> FState;
};

// What a failed file primitive was doing, as the user sees it: reading a file, creating a new
// one, writing it (flushing and closing included), putting it in place of an existing one, or
// removing it.
enum class TFileAction { Read, Create, Write, Replace, Remove };

// Why a file primitive failed, as far as the user can act on it.
enum class TFileCause {
  None,
  NoSpace,
  QuotaExceeded,
  ReadOnlyFileSystem,
  AccessDenied,
  NameTooLong,
  NotFound,
  NoNewFiles,         // the folder of an existing file takes no new file beside it
  AttributesNotKept,  // the target's access rights (ACL) or user attributes cannot be given to a new file
  Other,
};

struct TFileFailure {
  TFileCause Cause = TFileCause::None;
  TFileAction Action = TFileAction::Read;
  std::int32_t Code = 0;  // errno on POSIX, the Win32 error code on Windows
  std::u16string Path;    // the file as the user named it (the target of a replacement)
};

// The cause a system error code stands for (errno on POSIX, a Win32 error code on Windows).
TFileCause FileCauseOf(std::int32_t code);

// The last failure of a primitive of TInputFile, TReplacementFile or a removal since ClearFileFailure; the
// cause is None when none failed. One record for the process: a text is written from several
// threads, one piece at a time.
TFileFailure LastFileFailure();
void ClearFileFailure();

// Fault seam for tests. The primitives that can fail on a full disk or a broken device.
// From now on the nth primitive (1-based) fails, as if the system had answered code (0: the
// platform's code of a device error); with persistent every later one fails too.
void InjectFileFault(int nth, bool persistent, std::int32_t code = 0);
void ClearFileFault();
// Primitives passed through the seam since the last InjectFileFault or ClearFileFault.
int FileOpCount();
