// zip/write/deflate_memory.cpp - runs the compressor on a memory buffer.
//
// Stands in for the archive writer: its reader serves the buffer in full
// pieces, its sink appends to a vector. The writer's reader and the
// whole-entry setting are restored afterwards.
#include <cstring>
#include <vector>

#include "zip/write/deflate.h"
#include "zip/write/deflate_state.h"

namespace {

// Feeds a caller's buffer through the thread's compressor state and collects the output. Neither
// callback takes a context argument, so memory_read and memory_flush find the buffer and the
// vector through the thread-local memory_run. deflate_memory_with installs both, then prepares the
// bit output, the trees and the match finder before it calls compress. deflate_memory is that run
// with deflate_kavri.
struct MEMORY_RUN {
  const unsigned char* next = nullptr;
  std::size_t left = 0;
  std::vector<unsigned char>* out = nullptr;
};

thread_local MEMORY_RUN memory_run;

int memory_read(char* buf, unsigned size) {
  // With 10 bytes left and a size of 4, successive calls return 4, 4, 2 and then 0.
  const std::size_t n = memory_run.left < size ? memory_run.left : size;
  // An empty input may come with a null pointer, which memcpy must not get even for zero bytes.
  if (n > 0) std::memcpy(buf, memory_run.next, n);
  memory_run.next += n;
  memory_run.left -= n;
  return static_cast<int>(n);
}

void memory_flush(const char* buf, std::size_t len) {
  memory_run.out->insert(memory_run.out->end(), buf, buf + len);
}

}  // namespace

int deflate_memory_with(deflate_compress_fn compress, const unsigned char* data, std::size_t len,
                        int level, bool allow_whole_store, std::vector<unsigned char>* out,
                        DEFLATE_MEMORY_RESULT* result) noexcept {
  DEFLATE_STATE& s = deflate_state();
  const deflate_read_fn saved_reader = s.read_buf;
  const bool saved_store = s.whole_entry_store;
  memory_run = {data, len, out};

  thread_local char outbuf[ENCODER_OUTBUF_SIZE];
  DEFLATE_MEMORY_RESULT r;
  r.method = ZIP_METHOD_DEFLATED;
  r.file_type = ENCODER_TYPE_UNKNOWN;
  set_read_buf(memory_read);
  set_whole_entry_store(allow_whole_store);
  bi_init(outbuf, sizeof outbuf, memory_flush);
  ct_init(&r.file_type, &r.method);
  int rc = lm_init(level, &r.flags);
  if (rc == 0) {
    r.compressed_len = compress();
    if (r.compressed_len < 0) rc = ENCODER_ERR_LOGIC;
  }
  // Reached after a refused level or a failed run too, since no path above returns early.
  s.read_buf = saved_reader;
  s.whole_entry_store = saved_store;
  memory_run = {};
  if (result != nullptr) *result = r;
  return rc;
}

int deflate_memory(const unsigned char* data, std::size_t len, int level, bool allow_whole_store,
                   std::vector<unsigned char>* out, DEFLATE_MEMORY_RESULT* result) noexcept {
  return deflate_memory_with(deflate_kavri, data, len, level, allow_whole_store, out, result);
}
