#include "driver/driver.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "conlib/console.h"
#include "conlib/interrupt.h"
#include "conlib/paramclass.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "container/kolvex.h"
#include "driver/operation.h"
#include "driver/prompts.h"
#include "driver/transform.h"
#include "driver/workingcopy.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kYears[] = u"2009-2021";
constexpr char16_t kVersion[] = u"V1.10";

constexpr char16_t kEndOfSwitches[] = u"--";
constexpr char16_t kHelpOption[] = u"--help";
constexpr char16_t kVersionOption[] = u"--version";

// A switch as the user types it on this platform: "/V" on Windows, "-V" on POSIX.
std::u16string Switch(char16_t letter) { return std::u16string{SwitchCharacter(), letter}; }

bool IsModeSwitch(const std::u16string& token) {
  return token == Switch(u'E') || token == Switch(u'V') || token == Switch(u'A');
}

bool IsHelpSwitch(const std::u16string& token) {
  return token == Switch(u'?') || token == Switch(u'H') || (HasLongOptions() && token == kHelpOption);
}

TCharSet SwitchCharacters() {
  TCharSet switches;
  switches.set(SwitchCharacter());
  return switches;
}

// The command line cut at "--" where long options are known: switches and files before it,
// files alone after it.
class TCommandLine {
 public:
  explicit TCommandLine(const std::vector<std::u16string>& arguments)
      : TCommandLine(arguments, HasLongOptions()
                                    ? std::find(arguments.begin(), arguments.end(), kEndOfSwitches)
                                    : arguments.end()) {}

  const TParamClass& Switched() const { return FSwitched; }
  std::int32_t DateienCount() const { return FSwitched.DateienCount() + FFilesOnly.DateienCount(); }
  std::u16string FirstDatei() const {
    return FSwitched.DateienCount() > 0 ? FSwitched.GetDateien(1) : FFilesOnly.GetDateien(1);
  }

 private:
  using TIterator = std::vector<std::u16string>::const_iterator;
  TCommandLine(const std::vector<std::u16string>& arguments, TIterator end)
      : FSwitched(SwitchCharacters(), true, {arguments.begin(), end}, SwitchesSplitInsideArguments(),
                  ArgumentBlanksTrimmed()),
        FFilesOnly(TCharSet(), false, {end == arguments.end() ? end : end + 1, arguments.end()}, true,
                   ArgumentBlanksTrimmed()) {}

  TParamClass FSwitched;
  TParamClass FFilesOnly;
};

// The run's container exists from here until the outcome has been told, on every way out.
class TRunContainerScope {
 public:
  TRunContainerScope() { State.RunContainer = std::make_unique<TKolvex>(); }
  TRunContainerScope(const TRunContainerScope&) = delete;
  TRunContainerScope& operator=(const TRunContainerScope&) = delete;
  ~TRunContainerScope() { State.RunContainer.reset(); }
};

// Ctrl+C and its kin at a Windows console: the system's thread settles the run, then the
// process ends.
void EndInterruptedRun() {
  SettleInterruptedRun();
  ExitCleanup();
}

void RunAndReport() {
  TRunContainerScope container;
  if (RunOperation()) return;
  RemoveFinishedWorkingCopy();
  // A file refused before the prompts ends as a missing one does: the line alone.
  if (State.Outcome == TRunOutcome::Refused) return;
  if (State.Outcome == TRunOutcome::Done)
    State.Outcome = State.UserAborted ? TRunOutcome::Aborted : TRunOutcome::Failed;
  if (State.UserAborted) {
    ShowAborted();
  } else {
    PlaySystemHand();
    ConsoleWrite(u"Fehler!");
    WaitForKey();
    ConsoleWriteLn(u"");
  }
}

void ReportError(const std::u16string& kind, const std::u16string& message) {
  State.Outcome = TRunOutcome::Failed;
  try {
    Beep();
    ConsoleWriteLn(u"");
    ConsoleWriteLn(kind + u": " + message);
  } catch (const TRunError&) {
    // The console itself failed; only the exit code is left to tell it.
    State.Outcome = TRunOutcome::Untold;
  }
}

// The version alone, without the banner around it, as scripts read it.
void ShowVersion() { ConsoleWriteLn(BannerProgramLine(GetProgramFileName(), kVersion)); }

