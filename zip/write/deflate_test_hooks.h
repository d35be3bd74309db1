// zip/write/deflate_test_hooks.h - what the compressor's tests and fuzz
// targets need of its internals.
#pragma once

#include <cstddef>
#include <vector>

#include "zip/write/deflate.h"

/// deflate_memory with every match search walking the plain three-byte
/// hash chains, without skipping the candidates that cannot win. The
/// output must be the same bytes as deflate_memory's.
int deflate_memory_plain_search(const unsigned char* data, std::size_t len, int level,
                                bool allow_whole_store, std::vector<unsigned char>* out,
                                DEFLATE_MEMORY_RESULT* result) noexcept;
