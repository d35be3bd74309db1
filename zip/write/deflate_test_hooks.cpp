// zip/write/deflate_test_hooks.cpp - the compressor run over the plain
// search, for the tests that check the accelerated one against it.
#include "zip/write/deflate_test_hooks.h"

#include "zip/write/deflate_state.h"

int deflate_memory_plain_search(const unsigned char* data, std::size_t len, int level,
                                bool allow_whole_store, std::vector<unsigned char>* out,
                                DEFLATE_MEMORY_RESULT* result) noexcept {
  return deflate_memory_with(deflate_lazy<true>, data, len, level, allow_whole_store, out, result);
}
