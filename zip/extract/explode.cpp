// zip/extract/explode.cpp - decodes imploded members.
//
// Implode is LZ77 over a 4 KiB or 8 KiB dictionary with up to three
// Shannon-Fano trees (literals, lengths, distances), each sent as runs of
// code lengths. The codes are canonical codes stored complemented, so the
// trees are built with huft_build and looked up with the complement of the
// input bits. The stream has no end marker: decoding stops when the
// member's uncompressed size has been produced, and the compressed size
// must then have been used up exactly.
//
// Matches go through the same circular 65536-byte window as Inflate. Until
// the window is flushed for the first time, a match part whose source lies
// before the start of the output produces zero bytes (the encoder's
// dictionary starts out as zeros).
#include "zip/extract/explode.h"

#include <cstring>

#include "zip/extract/bit_input.h"
#include "zip/extract/huft.h"
#include "zip/zip_format.h"

namespace {

constexpr unsigned TREE_CODES_LIT = 256;
constexpr unsigned TREE_CODES = 64;
constexpr int LIT_BITS = 9;
constexpr int LEN_BITS = 7;
constexpr int DIST_BITS_SMALL = 7;
constexpr int DIST_BITS_BIG = 8;
constexpr unsigned LONG_LENGTH_CODE = 63;
constexpr unsigned WMASK = DECODER_WSIZE - 1;

struct ExplodeTables {
  std::uint16_t len_base[TREE_CODES];
  std::uint8_t len_extra[TREE_CODES];
  std::uint16_t dist_base[TREE_CODES];
  std::uint8_t dist_extra[TREE_CODES];
};

struct EXPLODER {
  DECODER_STATE& st;
  BIT_INPUT in;
  unsigned char* const slide;
  std::size_t w = 0;
  bool fresh = true;  // the window has not been flushed yet
  HUFT* tb = nullptr;
  HUFT* tl = nullptr;
  HUFT* td = nullptr;

  explicit EXPLODER(DECODER_STATE& s) noexcept : st(s), in(s), slide(s.slide) {}
  ~EXPLODER() {
    huft_free(tb);
    huft_free(tl);
    huft_free(td);
  }

  int flush_window(std::size_t n) noexcept {
    in.store();
    return st.flush(st.hook_ctx, slide, n, false);
  }

  // Reads a tree description into 'lengths': a byte holding the number of
  // following bytes minus 1, then bytes of (codes - 1) << 4 | (length - 1).
  int get_tree(unsigned* lengths, unsigned n) noexcept {
    if (!in.need(8)) return DECODE_BAD_DATA;
    unsigned bytes = in.peek(8) + 1;
    in.dump(8);
    unsigned k = 0;
    while (bytes-- > 0) {
      if (!in.need(8)) return DECODE_BAD_DATA;
      const unsigned v = in.peek(8);
      in.dump(8);
      const unsigned len = (v & 0x0F) + 1;
      unsigned run = (v >> 4) + 1;
      if (k + run > n) return DECODE_BAD_TREE;
      while (run-- > 0) lengths[k++] = len;
    }
    return k != n ? DECODE_BAD_TREE : DECODE_OK;
  }

  int build_tree(unsigned n, unsigned s, const std::uint16_t* d, const std::uint8_t* e, HUFT** t,
                 int* bits) noexcept {
    unsigned lengths[TREE_CODES_LIT];
    int r = get_tree(lengths, n);
    if (r != 0) return r;
    r = huft_build(lengths, n, s, d, e, t, bits);
    if (r == HUFT_INCOMPLETE) return DECODE_BAD_DATA;
    return r;
  }

  // Decodes one complemented code of tree 't'; false on exhausted input
  // or an undefined code.
  bool decode(const HUFT* t, int bits, HUFT* out) noexcept {
    if (!in.need(bits)) return false;
    HUFT h = t[(~in.bits()) & ((std::uint64_t{1} << bits) - 1)];
    if (h.e > HUFT_OP_SUBTABLE && h.e != HUFT_OP_INVALID) {
      in.dump(h.b);
      const int sub = h.e - HUFT_OP_SUBTABLE;
      if (!in.need(sub)) return false;
      h = t[h.n + ((~in.bits()) & ((std::uint64_t{1} << sub) - 1))];
    }
    if (h.e == HUFT_OP_INVALID) return false;
    in.dump(h.b);
    *out = h;
    return true;
  }

  bool raw(int n, unsigned* v) noexcept {
    if (!in.need(n)) return false;
    *v = in.peek(n);
    in.dump(n);
    return true;
  }

