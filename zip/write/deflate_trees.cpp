// zip/write/deflate_trees.cpp - the block coder: symbol buffers, Huffman
// trees with length limiting, block type choice and bit output.
//
// The match finder tallies literals and matches into the symbol buffers
// and counts their frequencies. When a block ends, the literal/length and
// distance trees are built from the counts, then the bit-length tree over
// their run-length coded code lengths. The block goes out stored, with the
// fixed codes or with dynamic codes, whichever is shortest; an entry of a
// single block that would not shrink is stored whole without a header.
//
// Bits are collected least significant first in a 64-bit accumulator and
// move to the caller's output buffer 32 at a time; the stream is the same
// as with a 16-bit buffer emptied every 16 bits.
#include <array>
#include <cstring>
#include <utility>

#include "lib/byte_order.h"
#include "zip/deflate_format.h"
#include "zip/write/deflate.h"
#include "zip/write/deflate_state.h"
#include "zip/write/encoder_constants.h"

namespace {

// ---------------------------------------------------------------------------
// Fixed tables
// ---------------------------------------------------------------------------

// The final-block bit and the block type.
constexpr unsigned BLOCK_HEADER_BITS = DEFLATE_BFINAL_BITS + DEFLATE_BTYPE_BITS;

constexpr unsigned bi_reverse(unsigned code, int len) {
  unsigned res = 0;
  do {
    res |= code & 1;
    code >>= 1;
    res <<= 1;
  } while (--len > 0);
  return res >> 1;
}

struct FIXED_TABLES {
  std::array<std::uint8_t, 256> length_code{};  // match length - 3 -> code
  std::array<std::uint8_t, 512> dist_code{};    // see d_code
  std::array<CT_DATA, DEFLATE_NUM_LITLEN_SYMS> static_ltree{};
  std::array<CT_DATA, DEFLATE_NUM_DIST_CODES> static_dtree{};
};

constexpr FIXED_TABLES make_fixed_tables() {
  FIXED_TABLES t{};
  unsigned length = 0;
  for (unsigned code = 0; code < DEFLATE_NUM_LENGTH_CODES - 1; ++code) {
    for (unsigned n = 0; n < (1u << DEFLATE_LENGTH_EXTRA[code]); ++n) {
      t.length_code[length++] = static_cast<std::uint8_t>(code);
    }
  }
  // Length 258 has a code of its own; it overwrites the last of code 27.
  t.length_code[length - 1] = DEFLATE_NUM_LENGTH_CODES - 1;

  unsigned dist = 0;
  unsigned code = 0;
  for (; code < 16; ++code) {
    for (unsigned n = 0; n < (1u << DEFLATE_DIST_EXTRA[code]); ++n) {
      t.dist_code[dist++] = static_cast<std::uint8_t>(code);
    }
  }
  dist >>= 7;  // from here on distances are counted in units of 128
  for (; code < DEFLATE_NUM_DIST_CODES; ++code) {
    for (unsigned n = 0; n < (1u << (DEFLATE_DIST_EXTRA[code] - 7)); ++n) {
      t.dist_code[256 + dist++] = static_cast<std::uint8_t>(code);
    }
  }

  int bl_count[DEFLATE_MAX_CODE_LEN + 1] = {};
  for (unsigned n = 0; n < DEFLATE_NUM_LITLEN_SYMS; ++n) {
    const unsigned len = deflate_fixed_litlen_len(static_cast<unsigned>(n));
    t.static_ltree[n].len = static_cast<std::uint16_t>(len);
    ++bl_count[len];
  }
  unsigned next_code[DEFLATE_MAX_CODE_LEN + 1] = {};
  unsigned c = 0;
  for (unsigned bits = 1; bits <= DEFLATE_MAX_CODE_LEN; ++bits) {
    c = (c + static_cast<unsigned>(bl_count[bits - 1])) << 1;
    next_code[bits] = c;
  }
  for (unsigned n = 0; n < DEFLATE_NUM_LITLEN_SYMS; ++n) {
    const int len = t.static_ltree[n].len;
    t.static_ltree[n].code = static_cast<std::uint16_t>(bi_reverse(next_code[len]++, len));
  }
  for (unsigned n = 0; n < DEFLATE_NUM_DIST_CODES; ++n) {
    t.static_dtree[n].len = DEFLATE_FIXED_DIST_LEN;
    t.static_dtree[n].code =
        static_cast<std::uint16_t>(bi_reverse(static_cast<unsigned>(n), DEFLATE_FIXED_DIST_LEN));
  }
  return t;
}

constexpr FIXED_TABLES fixed = make_fixed_tables();

/// Distance code of 'dist' (distance - 1).
inline unsigned d_code(unsigned dist) {
  return dist < 256 ? fixed.dist_code[dist] : fixed.dist_code[256 + (dist >> 7)];
}

// ---------------------------------------------------------------------------
// Bit output
// ---------------------------------------------------------------------------

inline void put_byte(DEFLATE_STATE& s, unsigned b) {
  if (s.out_offset >= s.outbuf_size) deflate_flush_output();
  s.file_outbuf[s.out_offset++] = static_cast<char>(b);
}

inline void put_short(DEFLATE_STATE& s, unsigned w) {
  put_byte(s, w & 0xFF);
  put_byte(s, (w >> 8) & 0xFF);
}

inline void send_bits(DEFLATE_STATE& s, unsigned value, unsigned length) {
  s.bi_buf |= static_cast<std::uint64_t>(value) << s.bi_valid;
  s.bi_valid += length;
  if (s.bi_valid >= 32) {
    if (s.out_offset + 4 > s.outbuf_size) deflate_flush_output();
    store_le32(s.file_outbuf + s.out_offset, static_cast<std::uint32_t>(s.bi_buf));
    s.out_offset += 4;
    s.bi_buf >>= 32;
    s.bi_valid -= 32;
  }
}

inline void send_code(DEFLATE_STATE& s, unsigned c, const CT_DATA* tree) {
  send_bits(s, tree[c].code, tree[c].len);
}

/// Writes out the pending bits, padding the last byte with zeros.
void bi_windup(DEFLATE_STATE& s) {
  while (s.bi_valid > 0) {
    put_byte(s, static_cast<unsigned>(s.bi_buf & 0xFF));
    s.bi_buf >>= 8;
    s.bi_valid = s.bi_valid > 8 ? s.bi_valid - 8 : 0;
  }
  s.bi_buf = 0;
}

/// Writes 'len' bytes of the window at 'buf' after aligning to a byte,
/// preceded by LEN and its complement when 'header' is set. The bytes go
/// straight to the sink, not through the output buffer.
void copy_block(DEFLATE_STATE& s, const std::uint8_t* buf, unsigned len, bool header) {
  bi_windup(s);
  if (header) {
    put_short(s, len);
    put_short(s, ~len & DEFLATE_MAX_STORED_LEN);
  }
  deflate_flush_output();
  if (len > 0 && s.flush_outbuf_fn != nullptr) {
    s.flush_outbuf_fn(reinterpret_cast<const char*>(buf), len);
  }
  s.bytes_out += len;
}

// ---------------------------------------------------------------------------
// Block state
// ---------------------------------------------------------------------------

void init_block(DEFLATE_STATE& s) {
  for (unsigned n = 0; n < DEFLATE_NUM_LITLEN_CODES; ++n) s.dyn_ltree[n].freq = 0;
  for (unsigned n = 0; n < DEFLATE_NUM_DIST_CODES; ++n) s.dyn_dtree[n].freq = 0;
  for (unsigned n = 0; n < DEFLATE_NUM_CODELEN_CODES; ++n) s.bl_tree[n].freq = 0;
  s.dyn_ltree[DEFLATE_END_OF_BLOCK].freq = 1;
  s.opt_len = 0;
  s.static_len = 0;
  s.last_lit = 0;
  s.last_dist = 0;
  s.last_flags = 0;
  s.flags = 0;
  s.flag_bit = 1;
}

/// Decides text or binary from the literals of the first block: a control
/// byte other than tab, line feed, vertical tab, form feed, carriage
/// return, backspace, bell, escape and substitute makes it binary.
void set_file_type(DEFLATE_STATE& s) {
  // Bits 0-6, 14-25 and 28-31: bytes that never occur in text.
  constexpr std::uint32_t black_mask = 0xF3FFC07Fu;
  std::uint16_t type = ZIP_INTERNAL_BINARY;
  bool black = false;
  for (int n = 0; n <= 31; ++n) {
    if (((black_mask >> n) & 1u) != 0 && s.dyn_ltree[n].freq != 0) {
      black = true;
      break;
    }
  }
  if (!black) {
    constexpr int tab = 9, line_feed = 10, carriage_return = 13;
    if (s.dyn_ltree[tab].freq != 0 || s.dyn_ltree[line_feed].freq != 0 ||
        s.dyn_ltree[carriage_return].freq != 0) {
      type = ZIP_INTERNAL_TEXT;
    } else {
      for (unsigned n = 32; n < DEFLATE_NUM_LITERALS; ++n) {
        if (s.dyn_ltree[n].freq != 0) {
          type = ZIP_INTERNAL_TEXT;
          break;
        }
      }
    }
  }
  *s.file_type = type;
}

// ---------------------------------------------------------------------------
// Tree building
// ---------------------------------------------------------------------------

constexpr int SMALLEST = 1;  // heap index of the least frequent node

/// A node's place in the heap order: its frequency, then its depth. The
/// node of the smaller key comes first; between equal keys the order is
/// that of the heap's own moves.
inline std::uint32_t heap_key(const CT_DATA* tree, const DEFLATE_STATE& s, int n) {
  return (std::uint32_t{tree[n].freq} << 8) | s.depth[n];
}

/// Restores the heap property from node 'k' down; 'key' holds each node's
/// heap_key.
void pqdownheap(DEFLATE_STATE& s, const std::uint32_t* key, int k) {
  const int v = s.heap[k];
  const std::uint32_t kv = key[v];
  int j = k << 1;
  while (j <= s.heap_len) {
    if (j < s.heap_len && key[s.heap[j + 1]] <= key[s.heap[j]]) ++j;
    if (kv <= key[s.heap[j]]) break;
    s.heap[k] = s.heap[j];
    k = j;
    j <<= 1;
  }
  s.heap[k] = v;
}

/// Gives every node its bit length from its depth, capped at the tree's
/// maximum, adds the block's cost to opt_len and static_len, and repairs
/// the length counts when capping made the code over-full.
void gen_bitlen(DEFLATE_STATE& s, const TREE_DESC& desc) {
  CT_DATA* tree = desc.dyn_tree;
  const int max_code = desc.max_code;
  const int max_length = desc.max_length;
  int overflow = 0;  // nodes below the maximum depth

  for (unsigned bits = 0; bits <= DEFLATE_MAX_CODE_LEN; ++bits) s.bl_count[bits] = 0;

  // The heap's upper part holds the nodes in decreasing frequency, root
  // first, so every parent gets its length before its children.
  tree[s.heap[s.heap_max]].len = 0;
  int h = s.heap_max + 1;
  for (; h < ENCODER_HEAP_SIZE; ++h) {
    const int n = s.heap[h];
    int bits = tree[tree[n].dad].len + 1;
    if (bits > max_length) {
      bits = max_length;
      ++overflow;
    }
    tree[n].len = static_cast<std::uint16_t>(bits);
    if (n > max_code) continue;  // not a leaf

    ++s.bl_count[bits];
    int xbits = 0;
    if (desc.extra_bits != nullptr && n >= desc.extra_base)
      xbits = desc.extra_bits[n - desc.extra_base];
    const std::int64_t f = tree[n].freq;
    s.opt_len += f * (bits + xbits);
    if (desc.static_tree != nullptr) s.static_len += f * (desc.static_tree[n].len + xbits);
  }
  if (overflow == 0) return;

  // Each step moves one leaf from the deepest level below the maximum one
  // level down, with a capped leaf as its new sibling.
  do {
    int bits = max_length - 1;
    while (s.bl_count[bits] == 0) --bits;
    --s.bl_count[bits];
    s.bl_count[bits + 1] += 2;
    --s.bl_count[max_length];
    overflow -= 2;
  } while (overflow > 0);

  // Hand the lengths out again, longest first, to the leaves in increasing
  // order of frequency (the order in which they left the heap).
  for (int bits = max_length; bits != 0; --bits) {
    int n = s.bl_count[bits];
    while (n != 0) {
      const int m = s.heap[--h];
      if (m > max_code) continue;
      if (tree[m].len != bits) {
        s.opt_len += (static_cast<std::int64_t>(bits) - tree[m].len) * tree[m].freq;
        tree[m].len = static_cast<std::uint16_t>(bits);
      }
      --n;
    }
  }
}

/// Assigns canonical codes, bit-reversed, from the lengths and bl_count.
void gen_codes(DEFLATE_STATE& s, CT_DATA* tree, int max_code) {
  unsigned next_code[DEFLATE_MAX_CODE_LEN + 1];
  unsigned code = 0;
  for (unsigned bits = 1; bits <= DEFLATE_MAX_CODE_LEN; ++bits) {
    code = (code + static_cast<unsigned>(s.bl_count[bits - 1])) << 1;
    next_code[bits] = code;
  }
  for (int n = 0; n <= max_code; ++n) {
    const int len = tree[n].len;
    if (len == 0) continue;
    tree[n].code = static_cast<std::uint16_t>(bi_reverse(next_code[len]++, len));
  }
}

/// Builds the Huffman tree of 'desc' from its frequencies and sets the
/// code lengths and codes; desc.max_code becomes the largest coded symbol.
void build_tree(DEFLATE_STATE& s, TREE_DESC& desc) {
  CT_DATA* tree = desc.dyn_tree;
  const int elems = desc.elems;
  int max_code = -1;
  int node = elems;  // next internal node

  s.heap_len = 0;
  s.heap_max = ENCODER_HEAP_SIZE;
  for (int n = 0; n < elems; ++n) {
    if (tree[n].freq != 0) {
      s.heap[++s.heap_len] = max_code = n;
      s.depth[n] = 0;
    } else {
      tree[n].len = 0;
    }
  }

  // The format needs at least two codes of non-zero length.
  while (s.heap_len < 2) {
    const int added = s.heap[++s.heap_len] = (max_code < 2 ? ++max_code : 0);
    tree[added].freq = 1;
    s.depth[added] = 0;
    --s.opt_len;
    if (desc.static_tree != nullptr) s.static_len -= desc.static_tree[added].len;
  }
  desc.max_code = max_code;

  std::uint32_t key[ENCODER_HEAP_SIZE];
  for (int i = 1; i <= s.heap_len; ++i) key[s.heap[i]] = heap_key(tree, s, s.heap[i]);
  for (int n = s.heap_len / 2; n >= 1; --n) pqdownheap(s, key, n);

  // Combine the two least frequent nodes until one is left; the removed
  // nodes are kept at the top of the heap array in decreasing frequency.
  do {
    const int n = s.heap[SMALLEST];
    s.heap[SMALLEST] = s.heap[s.heap_len--];
    pqdownheap(s, key, SMALLEST);
    const int m = s.heap[SMALLEST];

    s.heap[--s.heap_max] = n;
    s.heap[--s.heap_max] = m;
    tree[node].freq = static_cast<std::uint16_t>(tree[n].freq + tree[m].freq);
    s.depth[node] =
        static_cast<std::uint8_t>((s.depth[n] >= s.depth[m] ? s.depth[n] : s.depth[m]) + 1);
    tree[n].dad = tree[m].dad = static_cast<std::uint16_t>(node);
    key[node] = heap_key(tree, s, node);
    s.heap[SMALLEST] = node++;
    pqdownheap(s, key, SMALLEST);
  } while (s.heap_len >= 2);
  s.heap[--s.heap_max] = s.heap[SMALLEST];

  gen_bitlen(s, desc);
  gen_codes(s, tree, max_code);
}

// ---------------------------------------------------------------------------
// Run-length coding of code lengths
// ---------------------------------------------------------------------------

/// Walks the code lengths of 'tree' (symbols 0..max_code) in runs. With
/// 'send' false it counts the bit-length codes into bl_tree, else it sends
/// them.
void walk_tree(DEFLATE_STATE& s, const CT_DATA* tree, int max_code, bool send) {
  int prevlen = -1;
  int nextlen = tree[0].len;
  int count = 0;
  int max_count = 7;
  int min_count = 4;
  if (nextlen == 0) {
    max_count = 138;
    min_count = 3;
  }
  for (int n = 0; n <= max_code; ++n) {
    const int curlen = nextlen;
    nextlen = n + 1 <= max_code ? tree[n + 1].len : -1;
    if (++count < max_count && curlen == nextlen) continue;

    if (count < min_count) {
      if (send) {
        do send_code(s, static_cast<unsigned>(curlen), s.bl_tree);
        while (--count != 0);
      } else {
        s.bl_tree[curlen].freq = static_cast<std::uint16_t>(s.bl_tree[curlen].freq + count);
      }
    } else if (curlen != 0) {
      if (curlen != prevlen) {
        if (send) {
          send_code(s, static_cast<unsigned>(curlen), s.bl_tree);
        } else {
          ++s.bl_tree[curlen].freq;
        }
        --count;
      }
      if (send) {
        send_code(s, DEFLATE_REP_3_6, s.bl_tree);
        send_bits(s, static_cast<unsigned>(count) - DEFLATE_REP_3_6_BASE,
                  DEFLATE_CODELEN_EXTRA[DEFLATE_REP_3_6]);
      } else {
        ++s.bl_tree[DEFLATE_REP_3_6].freq;
      }
    } else if (count <= 10) {
      if (send) {
        send_code(s, DEFLATE_REPZ_3_10, s.bl_tree);
        send_bits(s, static_cast<unsigned>(count) - DEFLATE_REPZ_3_10_BASE,
                  DEFLATE_CODELEN_EXTRA[DEFLATE_REPZ_3_10]);
      } else {
        ++s.bl_tree[DEFLATE_REPZ_3_10].freq;
      }
    } else {
      if (send) {
        send_code(s, DEFLATE_REPZ_11_138, s.bl_tree);
        send_bits(s, static_cast<unsigned>(count) - DEFLATE_REPZ_11_138_BASE,
                  DEFLATE_CODELEN_EXTRA[DEFLATE_REPZ_11_138]);
      } else {
        ++s.bl_tree[DEFLATE_REPZ_11_138].freq;
      }
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      max_count = 138;
      min_count = 3;
    } else if (curlen == nextlen) {
      max_count = 6;
      min_count = 3;
    } else {
      max_count = 7;
      min_count = 4;
    }
  }
}

/// Builds the bit-length tree and returns the index, in the sending order,
/// of the last code length code sent (at least 3).
int build_bl_tree(DEFLATE_STATE& s) {
  walk_tree(s, s.dyn_ltree, s.l_desc.max_code, false);
  walk_tree(s, s.dyn_dtree, s.d_desc.max_code, false);
  build_tree(s, s.bl_desc);
  int max_blindex = DEFLATE_NUM_CODELEN_CODES - 1;
  for (; max_blindex >= 3; --max_blindex) {
    if (s.bl_tree[DEFLATE_CODELEN_ORDER[max_blindex]].len != 0) break;
  }
  // 3 bits per code length code, and the 5 + 5 + 4 bits of the counts.
  s.opt_len += DEFLATE_CODELEN_LEN_BITS * (max_blindex + 1) + DEFLATE_HLIT_BITS +
               DEFLATE_HDIST_BITS + DEFLATE_HCLEN_BITS;
  return max_blindex;
}

void send_all_trees(DEFLATE_STATE& s, int lcodes, int dcodes, int blcodes) {
  send_bits(s, static_cast<unsigned>(lcodes) - DEFLATE_MIN_LITLEN_COUNT, DEFLATE_HLIT_BITS);
  send_bits(s, static_cast<unsigned>(dcodes) - DEFLATE_MIN_DIST_COUNT, DEFLATE_HDIST_BITS);
  send_bits(s, static_cast<unsigned>(blcodes) - DEFLATE_MIN_CODELEN_COUNT, DEFLATE_HCLEN_BITS);
  for (int rank = 0; rank < blcodes; ++rank)
    send_bits(s, s.bl_tree[DEFLATE_CODELEN_ORDER[rank]].len, DEFLATE_CODELEN_LEN_BITS);
  walk_tree(s, s.dyn_ltree, lcodes - 1, true);
  walk_tree(s, s.dyn_dtree, dcodes - 1, true);
}

/// Sends the block's symbols with the given trees, then end-of-block.
void compress_block(DEFLATE_STATE& s, const CT_DATA* ltree, const CT_DATA* dtree) {
  // Each match length's code with its extra bits, and each distance
  // code's, as one value and bit count: a match goes out in one step.
  std::uint32_t length_bits[DEFLATE_MAX_MATCH - DEFLATE_MIN_MATCH + 1];
  std::uint8_t length_len[DEFLATE_MAX_MATCH - DEFLATE_MIN_MATCH + 1];
  for (unsigned lc = 0; lc <= DEFLATE_MAX_MATCH - DEFLATE_MIN_MATCH; ++lc) {
    const unsigned code = fixed.length_code[lc];
    const CT_DATA& c = ltree[code + DEFLATE_NUM_LITERALS + 1];
    length_bits[lc] = c.code | ((lc - (DEFLATE_LENGTH_BASE[code] - DEFLATE_MIN_MATCH)) << c.len);
    length_len[lc] = static_cast<std::uint8_t>(c.len + DEFLATE_LENGTH_EXTRA[code]);
  }
  // The bits gathered in a register, written eight bytes at a time and
  // moved on by the whole bytes among them, so that fewer than 8 bits stay
  // after each symbol and the next one (at most 48 bits) always fits.
  std::uint64_t bits = s.bi_buf;
  unsigned count = s.bi_valid;
  char* out = s.file_outbuf + s.out_offset;
  auto drain = [&] {
    // The whole bytes among the bits left by send_bits go out first.
    while (count >= 8) {
      *out++ = static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  const auto room = [&] {
    if (s.file_outbuf + s.outbuf_size - out < static_cast<long>(sizeof(std::uint64_t))) {
      s.out_offset = static_cast<unsigned>(out - s.file_outbuf);
      deflate_flush_output();
      out = s.file_outbuf;
    }
  };
  room();
  drain();
  unsigned dx = 0;
  unsigned flag = 0;
  for (unsigned lx = 0; lx < s.last_lit; ++lx) {
    if ((lx & 7) == 0) flag = s.flag_buf[lx >> 3];
    const unsigned lc = s.l_buf[lx];
    if ((flag & 1) == 0) {
      bits |= std::uint64_t{ltree[lc].code} << count;
      count += ltree[lc].len;
    } else {
      bits |= std::uint64_t{length_bits[lc]} << count;
      count += length_len[lc];
      const unsigned dist = s.d_buf[dx++];
      const unsigned code = d_code(dist);
      const std::uint64_t d =
          dtree[code].code |
          (std::uint64_t{dist - (DEFLATE_DIST_BASE[code] - 1u)} << dtree[code].len);
      bits |= d << count;
      count += dtree[code].len + DEFLATE_DIST_EXTRA[code];
    }
    flag >>= 1;
    room();
    store_le64(out, bits);
    out += count >> 3;
    bits >>= count & ~7u;
    count &= 7;
  }
  s.out_offset = static_cast<unsigned>(out - s.file_outbuf);
  s.bi_buf = bits;
  s.bi_valid = count;
  send_code(s, DEFLATE_END_OF_BLOCK, ltree);
}

// ---------------------------------------------------------------------------
// Blocks that are surely stored
// ---------------------------------------------------------------------------

/// Sorts the 'n' frequencies at 'f' (at most ENCODER_HEAP_SIZE, each
/// below 65536, as the trees count them) into increasing order: two passes
/// of a counting sort, one per byte, which for a few hundred values take
/// a fraction of a comparison sort's time.
void sort_frequencies(std::uint32_t* f, int n) {
  std::uint32_t other[ENCODER_HEAP_SIZE];
  std::uint32_t* from = f;
  std::uint32_t* to = other;
  for (unsigned shift = 0; shift < 16; shift += 8) {
    unsigned start[257] = {};
    for (int i = 0; i < n; ++i) ++start[((from[i] >> shift) & 0xFF) + 1];
    for (unsigned b = 1; b <= 256; ++b) start[b] += start[b - 1];
    for (int i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // After the two passes the sorted values are back in 'f'.
}

/// The cost in bits of the best prefix code for the 'n' frequencies at 'f'
/// (sorted here), with no limit on the code lengths: the sum of the weights
/// of the inner nodes of a Huffman tree, built with two queues. A code
/// that must keep its lengths to 15 costs at least as much. One frequency
/// alone costs one bit per occurrence, as build_tree codes it.
std::uint64_t best_code_cost(std::uint32_t* f, int n) {
  if (n == 0) return 0;
  if (n == 1) return f[0];
  sort_frequencies(f, n);
  std::uint64_t inner[ENCODER_HEAP_SIZE];
  int leaf = 0, first = 0, last = 0;
  std::uint64_t cost = 0;
  auto take = [&]() -> std::uint64_t {
    if (leaf < n && (first == last || f[leaf] <= inner[first])) return f[leaf++];
    return inner[first++];
  };
  for (int k = 1; k < n; ++k) {
    const std::uint64_t w = take() + take();
    inner[last++] = w;
    cost += w;
  }
  return cost;
}

/// Whether the block of 'stored_len' bytes goes out stored whatever its
/// trees come to: its cost with the fixed codes (exact) and a lower bound
/// of its cost with dynamic codes (the best unlimited codes of the two
/// trees with the extra bits, and the smallest header that describes them)
/// both reach the stored block's length with its 4 length bytes. Such a
/// block, the rule on data that does not compress, is then sent without
/// building the trees that could not change the choice.
bool surely_stored(const DEFLATE_STATE& s, std::uint64_t stored_len) {
  std::uint32_t f[DEFLATE_NUM_LITLEN_CODES];
  std::uint64_t static_bits = 0;
  std::uint64_t extra_bits = 0;
  int n = 0;
  for (unsigned c = 0; c < DEFLATE_NUM_LITLEN_CODES; ++c) {
    const std::uint32_t freq = s.dyn_ltree[c].freq;
    if (freq == 0) continue;
    f[n++] = freq;
    const unsigned xbits =
        c > DEFLATE_NUM_LITERALS ? DEFLATE_LENGTH_EXTRA[c - DEFLATE_NUM_LITERALS - 1] : 0;
    static_bits += std::uint64_t{freq} * (fixed.static_ltree[c].len + xbits);
    extra_bits += std::uint64_t{freq} * xbits;
  }
  std::uint64_t dynamic_bits = best_code_cost(f, n);
  n = 0;
  for (unsigned c = 0; c < DEFLATE_NUM_DIST_CODES; ++c) {
    const std::uint32_t freq = s.dyn_dtree[c].freq;
    if (freq == 0) continue;
    f[n++] = freq;
    static_bits += std::uint64_t{freq} * (DEFLATE_FIXED_DIST_LEN + DEFLATE_DIST_EXTRA[c]);
    extra_bits += std::uint64_t{freq} * DEFLATE_DIST_EXTRA[c];
  }
  dynamic_bits += best_code_cost(f, n) + extra_bits;
  // The three counts and at least four code length codes of 3 bits.
  dynamic_bits += DEFLATE_HLIT_BITS + DEFLATE_HDIST_BITS + DEFLATE_HCLEN_BITS +
                  DEFLATE_CODELEN_LEN_BITS * DEFLATE_MIN_CODELEN_COUNT;
  const std::uint64_t need = stored_len + 4;
  return ((static_bits + BLOCK_HEADER_BITS + 7) >> 3) >= need &&
         ((dynamic_bits + BLOCK_HEADER_BITS + 7) >> 3) >= need;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

void deflate_flush_output() noexcept {
  DEFLATE_STATE& s = deflate_state();
  if (s.out_offset == 0) return;
  if (s.flush_outbuf_fn != nullptr) s.flush_outbuf_fn(s.file_outbuf, s.out_offset);
  s.bytes_out += s.out_offset;
  s.out_offset = 0;
}

std::uint64_t deflate_emitted_bits() noexcept {
  const DEFLATE_STATE& s = deflate_state();
  return (s.bytes_out + s.out_offset) * 8 + s.bi_valid;
}

void bi_init(char* buffer, unsigned size, deflate_flush_fn flush) noexcept {
  DEFLATE_STATE& s = deflate_state();
  // Bits move out up to eight bytes at a time (compress_block): a buffer
  // of fewer than ENCODER_MIN_OUTBUF_SIZE bytes (or none) is replaced by
  // one of our own, which goes to the same sink.
  thread_local char fallback[ENCODER_OUTBUF_SIZE];
  const bool usable = buffer != nullptr && size >= ENCODER_MIN_OUTBUF_SIZE;
  s.file_outbuf = usable ? buffer : fallback;
  s.outbuf_size = usable ? size : static_cast<unsigned>(sizeof fallback);
  s.out_offset = 0;
  s.flush_outbuf_fn = flush;
  s.bi_buf = 0;
  s.bi_valid = 0;
  s.bytes_out = 0;
}

void ct_init(std::uint16_t* attributes, std::uint16_t* method) noexcept {
  DEFLATE_STATE& s = deflate_state();
  s.file_type = attributes;
  s.file_method = method;
  s.l_desc = {s.dyn_ltree,
              fixed.static_ltree.data(),
              DEFLATE_LENGTH_EXTRA,
              DEFLATE_NUM_LITERALS + 1,
              DEFLATE_NUM_LITLEN_CODES,
              DEFLATE_MAX_CODE_LEN,
              0};
  s.d_desc = {s.dyn_dtree,
              fixed.static_dtree.data(),
              DEFLATE_DIST_EXTRA,
              0,
              DEFLATE_NUM_DIST_CODES,
              DEFLATE_MAX_CODE_LEN,
              0};
  s.bl_desc = {s.bl_tree,
               nullptr,
               DEFLATE_CODELEN_EXTRA,
               0,
               DEFLATE_NUM_CODELEN_CODES,
               DEFLATE_MAX_CODELEN_CODE_LEN,
               0};
  // Every entry's last block leaves the block state reset; starting it
  // again here also covers an entry that was abandoned half-way.
  init_block(s);
}

bool ct_tally(unsigned dist, unsigned lc) noexcept {
  DEFLATE_STATE& s = deflate_state();
  const bool is_match = dist != 0;
  s.l_buf[s.last_lit++] = static_cast<std::uint8_t>(lc);
  if (!is_match) {
    ++s.dyn_ltree[lc].freq;
  } else {
    --dist;
    ++s.dyn_ltree[fixed.length_code[lc] + DEFLATE_NUM_LITERALS + 1].freq;
    ++s.dyn_dtree[d_code(dist)].freq;
    s.d_buf[s.last_dist++] = static_cast<std::uint16_t>(dist);
    s.flags |= s.flag_bit;
  }
  s.flag_bit <<= 1;
  if ((s.last_lit & 7) == 0) {
    s.flag_buf[s.last_flags++] = static_cast<std::uint8_t>(s.flags);
    s.flags = 0;
    s.flag_bit = 1;
  }

  if (s.level > 2 && (s.last_lit & 0xFFF) == 0) {
    // Estimate the block's coded size: 8 bits per symbol plus the distance
    // codes with their extra bits. End the block early when it holds few
    // matches and already halves its input.
    std::uint64_t out_length = static_cast<std::uint64_t>(s.last_lit) * 8;
    for (unsigned dcode = 0; dcode < DEFLATE_NUM_DIST_CODES; ++dcode) {
      out_length += static_cast<std::uint64_t>(s.dyn_dtree[dcode].freq) *
                    (DEFLATE_FIXED_DIST_LEN + DEFLATE_DIST_EXTRA[dcode]);
    }
    out_length >>= 3;
    // Input bytes the block covers, counted up to strstart as it stands
    // now: the match finder tallies a symbol before moving past it (a
    // literal is the byte before strstart, a match starts there), so the
    // rest of a match just tallied is not yet counted.
    const std::uint64_t in_length =
        static_cast<std::uint64_t>(static_cast<long>(s.strstart) - s.block_start);
    if (s.last_dist < s.last_lit / 2 && out_length < in_length / 2) return true;
  }
  return s.last_lit == ENCODER_LIT_BUFSIZE - 1 || s.last_dist == ENCODER_DIST_BUFSIZE;
}

bool flush_block(const std::uint8_t* buf, std::uint64_t stored_len, bool eof) noexcept {
  DEFLATE_STATE& s = deflate_state();
  s.flag_buf[s.last_flags] = static_cast<std::uint8_t>(s.flags);  // the last incomplete group

  if (*s.file_type == ENCODER_TYPE_UNKNOWN) set_file_type(s);
  const unsigned last = eof ? 1u : 0u;

  if (buf != nullptr && stored_len <= DEFLATE_MAX_STORED_LEN && surely_stored(s, stored_len)) {
    // The stored choices below, which the trees could not have changed.
    if (eof && deflate_emitted_bits() == 0 && s.whole_entry_store) {
      copy_block(s, buf, static_cast<unsigned>(stored_len), false);
      *s.file_method = ZIP_METHOD_STORED;
    } else {
      send_bits(s, (DEFLATE_BLOCK_STORED << DEFLATE_BFINAL_BITS) + last, BLOCK_HEADER_BITS);
      copy_block(s, buf, static_cast<unsigned>(stored_len), true);
    }
    init_block(s);
    if (eof) bi_windup(s);
    return true;
  }

  build_tree(s, s.l_desc);
  build_tree(s, s.d_desc);
  const int max_blindex = build_bl_tree(s);

  const std::uint64_t opt_lenb = static_cast<std::uint64_t>(s.opt_len + BLOCK_HEADER_BITS + 7) >> 3;
  const std::uint64_t static_lenb =
      static_cast<std::uint64_t>(s.static_len + BLOCK_HEADER_BITS + 7) >> 3;
  const std::uint64_t best = static_lenb <= opt_lenb ? static_lenb : opt_lenb;

  if (stored_len <= best && eof && deflate_emitted_bits() == 0 && s.whole_entry_store) {
    // The entry does not shrink: store it whole, without a block header.
    if (buf == nullptr) {
      s.error_text = "block vanished";
      return false;
    }
    copy_block(s, buf, static_cast<unsigned>(stored_len), false);
    *s.file_method = ZIP_METHOD_STORED;
  } else if (stored_len + 4 <= best && buf != nullptr && stored_len <= DEFLATE_MAX_STORED_LEN) {
    // A stored block; its length must fit the 16-bit LEN field.
    send_bits(s, (DEFLATE_BLOCK_STORED << DEFLATE_BFINAL_BITS) + last, BLOCK_HEADER_BITS);
    copy_block(s, buf, static_cast<unsigned>(stored_len), true);
  } else if (static_lenb == best) {
    send_bits(s, (DEFLATE_BLOCK_FIXED << DEFLATE_BFINAL_BITS) + last, BLOCK_HEADER_BITS);
    compress_block(s, fixed.static_ltree.data(), fixed.static_dtree.data());
  } else {
    send_bits(s, (DEFLATE_BLOCK_DYNAMIC << DEFLATE_BFINAL_BITS) + last, BLOCK_HEADER_BITS);
    send_all_trees(s, s.l_desc.max_code + 1, s.d_desc.max_code + 1, max_blindex + 1);
    compress_block(s, s.dyn_ltree, s.dyn_dtree);
  }
  init_block(s);
  if (eof) bi_windup(s);
  return true;
}
