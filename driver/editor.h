#pragma once
// The part of the edit cycle that differs by platform: opening the working copy in the editor
// and waiting until the user is done with it.

#include <cstdint>
#include <string>
#include <vector>

// The editor as found before the wait begins: its program and first arguments; empty where
// the platform starts it by name instead.
struct TEditor {
  std::vector<std::u16string> Command;
};

struct TEditorOutcome {
  // Windows: empty when the editor ran and ended well; otherwise the line telling that it could
  // not be started or ended with an error, with its code, ending in the key prompt "(Taste)...".
  std::u16string StartError;
  // POSIX: empty when the editor started; otherwise the line that names it and why it could
  // not start. The run fails, and the working copy, which no one saw, goes.
  std::u16string NotStarted;
  // Empty unless the editor's exit code means the user abandoned the edit (where editors tell
  // it so), or a signal ended it (POSIX); then the line that tells the code or the signal, and
  // the edit is not stored.
  std::u16string Abandoned;
  // POSIX: the signal that ended the editor where it ends the run too (Ctrl+C reaches the
  // editor alone while it has the terminal); 0 otherwise.
  std::int32_t Interruption = 0;
  // The editor had the terminal's screen, so the line the program was writing must be written
  // anew from its start.
  bool ScreenTaken = false;
  // POSIX: the signal that interrupted the run itself while the editor was open (a hang-up,
  // SIGTERM), once the editor was given its time to end; 0 otherwise.
  std::int32_t RunInterrupted = 0;
  // POSIX: interrupted, the editor had not ended when the run stopped waiting for it, so it may
  // still write into the run's folder.
  bool StillRunning = false;
  // POSIX: the editor ended well within a moment, at a terminal: it may have handed the file
  // to an editor that is still open.
  bool ReturnedAtOnce = false;
};

// Looks for the editor; may raise TRunError (a system setting of the wrong type).
TEditor FindEditor();
// Opens path in the editor and returns once the user has closed it.
TEditorOutcome EditFile(const TEditor& editor, const std::u16string& path);