// Lines of one screen text, joined by the console's line end.
std::u16string JoinScreenLines(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (const std::u16string_view line : lines) {
    if (!text.empty()) text += LineEnd();
    text += line;
  }
  return text;
}

// Refuses a run whose input file is missing, no file of data, or out of reach, with the line
// that says which; the cause is the one the system gave for the name, not a later guess.
bool InputFileTaken() {
  ClearFileFailure();
  std::u16string line;
  switch (InputKindOf(State.InputFile)) {
    case TInputKind::Regular:
      return true;
    case TInputKind::Missing:
      line = Format(u"Die Datei \"%s\" existiert nicht!", {State.InputName});
      break;
    case TInputKind::NotAFile:
      line = Format(u"\"%s\" ist keine gewöhnliche Datei, sondern ein Gerät oder dergleichen!",
                    {State.InputName});
      break;
    case TInputKind::Unreachable:
      line = FileFailureLine(LastFileFailure());
      break;
  }
  Beep();
  ConsoleWriteLn(line);
  State.Outcome = TRunOutcome::Refused;
  return false;
}

// The file itself stands in for a link to it, so the link stays a link. Another name of the
// file would keep its old bytes after a replacement, so such a file is left alone.
bool AcceptInputFile() {
  State.InputFile = ResolveLinks(State.InputFile);
  const std::optional<TFileIdentity> identity = GetFileIdentity(State.InputFile);
  if (identity && identity->LinkCount > 1) {
    Beep();
    ConsoleWriteLn(
        Format(u"Die Datei \"%s\" hat weitere harte Links und wird nicht ersetzt!", {State.InputName}));
    State.Outcome = TRunOutcome::Refused;
    return false;
  }
  State.InputAttributes = ResetFileAttributes(State.InputFile);
  return true;
}

// A folder of this run's own keeps its working copy apart from every other run's. Only the
// edit cycle and the conversion have a working copy; a plain text must never be written
// anywhere else, so without a private temporary folder they are refused before the prompts.
bool CreateWorkingFolder() {
  if (State.RunMode != TRunMode::Edit && State.RunMode != TRunMode::ConvertLegacy) return true;
  State.SpareTempDirs = GetTempDirs();
  const std::u16string last = State.SpareTempDirs.empty() ? std::u16string() : State.SpareTempDirs.back();
  if (TakeNextTempFolder()) return true;
  Beep();
  if (last.empty()) {
    ConsoleWriteLn(u"Es gibt keinen temporären Ordner für die Arbeitskopie!");
  } else {
    ConsoleWriteLn(Format(u"Im temporären Ordner \"%s\" kann kein Arbeitsordner angelegt werden!", {last}));
  }
  State.Outcome = TRunOutcome::Refused;
  return false;
}

void ShowRunBanner() {
  ConsoleWriteLn(u"");
  ShowBanner(GetProgramFileName(), kYears, kVersion);
  ConsoleWriteLn(u"");
}

}  // namespace

TRunOutcome RunProgram() {
  ResetState();
  try {
    State.SavedErrorMode = SuppressCriticalErrorBoxes();
    std::atexit(ExitCleanup);
    SetConsoleInterruptHandler(EndInterruptedRun);
    const std::vector<std::u16string> arguments = GetProcessArguments();
    if (AsksForVersion(arguments)) {
      ShowVersion();
      return TRunOutcome::Done;
    }
    ShowRunBanner();
    if (ParseArguments(arguments)) RunAndReport();
    // One that came while the program was busy and had no wait to notice it.
    CheckInterruption();
  } catch (const TInterruption& interruption) {
    SettleInterruptedRun();
    std::exit(ExitCodeAfterSignal(interruption.Signal()));
  } catch (const TRunError& error) {
    ReportError(error.Kind(), error.Message());
  } catch (const std::bad_alloc&) {
    ReportError(u"EOutOfMemory", u"Zu wenig Arbeitsspeicher");
  } catch (const std::exception& error) {
    ReportError(u"Exception", AsciiToText(error.what()));
  }
  // A console lost while the editor had it passed over the lines that told how the run ended.
  if (State.Outcome != TRunOutcome::Done && ConsoleOutputLost()) State.Outcome = TRunOutcome::Untold;
  return State.Outcome;
}

