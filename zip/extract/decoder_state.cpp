// zip/extract/decoder_state.cpp - the memory input of the decoders (tests,
// fuzz targets, benchmarks): the refill hook points the cursor straight into the caller's
// bytes, so a decoder reading past them is caught by the sanitizers.
#include "zip/extract/decoder_state.h"

#include <algorithm>
#include <climits>

namespace {

int memory_refill(void*, DECODER_STATE& st) noexcept {
  const std::size_t left = static_cast<std::size_t>(st.mem_end - st.mem_next);
  std::size_t n = std::min<std::size_t>(left, st.mem_chunk);
  n = std::min<std::size_t>(n, static_cast<std::size_t>(st.csize));
  st.inptr = st.mem_next;
  st.incnt = static_cast<int>(n);
  st.mem_next += n;
  st.csize -= static_cast<std::int64_t>(n);
  return st.incnt;
}

}  // namespace

void decoder_set_memory_input(DECODER_STATE& st, const unsigned char* data, std::size_t len,
                              std::size_t chunk) noexcept {
  // One piece may not exceed what 'incnt' can count.
  const std::size_t max_piece = INT_MAX / 2;
  if (chunk == 0 || chunk > max_piece) chunk = max_piece;
  const std::size_t first = std::min(len, chunk);
  st.inptr = data;
  st.incnt = static_cast<int>(first);
  st.mem_next = data + first;
  st.mem_end = data + len;
  st.mem_chunk = chunk;
  st.csize = static_cast<std::int64_t>(len - first);
  st.member_csize = static_cast<std::int64_t>(len);
  st.refill = memory_refill;
}
