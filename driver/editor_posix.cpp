// The user's editor, run as the program's own child on the terminal and waited for directly.
#include <unistd.h>

#include "conlib/text.h"
#include "conlib/unicode.h"
#include "driver/editor.h"
#include "winsys/editors_posix.h"

namespace {

// Where no editor is set or found, the one every system is meant to have; the error names it.
constexpr char kFallbackEditor[] = "vi";

}  // namespace

TEditor FindEditor() {
  TEditor editor;
  for (const std::string& word : EditorCommand()) editor.Command.push_back(DecodeFileNameBytes(word));
  if (editor.Command.empty()) editor.Command.push_back(DecodeFileNameBytes(kFallbackEditor));
  return editor;
}

TEditorOutcome EditFile(const TEditor& editor, const std::u16string& path) {
  std::vector<std::string> command;
  for (const std::u16string& word : editor.Command) command.push_back(EncodeFileNameBytes(word));
  command.push_back(EncodeFileNameBytes(path));
  int code = 0;
  TEditorOutcome outcome;
  const bool started = RunInTerminal(command, code);
  outcome.ScreenTaken = started && isatty(STDOUT_FILENO) == 1;
  if (!started) {
    outcome.StartError =
        Format(u"Fehler %d beim Starten von \"%s\", (Taste)...", {IntToText(code), editor.Command.front()});
  } else if (code != 0) {
    // An editor ends with an error code where the user abandons the edit (vi's ":cq").
    outcome.Abandoned = Format(u"Der Editor \"%s\" wurde mit dem Code %d beendet!",
                               {editor.Command.front(), IntToText(code)});
  }
  return outcome;
}