bool AsksForVersion(const std::vector<std::u16string>& arguments) {
  if (!HasLongOptions()) return false;
  const TCommandLine line(arguments);
  const TParamClass& params = line.Switched();
  for (std::int32_t i = 1; i <= params.ParameterCount(); ++i) {
    const std::u16string token = params.GetParameter(i);
    if (!IsModeSwitch(token)) return token == kVersionOption;
  }
  return false;
}

bool ParseArguments(const std::vector<std::u16string>& arguments) {
  const TCommandLine line(arguments);
  const TParamClass& params = line.Switched();
  for (std::int32_t i = 1; i <= params.ParameterCount(); ++i) {
    const std::u16string token = params.GetParameter(i);
    if (IsHelpSwitch(token)) {
      ShowHelp(false);
      return false;
    }
    if (token == Switch(u'E')) {
      State.RunMode = TRunMode::Decrypt;
    } else if (token == Switch(u'V')) {
      State.RunMode = TRunMode::Encrypt;
    } else if (token == Switch(u'A')) {
      State.RunMode = TRunMode::ConvertLegacy;
    } else {
      ShowHelp(true);
      ConsoleWriteLn(Format(u"Der Parameter \"%s\" existiert nicht!", {token}));
      State.Outcome = TRunOutcome::Refused;
      return false;
    }
  }
  if (line.DateienCount() != 1) {
    ShowHelp(true);
    ConsoleWriteLn(u"Es muss eine Datei angegeben werden!");
    State.Outcome = TRunOutcome::Refused;
    return false;
  }
  State.InputName = GetFullPath(line.FirstDatei());
  State.InputFile = State.InputName;
  return InputFileTaken() && AcceptInputFile() && CreateWorkingFolder();
}

void ShowHelp(bool withBeep) {
  if (withBeep) Beep();
  const std::u16string program = GetProgramFileName();
  const std::u16string a = Switch(u'A'), e = Switch(u'E'), v = Switch(u'V');
  const std::u16string help = Switch(u'?'), h = Switch(u'H');
  ConsoleWriteLn(u"Dieses Programm kann eine Datei ver- und wieder entschlüsseln.");
  ConsoleWriteLn(u"");
  ConsoleWriteLn(Format(u"Syntax: %s <Indatei> [%s|%s|%s] [%s|%s]", {program, a, e, v, help, h}));
  ConsoleWriteLn(u"");
  ConsoleWriteLn(Format(u"%s     =  Datei für die Ent- oder Verschlüsselung.", {u"Indatei"}));
  ConsoleWriteLn(Format(
      JoinScreenLines({u"%s          =  Wandelt eine alte Verschlüsselungsdatei in das aktuelle",
                       u"               Format um. Dieser Parameter sollte nur bei Dateien",
                       u"               verwendet werden, welche vor Version V1.10 verschlüsselt wurden."}),
      {a}));
  ConsoleWriteLn(
      Format(JoinScreenLines({u"%s oder %s  =  Ent- oder verschlüsselt die angegebene Datei. Wird keiner der",
                              u"               Parameter angegeben, wird die Datei mit %s geöffnet."}),
             {e, v, EditorNameForHelp()}));
  ConsoleWriteLn(Format(u"%s oder %s  =  Zeigt diese Hilfe.", {help, h}));
  ConsoleWriteLn(u"");
  ConsoleWriteLn(Format(u"Beispiel1: %s %s %s", {program, u"dateiname.txt", v}));
  ConsoleWriteLn(Format(u"Beispiel2: %s %s %s", {program, u"dateiname.txt", e}));
  ConsoleWriteLn(Format(u"Beispiel3: %s %s %s", {program, u"dateiname.txt", a}));
  ConsoleWriteLn(Format(u"Beispiel4: %s %s", {program, u"dateiname.txt"}));
  ConsoleWriteLn(u"");
}

void ShowAborted() { ConsoleWriteLn(u"Es wurde durch den Benutzer abgebrochen!"); }

void ExitCleanup() {
  State.EnteredPassword.Wipe();
  RemoveWorkingCopy();
  // Read-only, hidden and system were cleared only so that the file could be written; the file
  // keeps them whether the run replaced it or not.
  RestoreFileAttributes(State.InputFile, std::exchange(State.InputAttributes, 0));
  RestoreErrorMode(State.SavedErrorMode);
}
