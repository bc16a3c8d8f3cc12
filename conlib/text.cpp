/*
 * Builds and takes apart UTF-16 texts, and wipes those that held secrets.
 */
#include "conlib/text.h"

#include <algorithm>
#include <cstring>

#include "conlib/parallel.h"

std::u16string Format(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
  std::u16string result;
  const std::u16string_view* next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const bool place = format[i] == u'%' && i + 1 < format.size() &&
                       (format[i + 1] == u's' || format[i + 1] == u'd');
    // Once args run out, further places are copied as they stand. Inserted text is not scanned
    // again, so a "%s" inside an argument stays literal.
    if (place && next != args.end()) {
      result += *next++;
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

std::u16string IntToText(std::int64_t value) {
  std::u16string result;
  for (char c : std::to_string(value)) result += static_cast<char16_t>(c);
  return result;
}

// Bytes must be below 0x80: where char is signed, a higher one would widen to 0xFF80 or above.
std::u16string AsciiToText(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::u16string ExtractFileName(std::u16string_view path, std::u16string_view separators) {
  const std::size_t cut = path.find_last_of(separators);
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// The empty asm statement claims to read the memory, so the compiler keeps the stores.
void WipeText(std::u16string& text, std::size_t written) {
  // A text of a hundred megabytes takes a while to wipe on one core.
  constexpr std::size_t kUnitsPerCore = std::size_t{4} << 20;
  ForEachRange(text.size(), kUnitsPerCore, [&text](std::size_t begin, std::size_t end) {
    std::memset(text.data() + begin, 0, (end - begin) * sizeof(char16_t));
  });
  // Growing within the capacity fills the spare room with zeros without reallocating. With size
  // 10, capacity 100 and written 40, units 10 to 39 are zeroed; the default reaches the whole
  // capacity. This must precede shrink_to_fit, which may release the buffer.
  text.resize(std::max(text.size(), std::min(text.capacity(), written)));
  asm volatile("" : : "r"(text.data()) : "memory");
  text.clear();
  text.shrink_to_fit();
}
