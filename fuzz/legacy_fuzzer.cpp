// Feeds arbitrary keys, offsets and bytes to the legacy byte maps, and the decoded bytes to the
// conversion into this platform's text form and, as one of the slow checks (slow_share.h), as a
// file to the legacy path of the transform. What it writes must read back as the decoded bytes'
// characters, and bytes that decode to none must stay as they are. The first 8 bytes are the
// key and the offset.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "conlib/console.h"
#include "conlib/unicode.h"
#include "container/crypt.h"
#include "driver/state.h"
#include "driver/transform.h"
#include "slow_share.h"
#include "text/textfile_parts.h"

namespace {

// The transform writes its progress words; nobody reads them here.
class TSilentConsole final : public TConsoleDevice {
 public:
  void Write(std::u16string_view) override {}
  char16_t ReadKey() override { return kKeyEscape; }
  TSecretText ReadLine() override { return TSecretText(); }
  bool NoConsole() const override { return true; }
  std::int32_t WindowWidth() const override { return 0; }
  std::int32_t CursorX() override { return 0; }
  std::int32_t CursorY() override { return 0; }
  void GotoXY(std::int32_t, std::int32_t) override {}
  void Signal(TConsoleSignal) override {}
};

// Two files per fuzzer process, memory-backed, since every replacement flushes to disk.
struct TScratch {
  TScratch() : Source(Name("src")), Target(Name("dst")) {
    SetConsoleDevice(std::make_unique<TSilentConsole>());
  }
  ~TScratch() {
    std::remove(Source.c_str());
    std::remove(Target.c_str());
  }
  static std::string Name(const char* what) {
    return "/dev/shm/kolvex-fuzz-legacy-" + std::to_string(::getpid()) + "-" + what;
  }
  std::string Source, Target;
};

const TScratch& Scratch() {
  static const TScratch scratch;
  return scratch;
}

std::u16string Text(const std::string& path) { return std::u16string(path.begin(), path.end()); }

std::int32_t Int32At(const std::uint8_t* data) {
  std::uint32_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return static_cast<std::int32_t>(value);
}

// The residue modulo 256 as arithmetic gives it, apart from the code under test.
std::uint8_t Residue(std::int64_t value) { return static_cast<std::uint8_t>(((value % 256) + 256) % 256); }

// What the conversion wrote must read back as the decoded bytes' characters; bytes that decode
// to none must stay as they are.
void CheckWritten(std::string_view written, std::string_view decoded) {
  std::u16string expected, got;
  if (!DecodeTextFile(decoded, expected)) {
    if (written != decoded) __builtin_trap();
    return;
  }
  if (!DecodeTextFile(written, got) || got != expected) __builtin_trap();
}

void CheckConversion(const std::string& decoded) {
  std::u16string text;
  CheckWritten(LegacyTextToRewrite(decoded, text) ? EncodeUtf8(text) : decoded, decoded);
}

void CheckTransform(std::int32_t key, const std::string& bytes, const std::string& decoded) {
  {
    std::ofstream source(Scratch().Source, std::ios::binary | std::ios::trunc);
    source.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!source) return;
  }
  State.LegacyKey = key;
  if (!TransformFile(Text(Scratch().Source), Text(Scratch().Target), true, true)) __builtin_trap();
  std::ifstream target(Scratch().Target, std::ios::binary);
  CheckWritten(std::string(std::istreambuf_iterator<char>(target), {}), decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::int32_t key = Int32At(data);
  const std::int32_t offset = Int32At(data + 4);
  const std::string bytes(reinterpret_cast<const char*>(data + 8), size - 8);
  std::string decoded = bytes;
  for (char& c : decoded) {
    const auto b = static_cast<std::uint8_t>(c);
    const std::uint8_t encoded = LegacyEncodeByte(b, key, offset);
    if (encoded != Residue(std::int64_t{b} + key + offset)) __builtin_trap();
    if (LegacyDecodeByte(encoded, key, offset) != b) __builtin_trap();
    c = static_cast<char>(LegacyDecodeByte(b, key, 128));
  }
  CheckConversion(decoded);
  if (RunsSlowChecks(data, size)) CheckTransform(key, bytes, decoded);
  return 0;
}
