// zip/extract/huft.cpp - builds multi-level Huffman decoding tables.
//
// Codes are canonical: shorter codes come first, codes of one length are
// in symbol order. Deflate and Implode send codes low bit first, so the
// tables are indexed by the bit-reversed code. Symbols are sorted by
// length and the reversed code is counted up with a reversed increment;
// each entry of a table is replicated over every index whose low bits
// equal the code.
//
// Layout: one heap block. Its first 2^m entries are the first-level table;
// a code longer than m bits goes through a sub-table appended to the block,
// sized so that it holds every code sharing its first m bits. A first-level
// entry points at its sub-table by index, so the block may grow (realloc)
// while it is built, and one free releases the whole tree. Entries no code
// reaches (an incomplete code) are marked as undefined codes.
#include "zip/extract/huft.h"

#include <cstdlib>

namespace {

// Sub-table positions are stored in 16 bits.
constexpr std::size_t HUFT_MAX_ENTRIES = 65536;

struct TABLE_BLOCK {
  HUFT* p = nullptr;
  std::size_t cap = 0;

  // Makes room for entries [0, end); new entries are undefined codes.
  bool reserve(std::size_t used, std::size_t end) noexcept {
    if (end > HUFT_MAX_ENTRIES) return false;
    if (end > cap) {
      std::size_t ncap = cap == 0 ? end : cap * 2;
      if (ncap < end) ncap = end;
      void* q = std::realloc(p, ncap * sizeof(HUFT));
      if (q == nullptr) return false;
      p = static_cast<HUFT*>(q);
      cap = ncap;
    }
    for (std::size_t i = used; i < end; ++i)
      p[i] = HUFT{static_cast<std::uint8_t>(HUFT_OP_INVALID), 1, 0};
    return true;
  }
};

}  // namespace

int huft_build(const unsigned* b, unsigned n, unsigned s, const std::uint16_t* d,
               const std::uint8_t* e, HUFT** t, int* m) noexcept {
  *t = nullptr;
  if (n > HUFT_MAX_CODES) return HUFT_OVERSUBSCRIBED;

  unsigned count[HUFT_MAX_BITS + 1] = {};
  for (unsigned i = 0; i < n; ++i) {
    if (b[i] > HUFT_MAX_BITS) return HUFT_OVERSUBSCRIBED;
    ++count[b[i]];
  }
  if (count[0] == n) {
    *m = 0;
    return HUFT_COMPLETE;
  }

  unsigned min_len = 1;
  while (count[min_len] == 0) ++min_len;
  unsigned max_len = HUFT_MAX_BITS;
  while (count[max_len] == 0) --max_len;
  unsigned root = *m < 0 ? 0u : static_cast<unsigned>(*m);
  if (root < min_len) root = min_len;
  if (root > max_len) root = max_len;
  *m = static_cast<int>(root);

  // Kraft check: 'left' is the code space still free at each length.
  long left = 1;
  for (unsigned len = 1; len <= HUFT_MAX_BITS; ++len) {
    left <<= 1;
    left -= count[len];
    if (left < 0) return HUFT_OVERSUBSCRIBED;
  }
  const bool incomplete = left > 0 && max_len != 1;

  // Symbols sorted by length, then by value.
  unsigned offs[HUFT_MAX_BITS + 2];
  offs[1] = 0;
  for (unsigned len = 1; len <= HUFT_MAX_BITS; ++len) offs[len + 1] = offs[len] + count[len];
  unsigned sorted[HUFT_MAX_CODES];
  for (unsigned i = 0; i < n; ++i)
    if (b[i] != 0) sorted[offs[b[i]]++] = i;
  const unsigned used_codes = n - count[0];

  TABLE_BLOCK block;
  std::size_t used = std::size_t{1} << root;
  if (!block.reserve(0, used)) {
    std::free(block.p);
    return HUFT_NO_MEMORY;
  }

  unsigned huff = 0;       // current code, bit-reversed
  unsigned len = min_len;  // its length
  std::size_t next = 0;    // start of the current table
  unsigned curr = root;    // index bits of the current table
  unsigned drop = 0;       // bits the first level takes before it
  unsigned low = ~0u;      // first-level index of the current sub-table
  const unsigned mask = (1u << root) - 1;
  unsigned remaining[HUFT_MAX_BITS + 1];
  for (unsigned i = 0; i <= HUFT_MAX_BITS; ++i) remaining[i] = count[i];

  for (unsigned sym = 0;;) {
    const unsigned code = sorted[sym];
    HUFT here;
    here.b = static_cast<std::uint8_t>(len - drop);
    if (code < s) {
      here.e = static_cast<std::uint8_t>(code < 256 ? HUFT_OP_LITERAL : HUFT_OP_END);
      here.n = static_cast<std::uint16_t>(code);
    } else {
      here.e = e[code - s];
      here.n = d[code - s];
    }
    // Replicate over every index of the current table ending in the code.
    const unsigned incr = 1u << (len - drop);
    for (unsigned fill = (1u << curr); fill != 0;) {
      fill -= incr;
      block.p[next + (huff >> drop) + fill] = here;
    }
    // Next code: a reversed increment.
    unsigned bit = 1u << (len - 1);
    while (huff & bit) bit >>= 1;
    huff = bit != 0 ? (huff & (bit - 1)) + bit : 0;

    ++sym;
    if (--remaining[len] == 0) {
      if (sym == used_codes) break;
      len = b[sorted[sym]];
    }

    // A code longer than the first level whose first bits differ from the
    // current sub-table's starts a new sub-table.
    if (len > root && (huff & mask) != low) {
      if (drop == 0) drop = root;
      next = used;
      // Size: grow until the sub-tree under this prefix is full.
      curr = len - drop;
      long room = 1L << curr;
      while (curr + drop < max_len) {
        room -= remaining[curr + drop];
        if (room <= 0) break;
        ++curr;
        room <<= 1;
      }
      const std::size_t end = used + (std::size_t{1} << curr);
      if (!block.reserve(used, end)) {
        std::free(block.p);
        return HUFT_NO_MEMORY;
      }
      used = end;
      low = huff & mask;
      block.p[low] = HUFT{static_cast<std::uint8_t>(HUFT_OP_SUBTABLE + curr),
                          static_cast<std::uint8_t>(root), static_cast<std::uint16_t>(next)};
    }
  }

  *t = block.p;
  return incomplete ? HUFT_INCOMPLETE : HUFT_COMPLETE;
}

void huft_free(HUFT* t) noexcept { std::free(t); }
