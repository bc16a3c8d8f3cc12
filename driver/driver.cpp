#include "driver/driver.h"

#include <cstdlib>
#include <new>

#include "conlib/console.h"
#include "conlib/interrupt.h"
#include "conlib/paramclass.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "container/kolvex.h"
#include "driver/operation.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

TDriverState State;

namespace {

constexpr char16_t kYears[] = u"2009-2021";
constexpr char16_t kVersion[] = u"V1.10";

// A switch as the user types it on this platform: "/V" on Windows, "-V" on POSIX.
std::u16string Switch(char16_t letter) { return std::u16string{SwitchCharacter(), letter}; }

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
  if (State.UserAborted) {
    ShowAborted();
  } else {
    PlaySystemHand();
    ConsoleWrite(u"Fehler!");
    ConsoleReadKey();
    ConsoleWriteLn(u"");
  }
}

void ReportError(const std::u16string& kind, const std::u16string& message) {
  try {
    Beep();
    ConsoleWriteLn(u"");
    ConsoleWriteLn(kind + u": " + message);
  } catch (const TRunError&) {
    // The console itself failed; there is nowhere left to tell it.
  }
}

}  // namespace

void RunProgram() {
  try {
    State.SavedErrorMode = SuppressCriticalErrorBoxes();
    std::atexit(ExitCleanup);
    SetConsoleInterruptHandler(EndInterruptedRun);
    ResetState();
    if (ParseArguments(GetProcessArguments())) RunAndReport();
    // One that came while the program was busy and had no wait to notice it.
    CheckInterruption();
  } catch (const TInterruption& interruption) {
    SettleInterruptedRun();
    std::exit(interruption.ExitCode());
  } catch (const TRunError& error) {
    ReportError(error.Kind(), error.Message());
  } catch (const std::bad_alloc&) {
    ReportError(u"EOutOfMemory", u"Zu wenig Arbeitsspeicher");
  } catch (const std::exception& error) {
    ReportError(u"Exception", AsciiToText(error.what()));
  }
}

void ResetState() {
  State.UserAborted = false;
  State.RunMode = TRunMode::Edit;
  State.LegacyKey = 0;
  State.InputFile.clear();
  State.TempFile.clear();
  WipeText(State.EnteredPassword);
  State.EnteredHint.clear();
  State.KeepTempFile = false;
  State.EditsPending = false;
  ConsoleWriteLn(u"");
  ShowBanner(kYears, kVersion);
  ConsoleWriteLn(u"");
}

bool ParseArguments(const std::vector<std::u16string>& arguments) {
  TCharSet switches;
  switches.set(SwitchCharacter());
  const TParamClass params(switches, true, arguments, SwitchesSplitInsideArguments());
  for (std::int32_t i = 1; i <= params.ParameterCount(); ++i) {
    const std::u16string token = params.GetParameter(i);
    if (token == Switch(u'?') || token == Switch(u'H')) {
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
      return false;
    }
  }
  if (params.DateienCount() != 1) {
    ShowHelp(true);
    ConsoleWriteLn(u"Es muss eine Datei angegeben werden!");
    return false;
  }
  State.InputFile = GetFullPath(params.GetDateien(1));
  if (!FileExists(State.InputFile)) {
    Beep();
    ConsoleWriteLn(Format(u"Die Datei \"%s\" existiert nicht!", {State.InputFile}));
    return false;
  }
  ResetFileAttributes(State.InputFile);
  State.TempFile = GetTempDir() + WorkingCopyName(ExtractFileName(State.InputFile, PathSeparators()));
  if (FileExists(State.TempFile)) ResetFileAttributes(State.TempFile);
  return true;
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
  ConsoleWriteLn(Format(u"%s          =  Wandelt eine alte Verschlüsselungsdatei in das aktuelle\r\n"
                        u"               Format um. Dieser Parameter sollte nur bei Dateien\r\n"
                        u"               verwendet werden, welche vor Version V1.10 verschlüsselt wurden.",
                        {a}));
  ConsoleWriteLn(Format(u"%s oder %s  =  Ent- oder verschlüsselt die angegebene Datei. Wird keiner der\r\n"
                        u"               Parameter angegeben, wird die Datei mit Wordpad geöffnet.",
                        {e, v}));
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
  WipeText(State.EnteredPassword);
  if (!State.TempFile.empty() && !State.KeepTempFile && FileExists(State.TempFile)) {
    ResetFileAttributes(State.TempFile);
    RemoveFile(State.TempFile);
  }
  RestoreErrorMode(State.SavedErrorMode);
}

std::u16string RemoveExtension(std::u16string_view fileName) {
  const std::size_t dot = fileName.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot));
}

std::u16string WorkingCopyName(std::u16string_view fileName) { return RemoveExtension(fileName) + u"_tmp.txt"; }
