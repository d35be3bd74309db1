// Fuzzes Unshrink. Byte 0 picks the input piece size.
#include <cstdlib>

#include "fuzz/decoder_fuzz_util.h"
#include "zip/extract/unshrink.h"

// Feeds the bytes after the first to unshrink, with its output only counted and checksummed, and
// aborts on a result other than success, invalid data or a failed write.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::size_t chunks[4] = {0, 1, 7, 8192};
  decoder_fuzz::Sink sink;
  auto st = decoder_fuzz::new_state(data + 1, size - 1, chunks[data[0] & 3], &sink);
  const int r = unshrink(*st);
  if (r != DECODE_OK && r != DECODE_INVALID && r != DECODE_WRITE_FAILED) std::abort();
  return 0;
}
