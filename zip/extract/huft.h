// zip/extract/huft.h - multi-level Huffman decoding tables of Explode.
// (Inflate builds its own wider tables, in inflate.cpp.)
#pragma once

#include <cstdint>

#include "zip/extract/decoder_constants.h"

/// One table entry. 'e' is the operation: 0..30 a length or distance base
/// in 'n' with 'e' extra bits, 31 end of block, 32 a literal in 'n', above
/// 32 a sub-table of (e - 32) index bits starting at entry 'n' of the same
/// block, 99 an undefined code. 'b' is the number of bits the entry
/// consumes at its level (in a sub-table: bits beyond the first level).
struct HUFT {
  std::uint8_t e;
  std::uint8_t b;
  std::uint16_t n;
};
static_assert(sizeof(HUFT) == 4);

/// Builds the decoding table of the code whose 'n' lengths (0..16, 0 for
/// unused) are at 'b'. Codes below 's' stand for themselves (a literal, or
/// end of block from 256 on); codes from 's' on take base d[code - s] and
/// operation e[code - s]. '*m' holds the wanted first-level lookup bits and
/// is clamped to the shortest..longest length present. The table, one heap
/// block (first-level table first, sub-tables after it; unreached entries
/// are undefined codes), is stored in '*t' and released by huft_free.
/// Returns HUFT_COMPLETE (0); HUFT_INCOMPLETE (1) for an incomplete code
/// (the table is still built; a code whose longest length is 1 counts as
/// complete); HUFT_OVERSUBSCRIBED (2, no table); HUFT_NO_MEMORY (3, no
/// table). All-zero lengths give no table, '*m' 0 and result 0.
int huft_build(const unsigned* b, unsigned n, unsigned s, const std::uint16_t* d,
               const std::uint8_t* e, HUFT** t, int* m) noexcept;

/// Releases a table built by huft_build; null is ignored.
void huft_free(HUFT* t) noexcept;
