// Feeds arbitrary bytes to the payload decompression and, as a container file, to both kinds
// of load. A load that succeeds must survive a save and a second load unchanged.
//
// The loads read a memory-backed file written without a flush, on every run; the save, which
// replaces the file with a durable flush, is one of the slow checks (slow_share.h).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "container/compress.h"
#include "container/kolvex.h"
#include "slow_share.h"

namespace {

// A stream of a few KiB inflates to megabytes, which every load deciphers and turns round once
// more; the search would spend its time there. Larger payloads are only inflated while it
// searches; the replay loads them too.
constexpr std::size_t kSearchedPayloadBytes = std::size_t{1} << 18;

// One file per fuzzer process, taken away when the process ends.
struct TScratch {
  TScratch()
      : Name("/dev/shm/kolvex-fuzz-" + std::to_string(::getpid()) + ".kvx"), Path(Name.begin(), Name.end()) {}
  ~TScratch() { std::remove(Name.c_str()); }
  std::string Name;
  std::u16string Path;
};

const TScratch& Scratch() {
  static const TScratch scratch;
  return scratch;
}

const std::u16string& ScratchFile() { return Scratch().Path; }

bool WriteScratch(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(Scratch().Name.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// Whether the payload, inflated as far as it goes, stays small enough to be searched.
bool IsSearchedPayload(const std::uint8_t* data, std::size_t size) {
  try {
    DecompressText(std::span(data, size), kSearchedPayloadBytes, kSearchedPayloadBytes);
  } catch (const std::length_error&) {
    return false;
  } catch (...) {
    // A damaged stream stops early; the loads must refuse it.
  }
  return true;
}

// Whether the loads would take the bytes past the header at all.
bool HasHeader(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof(TIdNr) && std::memcmp(data, "CDR", 3) == 0 && (data[3] == '0' || data[3] == '1');
}

void CheckLoad(const std::u16string& password, bool NurHinweis, bool save) {
  TKolvex kolvex;
  kolvex.SetPasswort(password);
  const TSyError status = kolvex.LoadFromFile(ScratchFile(), NurHinweis);
  if (status > selPwInvalid) __builtin_trap();
  if (status != selOK || NurHinweis || !save) return;
  const std::u16string text = kolvex.Text();
  const std::u16string hint = kolvex.Hinweis();
  if (kolvex.SaveToFile(ScratchFile()) != sesOK) __builtin_trap();
  TKolvex again;
  again.SetPasswort(password);
  if (again.LoadFromFile(ScratchFile(), false) != selOK) __builtin_trap();
  if (again.Text() != text || again.Hinweis() != hint) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The payload alone, and while searching the bound on what the loads get.
  const bool searched =
      IsSearchedPayload(data, size) &&
      (!HasHeader(data, size) || IsSearchedPayload(data + sizeof(TIdNr), size - sizeof(TIdNr)));
  if (!searched && !IsReplay()) return 0;
  if (!WriteScratch(data, size)) return 0;
  // The hint is read without the password.
  CheckLoad(u"", true, false);
  const bool save = RunsSlowChecks(data, size);
  for (const std::u16string password : {u"", u"Passwort"}) {
    CheckLoad(password, false, save);
    // The save put its own container there.
    if (save && !WriteScratch(data, size)) return 0;
  }
  return 0;
}
