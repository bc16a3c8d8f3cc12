#include "winsys/runtime_posix.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "conlib/text.h"
#include "conlib/unicode.h"
#include "winsys/runtime.h"

namespace {

// The core-file limit the process was started with; unknown until ProtectProcess has read it.
bool UserCoreLimitKnown = false;
rlimit UserCoreLimit{};

}  // namespace

// A process that is not dumpable has its /proc files owned by root: another process of the
// user can neither read its memory nor trace it, and the system writes no core file of it.
// The limit keeps core files away also where the system dumps such processes for root.
void ProtectProcess() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (getrlimit(RLIMIT_CORE, &UserCoreLimit) != 0) return;
  UserCoreLimitKnown = true;
  const rlimit none{0, UserCoreLimit.rlim_max};
  setrlimit(RLIMIT_CORE, &none);
}

// A program that the process starts is dumpable again as the system starts it, but it inherits
// the limit.
void GiveUserCoreLimit(pid_t child) {
  if (UserCoreLimitKnown) prlimit(child, RLIMIT_CORE, &UserCoreLimit, nullptr);
}

bool OpenMissingStandardStreams() {
  bool outputMissing = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    outputMissing = outputMissing || fd == STDOUT_FILENO;
    // The lowest free descriptor is this one, as those below it are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  return outputMissing;
}

std::u16string GetProgramFileName() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return u"kolvex";
  return ExtractFileName(DecodeFileNameBytes(std::string_view(path, length)), PathSeparators());
}

std::vector<std::u16string> GetProcessArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(DecodeFileNameBytes(std::string_view(all).substr(start, end - start)));
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

char16_t SwitchCharacter() { return u'-'; }
bool SwitchesSplitInsideArguments() { return false; }
bool ArgumentBlanksTrimmed() { return false; }
std::u16string_view PathSeparators() { return u"/"; }

std::uint32_t SuppressCriticalErrorBoxes() { return 0; }
void RestoreErrorMode(std::uint32_t) {}

bool HasLongOptions() { return true; }
