#pragma once
// The container file: a 4-byte header and one zlib stream holding the hint in plain text and
// the reversed text with an end marker, ciphered under the password.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conlib/secret.h"
#include "container/compress.h"
#include "winsys/files.h"

// Result of every load (sel..) and save (ses..); the values are fixed.
enum TSyError : int {
  selOK = 0,
  selOpen = 1,
  selRead = 2,
  selIdInvalid = 3,
  selNrInvalid = 4,
  selPwInvalid = 5,
  sesOK = 6,
  sesSave = 7,
  sesWrite = 8,
};

// The header as it stands in the file, byte for byte.
struct TIdNr {
  char Id[3];
  char Nr;  // format version, '0' or '1'
};
static_assert(sizeof(TIdNr) == 4);

class TKolvex {
 public:
  TKolvex();
  TKolvex(const TKolvex&) = delete;
  TKolvex& operator=(const TKolvex&) = delete;
  // Wipes the password and the text.
  ~TKolvex();

  // Empties every text (the password and the text are wiped) and resets the header.
  void Clear();
  // Writes the container from header, hint, password and text; the file on disk is replaced
  // only when the whole new container is written.
  TSyError SaveToFile(const std::u16string& AFilename);
  // Opens file and writes the container into it as SaveToFile does (sesSave when it cannot be
  // opened); the caller commits it. Filename stays as it is.
  TSyError WriteToFile(TReplacementFile& file);
  // Reads a container with the password set beforehand; with NurHinweis only the hint.
  // Fields change only on selOK.
  TSyError LoadFromFile(const std::u16string& AFilename, bool NurHinweis);
  // The hint stored in a file (empty unless the load succeeded). Leaves the fields alone but
  // keeps the whole payload, inflated and checked, so that the next load of the same file
  // takes it instead of reading and inflating the file again, if the file has not changed.
  TSyError GetHinweisFromFile(const std::u16string& AFilename, std::u16string& Hinweis);
  // The identity of the file whose payload the last hint read kept; empty when none is kept
  // (none was read, or the file changed while it was read).
  std::optional<TFileIdentity> KeptIdentity() const;
  // The digest of the bytes of that file as the hint read took them; empty when none is kept.
  std::optional<TDigest> KeptDigest() const;
  // Loads the text from the payload the last hint read kept, as LoadFromFile would from its
  // file, without reading any file again: selOpen when none is kept.
  TSyError LoadKeptPayload();

  // The longest text a container takes: the payload (hint, text, end marker) in UTF-16 within
  // its cap, which both programs can hold (the 32-bit one as a large-address-aware program).
  static std::size_t MaxTextUnits();
  // The largest container file whose payload can lie within that: a larger one is no
  // container this program can read.
  static std::uint64_t MaxFileSize();

  const std::u16string& Filename() const { return FFilename; }
  const std::u16string& Hinweis() const { return FHinweis; }
  // Keeps the first 255 units.
  void SetHinweis(std::u16string_view value) { SetIndexedText(1, value); }
  const TIdNr& IdNr() const { return FIdNr; }
  std::u16string_view Passwort() const { return FPasswort; }
  // Keeps the first 255 units.
  void SetPasswort(std::u16string_view value) { SetIndexedText(2, value); }
  const std::u16string& Text() const { return FText; }
  void SetText(std::u16string value);

 private:
  // Index 1 sets the hint, index 2 the password.
  void SetIndexedText(int Index, std::u16string_view Value);
  // The password cipher, in place, of a part of a ciphered string that begins at position start
  // of it; the same password undoes it exactly.
  void CryptText(std::span<char16_t> text, bool encrypt, std::size_t start) const;
  // The amounts the cipher adds, from position 0 on and over again; empty without a password.
  // They give the password away, so they are wiped as it is.
  using TAmounts = TSecretVector<std::uint16_t>;
  TAmounts CipherAmounts(bool encrypt) const;
  static void AddAmounts(std::span<char16_t> text, const TAmounts& amounts, std::size_t start);
  // Deciphers the body of a payload that begins at position head and turns the whole round,
  // in one pass over its memory.
  static void DecipherTurnedRound(std::span<char16_t> units, std::size_t head, const TAmounts& amounts);
  // The payload's units from position offset on.
  void FillPayload(std::size_t offset, std::span<char16_t> out) const;
  // Writes the compressed payload into file as it is made; false when a piece of it cannot be
  // deflated or written, and throws for a payload too large to be compressed.
  bool WritePayload(TReplacementFile& file) const;
  struct TLoaded;
  struct TReadAhead;
  // Opens, reads and takes apart a container without touching the fields; only the first
  // keepBytes of the payload are kept.
  TSyError ReadFile(const std::u16string& AFilename, bool NurHinweis, std::size_t keepBytes, TLoaded& loaded);
  // The version and the inflated payload of an opened container: from the read-ahead of the
  // hint when that came from this very file, else read from the file.
  TSyError ReadPayload(TInputFile& file, const std::u16string& AFilename, std::size_t keepBytes,
                       TLoaded& loaded);
  TSyError ReadContainer(TInputFile& file, std::uint64_t size, std::size_t keepBytes, TLoaded& loaded) const;
  // Takes the hint from the payload and, unless NurHinweis, turns the rest into the text.
  TSyError TakeApart(bool NurHinweis, TLoaded& loaded) const;
  // Takes the fields from a load that succeeded.
  void TakeLoaded(const std::u16string& AFilename, bool NurHinweis, TLoaded& loaded);

  std::u16string FFilename;
  std::u16string FHinweis;
  TIdNr FIdNr;
  TSecretText FPasswort;
  std::u16string FText;
  // Units of FText's buffer ever written, when known: the room of an inflated text beyond it
  // was never touched and needs no wiping.
  std::size_t FTextWritten = std::u16string::npos;
  // The payload of the last hint read, for the load that follows it.
  std::unique_ptr<TReadAhead> FReadAhead;
};
