#pragma once
// The container file: a 4-byte header and one zlib stream holding the hint in plain text and
// the reversed text with an end marker, ciphered under the password.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "container/compress.h"

class TInputFile;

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
  // Reads a container with the password set beforehand; with NurHinweis only the hint.
  // Fields change only on selOK.
  TSyError LoadFromFile(const std::u16string& AFilename, bool NurHinweis);
  // The hint stored in a file (empty unless the load succeeded); leaves this object alone.
  TSyError GetHinweisFromFile(const std::u16string& AFilename, std::u16string& Hinweis) const;

  const std::u16string& Filename() const { return FFilename; }
  const std::u16string& Hinweis() const { return FHinweis; }
  // Keeps the first 255 units.
  void SetHinweis(std::u16string_view value) { SetIndexedText(1, value); }
  const TIdNr& IdNr() const { return FIdNr; }
  const std::u16string& Passwort() const { return FPasswort; }
  // Keeps the first 255 units.
  void SetPasswort(std::u16string_view value) { SetIndexedText(2, value); }
  const std::u16string& Text() const { return FText; }
  void SetText(std::u16string value);

 private:
  // Index 1 sets the hint, index 2 the password.
  void SetIndexedText(int Index, std::u16string_view Value);
  // The password cipher, in place; the same password undoes it exactly.
  void CryptText(std::span<char16_t> text, bool encrypt) const;
  // The compressed payload; throws when it cannot be built.
  TBytes BuildPayload() const;
  struct TLoaded;
  // Reads and checks an opened container without touching the fields.
  TSyError ReadContainer(TInputFile& file, bool NurHinweis, TLoaded& loaded) const;

  std::u16string FFilename;
  std::u16string FHinweis;
  TIdNr FIdNr;
  std::u16string FPasswort;
  std::u16string FText;
};