  int put_byte(unsigned char c) noexcept {
    slide[w++] = c;
    if (w == DECODER_WSIZE) {
      const int r = flush_window(w);
      w = 0;
      fresh = false;
      return r;
    }
    return 0;
  }

  // Copies a match of 'len' bytes from 'dist' back through the window.
  int copy_match(std::size_t len, std::size_t dist) noexcept {
    std::size_t src = (w - dist) & WMASK;
    while (len > 0) {
      std::size_t n = DECODER_WSIZE - (src > w ? src : w);
      if (n > len) n = len;
      if (fresh && src >= w) {
        std::memset(slide + w, 0, n);  // before the start of the output
      } else if (src < w && w - src >= n) {
        std::memcpy(slide + w, slide + src, n);
      } else {
        for (std::size_t i = 0; i < n; ++i) slide[w + i] = slide[src + i];
      }
      w += n;
      src = (src + n) & WMASK;
      len -= n;
      if (w == DECODER_WSIZE) {
        const int r = flush_window(w);
        w = 0;
        fresh = false;
        if (r != 0) return r;
      }
    }
    return 0;
  }

  int run() noexcept {
    const bool big_dict = (st.gp_flags & ZIP_FLAG_IMPLODE_8K_DICT) != 0;
    const bool lit_tree = (st.gp_flags & ZIP_FLAG_IMPLODE_3_TREES) != 0;
    const int low_bits = big_dict ? 7 : 6;
    const unsigned min_match = lit_tree ? 3 : 2;
    int bb = LIT_BITS;
    int bl = LEN_BITS;
    int bd = st.csize + st.incnt > IMPLODE_BIG_MEMBER ? DIST_BITS_BIG : DIST_BITS_SMALL;

    ExplodeTables tabs;
    for (unsigned c = 0; c < TREE_CODES; ++c) {
      tabs.len_base[c] = static_cast<std::uint16_t>(min_match + c);
      tabs.len_extra[c] = c == LONG_LENGTH_CODE ? 8 : 0;
      tabs.dist_base[c] = static_cast<std::uint16_t>(1 + (c << low_bits));
      tabs.dist_extra[c] = 0;
    }

    in.load();
    in.reset_bits();
    w = 0;
    fresh = true;
    int r = 0;
    if (lit_tree) r = build_tree(TREE_CODES_LIT, TREE_CODES_LIT, nullptr, nullptr, &tb, &bb);
    if (r == 0) r = build_tree(TREE_CODES, 0, tabs.len_base, tabs.len_extra, &tl, &bl);
    if (r == 0) r = build_tree(TREE_CODES, 0, tabs.dist_base, tabs.dist_extra, &td, &bd);
    if (r != 0) {
      in.store();
      return r;
    }

    std::int64_t left = st.member_ucsize;
    while (left > 0) {
      unsigned flag;
      if (!raw(1, &flag)) return fail(DECODE_BAD_DATA);
      if (flag) {
        unsigned c;
        if (lit_tree) {
          HUFT h;
          if (!decode(tb, bb, &h)) return fail(DECODE_BAD_DATA);
          c = h.n;
        } else if (!raw(8, &c)) {
          return fail(DECODE_BAD_DATA);
        }
        --left;
        r = put_byte(static_cast<unsigned char>(c));
        if (r != 0) return fail(r);
        continue;
      }
      unsigned low;
      HUFT hd, hl;
      if (!raw(low_bits, &low) || !decode(td, bd, &hd) || !decode(tl, bl, &hl))
        return fail(DECODE_BAD_DATA);
      const std::size_t dist = hd.n + low;
      std::size_t len = hl.n;
      if (hl.e != 0) {
        unsigned extra;
        if (!raw(hl.e, &extra)) return fail(DECODE_BAD_DATA);
        len += extra;
      }
      // A match past the end still copies its whole length.
      left = left > static_cast<std::int64_t>(len) ? left - static_cast<std::int64_t>(len) : 0;
      r = copy_match(len, dist);
      if (r != 0) return fail(r);
    }

    r = flush_window(w);
    if (r != 0) return r;
    // The compressed size must be used up exactly: what is left unread in
    // the archive, in the input buffer and as whole bytes in the bit buffer
    // (a negative bit count means the stream ran past its end).
    const int bk = in.count();
    const std::int64_t unused = st.csize + st.incnt + (bk >= 0 ? bk / 8 : -((7 - bk) / 8));
    if (unused != 0) {
      st.used_csize = st.member_csize - unused;
      return DECODE_SIZE_MISMATCH;
    }
    return DECODE_OK;
  }

  int fail(int r) noexcept {
    in.store();
    return r;
  }
};

}  // namespace

int explode(DECODER_STATE& st) noexcept {
  EXPLODER ex(st);
  return ex.run();
}
