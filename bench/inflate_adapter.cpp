// bench/inflate_adapter.cpp - drives the extractor's decoder for the
// benchmark programs.
#include <memory>
#include <new>

#include "bench/codec_adapter.h"
#include "zip/extract/decoder_state.h"
#include "zip/extract/inflate.h"

namespace {

struct INFLATE_SINK {
  codec_write_fn write;
  void* ctx;
};

int inflate_flush(void* ctx, const unsigned char* buf, std::size_t n, bool) noexcept {
  auto* s = static_cast<INFLATE_SINK*>(ctx);
  return s->write(s->ctx, buf, n) == 0 ? 0 : DECODE_WRITE_FAILED;
}

}  // namespace

int codec_inflate_memory(const unsigned char* data, std::size_t len, std::size_t piece,
                         codec_write_fn write, void* ctx) noexcept {
  // About 150 KB: too large for the stack, and kept so that the fixed-code
  // tables are built once per process.
  static std::unique_ptr<DECODER_STATE> st(new (std::nothrow) DECODER_STATE());
  if (!st) return DECODE_NO_MEMORY;
  INFLATE_SINK sink{write, ctx};
  decoder_set_memory_input(*st, data, len, piece);
  st->flush = inflate_flush;
  st->hook_ctx = &sink;
  return inflate_kavri(*st, false);
}

std::size_t codec_extractor_piece() noexcept { return DECODER_INBUFSIZ; }
