// Feeds arbitrary bytes to the payload decompression and, as a container file, to both kinds
// of load. A load that succeeds must survive a save and a second load unchanged.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "container/compress.h"
#include "container/kolvex.h"

namespace {

// One file per fuzzer process, taken away when the process ends. Memory-backed, since every
// save flushes to disk.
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

void CheckLoad(const std::u16string& password, bool NurHinweis) {
  TKolvex kolvex;
  kolvex.SetPasswort(password);
  const TSyError status = kolvex.LoadFromFile(ScratchFile(), NurHinweis);
  if (status > selPwInvalid) __builtin_trap();
  if (status != selOK || NurHinweis) return;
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
  try {
    DecompressText(std::span(data, size));
  } catch (...) {
  }
  for (const std::u16string password : {u"", u"Passwort"}) {
    for (const bool NurHinweis : {true, false}) {
      if (!WriteScratch(data, size)) return 0;
      CheckLoad(password, NurHinweis);
    }
  }
  return 0;
}
