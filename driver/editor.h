#pragma once
// The part of the edit cycle that differs by platform: opening the working copy in the editor
// and waiting until the user is done with it.

#include <string>
#include <vector>

// The editor as found before the wait begins: its program and first arguments; empty where
// the platform starts it by name instead.
struct TEditor {
  std::vector<std::u16string> Command;
};

struct TEditorOutcome {
  // Empty when the editor ran and ended well; otherwise the line telling that it could not be
  // started or ended with an error, with its code, ending in the key prompt "(Taste)...".
  std::u16string StartError;
  // Empty unless the editor's exit code means the user abandoned the edit (where editors tell
  // it so); then the line that tells the code, and the edit is not stored.
  std::u16string Abandoned;
  // The editor had the terminal's screen, so the line the program was writing must be written
  // anew from its start.
  bool ScreenTaken = false;
};

// Looks for the editor; may raise TRunError (a system setting of the wrong type).
TEditor FindEditor();
// Opens path in the editor and returns once the user has closed it.
TEditorOutcome EditFile(const TEditor& editor, const std::u16string& path);
