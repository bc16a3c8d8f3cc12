#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "conlib/interrupt.h"
#include "conlib/posix.h"
#include "conlib/terminal_posix.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "winsys/editors_posix.h"
#include "winsys/runtime_posix.h"
#include "winsys/shellwords_posix.h"
#include "winsys/winsys.h"

extern char** environ;

namespace {

constexpr std::int32_t kStartAllowed = 32;
constexpr std::int32_t kNoAssociation = 31;  // there are no associations here
constexpr std::intptr_t kShellNotFound = 2;
constexpr auto kWaitStep = std::chrono::milliseconds(5);

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// A relative folder would be the current one's, so it is never taken.
bool IsOwnFolder(const std::string& path) {
  struct stat info;
  return path.starts_with('/') && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid();
}

constexpr char kMemoryFolder[] = "/dev/shm";

// A folder on a file system that lives in memory (tmpfs) where the user may create files.
bool IsWritableMemoryFolder(const char* path) {
  struct statfs system {};
  struct stat info {};
  return ::statfs(path, &system) == 0 && system.f_type == TMPFS_MAGIC && ::stat(path, &info) == 0 &&
         S_ISDIR(info.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The folders a bare program name is looked for in: those of $PATH, or the system's default
// path where PATH is unset or empty. An empty entry, which the shell would take for the current
// folder, is passed over: a stray colon is no choice of the user's, and a program planted in
// the current folder would get the plain text. A PATH that names "." still has it.
std::vector<std::string> SearchFolders() {
  std::string path = Variable("PATH");
  if (path.empty()) {
    std::vector<char> value(confstr(_CS_PATH, nullptr, 0) + 1, '\0');
    confstr(_CS_PATH, value.data(), value.size());
    path = value.data();
  }
  std::vector<std::string> folders;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    if (end > start) folders.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// The file a program name stands for: a name with a slash as it is, a bare name in the first
// search folder that has it as an executable file. Where none has, the first candidate that
// exists at all (its start then fails with the reason), else empty text.
std::string LocateProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (name.empty()) return "";
  std::string present;
  for (const std::string& folder : SearchFolders()) {
    const std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (present.empty() && Exists(candidate)) present = candidate;
  }
  return present;
}

std::string FindOnPath(const std::string& name) {
  const std::string found = LocateProgram(name);
  return IsExecutableFile(found) ? found : "";
}

// Starts args[0] with the rest as its arguments, no shell between, in directory unless that
// is empty; a bare name is looked up in the search folders. The child starts with
// every signal at its default and none blocked, whatever this process set for itself (SIGPIPE,
// for one, is ignored here). Gives 0, or the errno of the failed start.
int Spawn(const std::vector<std::string>& args, const std::string& directory, pid_t& pid) {
  const std::string program = LocateProgram(args.front());
  if (program.empty()) return ENOENT;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error == 0) GiveUserCoreLimit(pid);
  return error;
}

pid_t WaitRetrying(pid_t pid, int& status, int options) {
  pid_t result;
  do {
    result = waitpid(pid, &status, options);
  } while (result < 0 && errno == EINTR);
  return result;
}

// True when the child ended within timeoutMs; a child still running is left alone.
bool WaitForExit(pid_t pid, std::uint32_t timeoutMs, int& status) {
  if (timeoutMs == kInfinite) return WaitRetrying(pid, status, 0) == pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t result = WaitRetrying(pid, status, WNOHANG);
    if (result != 0) return result == pid;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kWaitStep);
  }
}

std::int32_t ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Once the run is interrupted, how long the editor is given to end: it got the hang-up or was
// told of it, and a terminal editor then saves what it holds (nano took some 20 s for it).
constexpr auto kEditorEndBound = std::chrono::seconds(60);
// A terminal editor sets its mode within its first moments and may end soon after (a quick
// look, then quit): the mode is looked for often then, and less often later.
constexpr int kFirstLookIntervalMs = 5, kLookIntervalMs = 50;
constexpr auto kFirstLooks = std::chrono::seconds(2);

// Sleeps until a caught signal (a child that ended among them) wakes the program, or the time
// is up; without the wake-up pipe (it could not be made) for a short step.
void AwaitWakeUp(int timeoutMs) {
  pollfd fds[2] = {{WakeUpDescriptor(), POLLIN, 0}, {TerminalDescriptor(), 0, 0}};
  if (fds[0].fd < 0) timeoutMs = timeoutMs < 0 ? kLookIntervalMs : std::min(timeoutMs, kLookIntervalMs);
  poll(fds, 2, timeoutMs);
  DrainWakeUps();
}

