#pragma once
// The record of the run: one for the whole process, at the bottom of the driver.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conlib/secret.h"
#include "container/kolvex.h"
#include "driver/outcome.h"
#include "winsys/files.h"

enum class TRunMode : std::uint8_t { Edit = 0, Encrypt = 1, Decrypt = 2, ConvertLegacy = 3 };

// One record for the whole process; the driver's steps read and write it in turn.
struct TDriverState {
  TRunMode RunMode = TRunMode::Edit;
  // The file the run reads and replaces: the one the system opens under the name given, its
  // links followed.
  std::u16string InputFile;
  // The name given, as an absolute path; the lines that tell of the input file show it.
  std::u16string InputName;
  // The attributes the input file had before the run cleared them (Windows), given back at the end.
  std::uint32_t InputAttributes = 0;
  std::u16string TempFile;
  // The folder of this run that holds the working copy, ending with the separator.
  std::u16string TempFolder;
  // The temporary folders not yet tried for the working copy, best first.
  std::vector<std::u16string> SpareTempDirs;
  TSecretText EnteredPassword;
  TSecretText EnteredHint;
  std::int32_t LegacyKey = 0;
  bool UserAborted = false;
  // The digest of the bytes the run wrote as the working copy: the copy counts as edited when
  // it holds other bytes, whatever its time stamp says.
  std::optional<TDigest> TempFileDigest;
  // The container object of the run; exists only around RunOperation().
  std::unique_ptr<TKolvex> RunContainer;
  std::uint32_t SavedErrorMode = 0;
  // Set when the working copy holds edits that could not be stored: it then outlives the run.
  bool KeepTempFile = false;
  // How the run ended, told by the exit code.
  TRunOutcome Outcome = TRunOutcome::Done;
  // The input file as the run read it (before the prompts, or for /A when it read the legacy
  // file); it is replaced only while it still is that file, unchanged: its identity, and the
  // digest of the bytes read.
  std::optional<TFileIdentity> InputIdentity;
  std::optional<TDigest> InputDigest;
  // Set while RunContainer holds the decoded text that /V read before its prompts; the file is
  // never read again.
  bool TextReadAhead = false;
  // From the editor's start until its edits are stored: the working copy may hold the only
  // copy of them.
  bool EditsPending = false;
  // From the editor's start until it has ended: it may still write into the run's folder.
  bool EditorRunning = false;
};

extern TDriverState State;

// Wipes the entered password and gives every field its value at the start of a run.
void ResetState();
