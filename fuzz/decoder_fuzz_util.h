// fuzz/decoder_fuzz_util.h - runs one member decoder over fuzz input: the
// input is read in pieces straight from libFuzzer's buffer (so reads past
// it are caught), the output is only counted and checksummed, and output
// beyond a cap ends the run through the flush error path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zip/crc32.h"
#include "zip/extract/decoder_state.h"
#include "zip/extract/inflate.h"

namespace decoder_fuzz {

inline constexpr std::size_t OUTPUT_CAP = 16u << 20;

struct Sink {
  std::size_t total = 0;
  std::uint32_t crc = 0;
  bool capped = false;
};

inline int count_flush(void* ctx, const unsigned char* buf, std::size_t n, bool) noexcept {
  Sink* s = static_cast<Sink*>(ctx);
  s->total += n;
  s->crc = crc32(s->crc, buf, n);
  if (s->total > OUTPUT_CAP) {
    s->capped = true;
    return DECODE_WRITE_FAILED;
  }
  return 0;
}

struct StateDeleter {
  void operator()(DECODER_STATE* p) const noexcept {
    inflate_free(*p);
    delete p;
  }
};
using StatePtr = std::unique_ptr<DECODER_STATE, StateDeleter>;

inline StatePtr new_state(const unsigned char* data, std::size_t len, std::size_t chunk,
                          Sink* sink) {
  StatePtr st(new DECODER_STATE());
  decoder_set_memory_input(*st, data, len, chunk);
  st->flush = count_flush;
  st->hook_ctx = sink;
  return st;
}

inline bool is_status(int r) noexcept {
  return (r >= 0 && r <= DECODE_NO_TEXT_MEMORY) || r == DECODE_WRITE_FAILED;
}

}  // namespace decoder_fuzz
