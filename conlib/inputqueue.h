#pragma once
// Keys from a pipe or a file: the input is read a line at a time and decoded in its character
// set, so a character of several bytes is never cut.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "conlib/secret.h"

class TInputQueue {
 public:
  // read fills up to count bytes and answers how many; 0 means the input has ended.
  using TReadBytes = std::function<std::size_t(char* buffer, std::size_t count)>;
  // Decodes one line's bytes in the input's character set; empty when they are no text there.
  using TDecode = std::function<std::optional<std::u16string>(std::string_view bytes)>;

  TInputQueue(TReadBytes read, TDecode decode);

  // The next character; a line end (LF, CR or CR LF) gives one Enter (13). At the end of the
  // input a line begun but not ended gives Enter too, as typed it would have been entered;
  // after that, or with nothing typed, the end gives ESC (27). A line that holds a NUL or bytes
  // its character set does not decode gives kKeyUndecodable in its place, whole.
  char16_t ReadKey();
  // The rest of the current line without its end; empty at the end of the input.
  TSecretText ReadLine();

 private:
  bool Fill();

  TReadBytes FRead;
  TDecode FDecode;
  // Typed keys, a password among them: each is wiped once it is taken.
  TSecretChars FBytes;   // read but not yet decoded
  TSecretText FPending;  // decoded, not yet taken
  std::size_t FNext = 0;
  bool FEnded = false;
  bool FLineBegun = false;    // characters taken since the last line end
  bool FAfterReturn = false;  // the last line ended with CR: an LF right after it is its end too
};
