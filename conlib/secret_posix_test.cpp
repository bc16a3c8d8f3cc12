#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conlib/console.h"
#include "conlib/secret.h"

namespace {

// Kept in read-only data: the only copies in writable memory are those the program made. Long
// enough that the heap's own notes in a freed block do not cover a copy left there.
constexpr char kPassword[] = "Kv7\xC3\xBC#Qx9Zr-Lampenschirm-8812-Wolkenkratzer";
constexpr char16_t kPasswordUnits[] = u"Kv7\u00FC#Qx9Zr-Lampenschirm-8812-Wolkenkratzer";
constexpr char kHint[] = "Zq8-Hinweis-auf-den-Gartenzaun-hinter-dem-Haus";
constexpr char16_t kHintUnits[] = u"Zq8-Hinweis-auf-den-Gartenzaun-hinter-dem-Haus";

constexpr unsigned long kLargestSearched = 1ul << 30;

// How often needle occurs in the writable memory of process pid.
std::size_t CountInMemory(pid_t pid, const void* needle, std::size_t size) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> chunk(1 << 20);
  std::size_t found = 0;
  std::string line;
  while (mem >= 0 && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.size() < 2 || permissions[1] != 'w' || line.find("[vvar") != std::string::npos) continue;
    unsigned long begin = std::stoul(range, nullptr, 16);
    const unsigned long end = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
    // A sanitizer's shadow of the address space, never written by the program itself.
    if (end - begin > kLargestSearched) continue;
    while (begin < end) {
      const std::size_t want = std::min<unsigned long>(chunk.size(), end - begin);
      const ssize_t got = pread(mem, chunk.data(), want, static_cast<off_t>(begin));
      if (got <= 0) break;
      const char* const stop = chunk.data() + got;
      for (const char* at = chunk.data();
           (at = static_cast<const char*>(memmem(at, static_cast<std::size_t>(stop - at), needle, size))) != nullptr;
           ++at) {
        ++found;
      }
      // A match across the end of a chunk is found from the next, which starts before it.
      begin += static_cast<std::size_t>(got) > size ? static_cast<std::size_t>(got) - size + 1 : got;
    }
  }
  if (mem >= 0) close(mem);
  return found;
}

// A copy counts from its last 30 characters on: the heap writes its notes over the start of a
// block it takes back.
template <std::size_t Bytes, std::size_t Units>
std::size_t Traces(pid_t pid, const char (&bytes)[Bytes], const char16_t (&units)[Units]) {
  constexpr std::size_t kTail = 30;
  return CountInMemory(pid, bytes + Bytes - 1 - kTail, kTail) +
         CountInMemory(pid, units + Units - 1 - kTail, kTail * sizeof(char16_t));
}

std::size_t PasswordTraces(pid_t pid) { return Traces(pid, kPassword, kPasswordUnits); }
std::size_t HintTraces(pid_t pid) { return Traces(pid, kHint, kHintUnits); }

// A child with standard input on fd reads a new password twice and the hint as the program's
// prompts do, through the system console; this process types them on keysFd and searches the
// child's memory, from outside so that the search itself overwrites nothing there: while the
// child holds the answers (the search must find them), and once it has wiped them. Empty when
// nothing was left; else what was.
std::string ReadAndSearch(int fd, const char* enter, int keysFd) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    dup2(fd, STDIN_FILENO);
    dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
    auto previous = SetConsoleDevice(CreateSystemConsole());
    TSecretText first = ConsoleReadMasked(255, false, u'*');
    TSecretText second = ConsoleReadMasked(255, false, u'*');
    TSecretText hint = ConsoleReadLine();
    char step = first == kPasswordUnits && second == kPasswordUnits && hint == kHintUnits ? 'y' : 'n';
    [[maybe_unused]] ssize_t done = write(ready[1], &step, 1);
    done = read(go[0], &step, 1);
    first.Wipe();
    second.Wipe();
    hint.Wipe();
    SetConsoleDevice(std::move(previous));
    done = write(ready[1], &step, 1);
    done = read(go[0], &step, 1);
    _exit(0);
  }
  // Written straight from read-only data, so the child's memory holds no copy from here.
  for (const char* piece : {kPassword, enter, kPassword, enter, kHint, enter}) {
    [[maybe_unused]] const ssize_t written = write(keysFd, piece, std::strlen(piece));
  }
  std::string fault;
  char step = 'n';
  if (read(ready[0], &step, 1) != 1 || step != 'y') fault = "the answers were not as typed";
  if (fault.empty() && (PasswordTraces(child) < 2 || HintTraces(child) < 1)) fault = "the search is blind";
  [[maybe_unused]] ssize_t done = write(go[1], &step, 1);
  if (fault.empty() && read(ready[0], &step, 1) == 1) {
    fault = (PasswordTraces(child) != 0 ? "the password is left " : "") +
            std::string(HintTraces(child) != 0 ? "the hint is left" : "");
  }
  done = write(go[1], &step, 1);
  waitpid(child, nullptr, 0);
  for (const int end : {ready[0], ready[1], go[0], go[1]}) close(end);
  return fault;
}

}  // namespace

TEST(SecretKeys, KeysFromAPipeLeaveNoCopyOnTheirWay) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(ReadAndSearch(pipeFds[0], "\n", pipeFds[1]), "");
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(SecretKeys, KeysFromATerminalLeaveNoCopyOnTheirWay) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no terminal to be had";
  termios mode;
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  EXPECT_EQ(ReadAndSearch(slave, "\r", master), "");
  close(master);
  close(slave);
}

TEST(SecretRoom, IsLockedWhereTheLimitAllows) {
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &limit), 0);
  if (limit.rlim_cur < 64 * 1024) GTEST_SKIP() << "RLIMIT_MEMLOCK is below 64 KiB";
  EXPECT_TRUE(SecretRoomLocked());
}
