// Feeds arbitrary bytes to the payload decompression and, as a container file, to the hint
// read and both kinds of load. A load that succeeds must survive a save and a second load
// unchanged.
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
constexpr std::size_t kSearchedPayloadBytes = std::size_t{1} << 16;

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

// A loaded text must survive a save and a second load unchanged.
void CheckSave(TKolvex& kolvex, const std::u16string& password) {
  const std::u16string text = kolvex.Text();
  const std::u16string hint = kolvex.Hinweis();
  if (kolvex.SaveToFile(ScratchFile()) != sesOK) __builtin_trap();
  TKolvex again;
  again.SetPasswort(password);
  if (again.LoadFromFile(ScratchFile(), false) != selOK) __builtin_trap();
  if (again.Text() != text || again.Hinweis() != hint) __builtin_trap();
}

// Loads as the program does: with the payload its hint read kept (password ""), and from the
// file (password "Passwort"). Every status beyond a wrong password is a fault.
void CheckLoads(bool save, const std::uint8_t* data, std::size_t size) {
  for (const std::u16string password : {u"", u"Passwort"}) {
    TKolvex kolvex;
    kolvex.SetPasswort(password);
    TSyError status;
    if (password.empty()) {
      std::u16string hint;
      status = kolvex.GetHinweisFromFile(ScratchFile(), hint);
      if (status > selPwInvalid) __builtin_trap();
      if (status == selOK) status = kolvex.LoadKeptPayload();
    } else {
      status = kolvex.LoadFromFile(ScratchFile(), false);
    }
    if (status > selPwInvalid) __builtin_trap();
    if (status != selOK || !save) continue;
    CheckSave(kolvex, password);
    // The save put its own container there.
    if (!WriteScratch(data, size)) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The payload alone, and while searching the bound on what the loads get.
  const bool searched =
      IsSearchedPayload(data, size) &&
      (!HasHeader(data, size) || IsSearchedPayload(data + sizeof(TIdNr), size - sizeof(TIdNr)));
  if (!searched && !IsReplay()) return 0;
  if (!WriteScratch(data, size)) return 0;
  CheckLoads(RunsSlowChecks(data, size), data, size);
  return 0;
}
