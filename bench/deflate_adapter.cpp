// bench/deflate_adapter.cpp - drives the compressor for the benchmark
// programs.
//
// The compressor's reader and sink take no context pointer, so the run in
// progress is kept in one file-level record; one stream is compressed at a
// time. Its output is collected in a 128 KiB buffer and handed on when
// full, so the sink sees large pieces as a file writer would.
#include <cstring>

#include "bench/codec_adapter.h"
#include "zip/write/deflate.h"

namespace {

struct DEFLATE_RUN {
  codec_read_fn read = nullptr;
  void* read_ctx = nullptr;
  codec_write_fn write = nullptr;
  void* write_ctx = nullptr;
  bool failed = false;
};

DEFLATE_RUN deflate_run;

int run_read(char* buf, unsigned size) {
  const long n =
      deflate_run.read(deflate_run.read_ctx, reinterpret_cast<unsigned char*>(buf), size);
  if (n < 0) deflate_run.failed = true;
  return static_cast<int>(n);
}

void run_flush(const char* buf, std::size_t len) {
  if (deflate_run.failed) return;
  if (deflate_run.write(deflate_run.write_ctx, reinterpret_cast<const unsigned char*>(buf), len) !=
      0)
    deflate_run.failed = true;
}

struct MEMORY_SOURCE {
  const unsigned char* next;
  std::size_t left;
  std::vector<unsigned char>* out;
};

long memory_read(void* ctx, unsigned char* buf, std::size_t size) {
  auto* m = static_cast<MEMORY_SOURCE*>(ctx);
  const std::size_t n = m->left < size ? m->left : size;
  std::memcpy(buf, m->next, n);
  m->next += n;
  m->left -= n;
  return static_cast<long>(n);
}

int memory_write(void* ctx, const unsigned char* buf, std::size_t len) {
  auto* m = static_cast<MEMORY_SOURCE*>(ctx);
  m->out->insert(m->out->end(), buf, buf + len);
  return 0;
}

}  // namespace

std::int64_t codec_deflate_stream(int level, codec_read_fn read, void* read_ctx,
                                  codec_write_fn write, void* write_ctx) noexcept {
  static char outbuf[128 * 1024];
  deflate_run = {read, read_ctx, write, write_ctx, false};
  std::uint16_t attributes = ENCODER_TYPE_UNKNOWN;
  std::uint16_t method = ZIP_METHOD_DEFLATED;
  std::uint16_t flags = 0;
  set_read_buf(run_read);
  set_whole_entry_store(false);
  bi_init(outbuf, sizeof outbuf, run_flush);
  ct_init(&attributes, &method);
  std::int64_t n = -1;
  if (lm_init(level, &flags) == 0) n = deflate_kavri();
  set_whole_entry_store(true);
  const bool failed = deflate_run.failed;
  deflate_run = {};
  return failed ? -1 : n;
}

int codec_deflate_memory(const unsigned char* data, std::size_t len, int level,
                         std::vector<unsigned char>* out) noexcept {
  MEMORY_SOURCE m{data, len, out};
  return codec_deflate_stream(level, memory_read, &m, memory_write, &m) < 0 ? -1 : 0;
}
