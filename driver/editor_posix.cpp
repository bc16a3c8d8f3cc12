// The user's editor, run as the program's own child on the terminal and waited for directly.
#include <string.h>
#include <unistd.h>

#include <chrono>

#include "conlib/terminal_posix.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "driver/editor.h"
#include "winsys/editors_posix.h"

namespace {

// Where no editor is set or found, the one every system is meant to have; the error names it.
constexpr char kFallbackEditor[] = "vi";

// Why the editor could not be started, as the user can act on it.
std::u16string NotStartedLine(const TTerminalRun& run, const std::u16string& name) {
  switch (run.Failure) {
    case TStartFailure::NotFound:
      return Format(u"Der Editor \"%s\" wurde nicht gefunden!", {name});
    case TStartFailure::NotExecutable:
      return Format(u"Der Editor \"%s\" darf nicht ausgeführt werden!", {name});
    case TStartFailure::Folder:
      return Format(u"Der Editor \"%s\" ist ein Ordner!", {name});
    case TStartFailure::NotAProgram:
      return Format(u"Der Editor \"%s\" ist kein ausführbares Programm!", {name});
    case TStartFailure::None:
    case TStartFailure::Refused:
      break;
  }
  return Format(u"Der Editor \"%s\" kann nicht gestartet werden: Systemfehler %d!",
                {name, IntToText(run.Code)});
}

// An editor that returns sooner than this without ever taking the terminal was hardly used by a
// person: it handed the file on (to a running instance of a graphical editor) and returned. The
// launchers of such editors take a second or two to hand over on a busy machine; a graphical
// editor closed that quickly on purpose only costs the user an Enter.
constexpr auto kReturnedAtOnce = std::chrono::seconds(3);

// "SIGINT" and its kin, else the number.
std::u16string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  if (abbreviation == nullptr) return IntToText(signal);
  return u"SIG" + AsciiToText(abbreviation);
}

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
  const auto started = std::chrono::steady_clock::now();
  const TTerminalRun run = RunInTerminal(command);
  const bool quick = std::chrono::steady_clock::now() - started < kReturnedAtOnce;
  const std::u16string& name = editor.Command.front();
  TEditorOutcome outcome;
  outcome.ScreenTaken = run.Failure == TStartFailure::None && isatty(STDOUT_FILENO) == 1;
  outcome.RunInterrupted = run.Interruption;
  outcome.StillRunning = run.StillRunning;
  if (run.Failure != TStartFailure::None) {
    outcome.NotStarted = NotStartedLine(run, name);
  } else if (run.Signal != 0) {
    outcome.Abandoned =
        Format(u"Der Editor \"%s\" wurde durch das Signal %s beendet!", {name, SignalName(run.Signal)});
    // Ctrl+C and its kin reached the editor alone while it had the terminal; they were meant
    // for the whole run.
    if (IsInterruptionSignal(run.Signal)) outcome.Interruption = run.Signal;
  } else if (run.Code != 0) {
    // An editor ends with an error code where the user abandons the edit (vi's ":cq").
    outcome.Abandoned =
        Format(u"Der Editor \"%s\" wurde mit dem Code %d beendet!", {name, IntToText(run.Code)});
  } else {
    // A terminal editor sets its own terminal mode at once; one that never did handed on.
    outcome.ReturnedAtOnce =
        quick && !run.TookTerminal && isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  }
  return outcome;
}
