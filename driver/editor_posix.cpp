// The user's editor, run as the program's own child on the terminal and waited for directly.
#include <unistd.h>

#include "conlib/terminal_posix.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "driver/editor.h"
#include "winsys/editors_posix.h"

namespace {

// Where no editor is set or found, the one every system is meant to have; the error names it.
constexpr char kFallbackEditor[] = "vi";

}  // namespace

TEditorOutcome EditFile(const std::u16string& path, const std::function<void()>& starting) {
  std::vector<std::string> command = EditorCommand();
  if (command.empty()) command = {kFallbackEditor};
  command.push_back(EncodeFileNameBytes(path));
  starting();
  int code = 0;
  TEditorOutcome outcome;
  outcome.ScreenTaken = RunInTerminal(command, code) && isatty(STDOUT_FILENO) == 1;
  if (code != 0) {
    outcome.StartError = Format(u"Fehler %d beim Starten von \"%s\", (Taste)...",
                                {IntToText(code), DecodeFileNameBytes(command.front())});
  }
  return outcome;
}
