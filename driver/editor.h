#pragma once
// The part of the edit cycle that differs by platform: opening the working copy in the editor
// and waiting until the user is done with it.

#include <functional>
#include <string>

struct TEditorOutcome {
  // Empty when the editor ran and ended well; otherwise the line telling that it could not be
  // started or ended with an error, with its code, ending in the key prompt "(Taste)...".
  std::u16string StartError;
  // The editor had the terminal's screen, so the line the program was writing must be written
  // anew from its start.
  bool ScreenTaken = false;
};

// Opens path in the editor and returns once the user has closed it. starting runs once the
// editor has been looked for and right before it is started, so an error raised while looking
// comes before anything of the wait is shown.
TEditorOutcome EditFile(const std::u16string& path, const std::function<void()>& starting);
