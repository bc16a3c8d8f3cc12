#pragma once
// The driver state of the run and the program entry with its argument checks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/kolvex.h"
#include "driver/outcome.h"
#include "winsys/files.h"

enum class TRunMode : std::uint8_t { Edit = 0, Encrypt = 1, Decrypt = 2, ConvertLegacy = 3 };

// One record for the whole process; the driver's steps read and write it in turn.
struct TDriverState {
  TRunMode RunMode = TRunMode::Edit;
  std::u16string InputFile;
  // The attributes the input file had before the run cleared them (Windows), given back at the end.
  std::uint32_t InputAttributes = 0;
  std::u16string TempFile;
  // The folder of this run that holds the working copy, ending with the separator.
  std::u16string TempFolder;
  // The temporary folders not yet tried for the working copy, best first.
  std::vector<std::u16string> SpareTempDirs;
  std::u16string EnteredPassword;
  std::u16string EnteredHint;
  std::int32_t LegacyKey = 0;
  bool UserAborted = false;
  // Last-write time of the working copy just before the editor starts.
  std::optional<std::int64_t> TempFileTime;
  // The container object of the run; exists only around RunOperation().
  std::unique_ptr<TKolvex> RunContainer;
  std::uint32_t SavedErrorMode = 0;
  // Set when the working copy holds edits that could not be stored: it then outlives the run.
  bool KeepTempFile = false;
  // How the run ended, told by the exit code.
  TRunOutcome Outcome = TRunOutcome::Done;
  // The input file as the run read it; it is replaced only while it still is so.
  std::optional<TFileIdentity> InputIdentity;
  // Set while RunContainer holds the decoded text that /V read before its prompts, to the
  // identity the input file had then; the file is read again only if it has changed since.
  std::optional<TFileIdentity> TextReadAhead;
  // From the editor's start until its edits are stored: the working copy may hold the only
  // copy of them.
  bool EditsPending = false;
};

extern TDriverState State;

// The program entry, after the start-up steps; the process then ends with the exit code of
// the outcome.
TRunOutcome RunProgram();

void ResetState();
// True when arguments hold only known mode switches and exactly one existing file. Where long
// options are known, "--help" asks for the usage screen and "--" ends the switches.
bool ParseArguments(const std::vector<std::u16string>& arguments);
// True when arguments ask for the version alone: "--version" is the first switch that is not
// a mode switch (where long options are known).
bool AsksForVersion(const std::vector<std::u16string>& arguments);
void ShowHelp(bool withBeep);
void ShowAborted();
// The key wait after a failure; passed over once the console's output is lost, since no one
// could see what it waits for.
void WaitForKey();
void ExitCleanup();
// Removes the working copy and its folder unless the copy is kept; safe to call more than once.
void RemoveWorkingCopy();
// Gives up the working folder (with the copy in it) for a new one in the next temporary folder
// that lets one be made; false when none is left.
bool MoveToNextTempFolder();

// The name of the working copy for a file-name part: its extension replaced by "_tmp.txt".
std::u16string WorkingCopyName(std::u16string_view fileName);
// The working copy's name for a file-name part in folder, shortened by whole characters before
// its "_tmp.txt" end where the whole name would be too long for the folder.
std::u16string WorkingCopyNameIn(const std::u16string& folder, std::u16string_view fileName);
// A file-name part without its extension (cut at the last ".").
std::u16string RemoveExtension(std::u16string_view fileName);
