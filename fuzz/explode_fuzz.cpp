// Fuzzes Explode. Byte 0: the general-purpose flags (bits 1 and 2) and the
// input piece size (bits 5-7); bytes 1-3: the uncompressed size.
#include <cstdlib>

#include "fuzz/decoder_fuzz_util.h"
#include "zip/extract/explode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const std::size_t chunks[8] = {0, 1, 5, 64, 8192, 2, 300, 4096};
  decoder_fuzz::Sink sink;
  auto st = decoder_fuzz::new_state(data + 4, size - 4, chunks[data[0] >> 5], &sink);
  st->gp_flags = data[0] & 0x06;
  st->member_ucsize = data[1] | data[2] << 8 | (data[3] & 0x0F) << 16;
  const int r = explode(*st);
  if (!decoder_fuzz::is_status(r)) std::abort();
  if (r == DECODE_OK && static_cast<std::int64_t>(sink.total) < st->member_ucsize) std::abort();
  return 0;
}
