// The floor the program is measured against, on one thread: zlib alone on the UTF-16LE text in
// one call each way, a plain UTF-16 to UTF-8 conversion, and writing those bytes to a new file
// made durable, as a result must be. Prints the best seconds of the given rounds.
// Usage: floor <UTF-8 text file> [rounds]
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

// The generated texts hold no characters beyond the first plane.
std::u16string Utf16Of(const std::string& bytes) {
  std::u16string text;
  // Every sequence of one, two or three bytes gives one unit, so the byte count is enough room and
  // the appends never reallocate.
  text.reserve(bytes.size());
  // A leading byte order mark is skipped. The loop header has no step because each branch advances
  // by the length of its own sequence.
  for (std::size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      text += static_cast<char16_t>(b);
      i += 1;
    } else if (b < 0xE0) {
      // The mask on the second byte also removes the sign extension of a signed char. For C3 A4: 3
      // << 6 is 0xC0, and with 0x24 it gives 0xE4.
      text += static_cast<char16_t>(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
      i += 2;
    } else {
      text += static_cast<char16_t>(((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
      i += 3;
    }
  }
  return text;
}

// Keeps the fastest round, the one least disturbed by other load. The work runs once per round, so
// it must be repeatable.
template <typename TWork>
double BestSeconds(int rounds, TWork work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = TClock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(file), {});
  const std::u16string text = Utf16Of(bytes);
  const auto* input = reinterpret_cast<const Bytef*>(text.data());
  const uLong inputSize = static_cast<uLong>(text.size() * 2);
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;

  // compressBound gives the worst-case size, so a single deflate call can finish.
  uLongf packedSize = compressBound(inputSize);
  auto packed = std::make_unique_for_overwrite<Bytef[]>(packedSize);
  const double compress = BestSeconds(rounds, [&] {
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = packed.get();
    stream.avail_out = static_cast<uInt>(packedSize);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    // Leaves the real compressed length for the decompression below, which therefore has to run
    // after this step.
    packedSize = stream.total_out;
    deflateEnd(&stream);
  });

  auto unpacked = std::make_unique_for_overwrite<Bytef[]>(inputSize);
  const double decompress = BestSeconds(rounds, [&] {
    // uncompress takes the room in size and puts the length produced there, so each round starts
    // from a fresh copy.
    uLongf size = inputSize;
    if (uncompress(unpacked.get(), &size, packed.get(), packedSize) != Z_OK || size != inputSize) std::abort();
  });

  // A unit becomes at most three bytes, so the conversion needs no bounds check.
  auto utf8 = std::make_unique_for_overwrite<char[]>(text.size() * 3);
  std::size_t utf8Size = 0;
  const double convert = BestSeconds(rounds, [&] {
    char* out = utf8.get();
    for (const char16_t c : text) {
      // The limits are the largest values that 7 and 11 payload bits hold, plus one. 0xE4 takes
      // the middle branch and becomes C3 A4.
      if (c < 0x80) {
        *out++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    utf8Size = static_cast<std::size_t>(out - utf8.get());
  });

  const std::string written = std::string(argv[1]) + ".floor";
  const double write = BestSeconds(rounds, [&] {
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A short write counts as a failure too. fsync is inside the timed work, so the figure
    // includes the wait for the storage.
    if (fd < 0 || ::write(fd, utf8.get(), utf8Size) != static_cast<ssize_t>(utf8Size) || ::fsync(fd) != 0) std::abort();
    ::close(fd);
  });
  ::unlink(written.c_str());
  std::printf("utf16 %lu\ncompress %.6f\ndecompress %.6f\nconvert %.6f\nwrite %.6f\n", inputSize, compress, decompress,
              convert, write);
  return 0;
}
