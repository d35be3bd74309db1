// Fuzzes Inflate and Deflate64. Byte 0: bit 0 picks Deflate64, bits 1-3
// the size of the input pieces. The careful loop alone must give the same
// status and output as the fast loop. For Deflate, whenever zlib decodes
// the stream completely, our output must be the same bytes.
#include <zlib.h>

#include <cstdlib>

#include "fuzz/decoder_fuzz_util.h"
#include "zip/extract/inflate_test_hooks.h"

namespace {

// zlib's raw inflate: true when it reaches the end of the stream within
// the output cap; 'sink' gets its output length and CRC.
bool zlib_inflate(const unsigned char* data, std::size_t len, decoder_fuzz::Sink* sink) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(len);
  static unsigned char out[1 << 16];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = out;
    z.avail_out = sizeof out;
    r = inflate(&z, Z_NO_FLUSH);
    const std::size_t n = sizeof out - z.avail_out;
    if (decoder_fuzz::count_flush(sink, out, n, false) != 0) break;
    if (r == Z_BUF_ERROR && n > 0) r = Z_OK;
  }
  inflateEnd(&z);
  return r == Z_STREAM_END && !sink->capped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool d64 = data[0] & 1;
  static const std::size_t chunks[8] = {0, 1, 2, 7, 64, 1000, 8192, 3};
  const std::size_t chunk = chunks[(data[0] >> 1) & 7];
  const unsigned char* in = data + 1;
  const std::size_t len = size - 1;

  decoder_fuzz::Sink ours;
  auto st = decoder_fuzz::new_state(in, len, chunk, &ours);
  const int r = inflate_kavri(*st, d64);
  if (!decoder_fuzz::is_status(r)) std::abort();
  if (ours.capped != (r == DECODE_WRITE_FAILED)) std::abort();

  decoder_fuzz::Sink careful;
  auto stc = decoder_fuzz::new_state(in, len, chunk, &careful);
  const int rc = inflate_careful(*stc, d64);
  if (rc != r || careful.total != ours.total || careful.crc != ours.crc) std::abort();

  if (!d64) {
    decoder_fuzz::Sink ref;
    if (zlib_inflate(in, len, &ref)) {
      // zlib accepts a block without distance codes whatever its HLIT;
      // compare under that rule.
      decoder_fuzz::Sink lax;
      auto st2 = decoder_fuzz::new_state(in, len, chunk, &lax);
      const int r2 = inflate_zlib_rule(*st2);
      if (r2 != DECODE_OK || lax.total != ref.total || lax.crc != ref.crc) std::abort();
      if (r == DECODE_OK && (ours.total != ref.total || ours.crc != ref.crc)) std::abort();
    }
  }
  return 0;
}