// Waits for a child that has the terminal. Once the run is interrupted (a signal, or the
// terminal hung up), the child is sent that signal and given a while to end (a terminal editor
// saves what it holds). False when it still runs then, and status is unset.
// tookTerminal tells whether the child set a mode of its own on the terminal, as a terminal
// editor does at once; it is looked for during the first seconds.
bool WaitForTerminalChild(pid_t pid, int& status, bool& tookTerminal) {
  constexpr auto kLookForMode = std::chrono::seconds(5);
  const auto started = std::chrono::steady_clock::now();
  tookTerminal = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool looking = !tookTerminal && now < started + kLookForMode;
    if (looking) tookTerminal = TerminalModeChanged();
    if (WaitRetrying(pid, status, WNOHANG) != 0) return true;
    if (InterruptionCaught()) break;
    AwaitWakeUp(!looking ? -1 : now < started + kFirstLooks ? kFirstLookIntervalMs : kLookIntervalMs);
    NoteTerminalHangUp();
  }
  // The signal that interrupted the run (a hang-up noticed on the terminal counts as SIGHUP)
  // often reached the editor too; it is sent once more, and the same one: an editor holds it
  // back while it handles it, while another signal then may end it before it saved (nano).
  kill(pid, CaughtInterruption());
  const auto deadline = std::chrono::steady_clock::now() + kEditorEndBound;
  for (;;) {
    const pid_t result = WaitRetrying(pid, status, WNOHANG | WUNTRACED);
    if (result != 0 && !(result == pid && WIFSTOPPED(status))) return true;
    // Ended from the background (kill %1), the editor stops as it resets the terminal, which is
    // the shell's: it can end only once this run has gone and the system continues it.
    if (result == pid && !HoldsTerminal()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    AwaitWakeUp(static_cast<int>(left.count()));
  }
}

TStartFailure StartFailureOf(int error, const std::string& name) {
  switch (error) {
    case 0:
      return TStartFailure::None;
    case ENOENT:
    case ENOTDIR:
      return TStartFailure::NotFound;
    case ENOEXEC:
      return TStartFailure::NotAProgram;
    case EACCES: {
      struct stat info;
      const std::string found = LocateProgram(name);
      return stat(found.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? TStartFailure::Folder
                                                                      : TStartFailure::NotExecutable;
    }
    default:
      return TStartFailure::Refused;
  }
}

}  // namespace

bool IsWindows64() { return false; }

std::u16string GetProgramFilesDir() { return u""; }

std::vector<std::string> EditorCommand() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    std::vector<std::string> words;
    if (SplitShellWords(Variable(name), words) && !words.empty()) return words;
  }
  for (const char* name : {"editor", "nano", "vi"}) {
    const std::string found = FindOnPath(name);
    if (!found.empty()) return {found};
  }
  return {};
}

std::vector<std::u16string> GetTempDirs() {
  std::vector<std::string> folders;
  const std::string runtime = Variable("XDG_RUNTIME_DIR");
  if (IsOwnFolder(runtime)) folders.push_back(runtime);
  if (IsWritableMemoryFolder(kMemoryFolder)) folders.push_back(kMemoryFolder);
  const std::string tmpdir = Variable("TMPDIR");
  folders.push_back(tmpdir.starts_with('/') ? tmpdir : "/tmp");
  std::vector<std::u16string> result;
  for (std::string& folder : folders) {
    if (folder.back() != '/') folder += '/';
    result.push_back(DecodeFileNameBytes(folder));
  }
  return result;
}

std::u16string GetTempDir() { return GetTempDirs().front(); }

std::u16string GetSearchPathVariable() {
  std::u16string path = DecodeFileNameBytes(Variable("PATH"));
  std::replace(path.begin(), path.end(), u':', u';');
  return path;
}

// There is no shell with associations here, so nothing is started by name.
std::intptr_t ShellOpen(TWindow, const std::u16string&, const std::u16string&, const std::u16string&,
                        const std::u16string&, int) {
  return kShellNotFound;
}

bool RunAndWait(const std::u16string& document, std::int32_t& code, const std::u16string& executable,
                const std::u16string& extraParams, const std::u16string& directory, bool,
                std::uint32_t timeoutMs) {
  if (executable.empty()) {
    code = kNoAssociation;
    return false;
  }
  code = kStartAllowed;
  std::vector<std::string> args = {NativePath(executable), NativePath(document)};
  if (!extraParams.empty()) args.push_back(NativePath(extraParams));
  pid_t pid = 0;
  const int error = Spawn(args, NativePath(directory), pid);
  if (error != 0) {
    code = error;
    return false;
  }
  int status = 0;
  if (!WaitForExit(pid, timeoutMs, status)) return false;
  code = ExitCode(status);
  return code == 0;
}

TTerminalRun RunInTerminal(const std::vector<std::string>& command) {
  CheckInterruption();
  TTerminalRun run;
  {
    TTerminalLent lent;
    pid_t pid = 0;
    const int error = Spawn(command, "", pid);
    int status = 0;
    if (error != 0) {
      run.Failure = StartFailureOf(error, command.front());
      run.Code = error;
    } else if (!WaitForTerminalChild(pid, status, run.TookTerminal)) {
      run.StillRunning = true;
    } else {
      run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  // An editor that ended because its terminal went leaves the program without one too.
  NoteTerminalHangUp();
  run.Interruption = CaughtInterruption();
  return run;
}
