// zip/extract/inflate.cpp - decodes Deflate and Deflate64 streams.
//
// The output is built in the state's 65536-byte work area, used as a
// circular window: the write position 'w' runs from 0 to 65536, where the
// whole window is flushed and 'w' restarts at 0 with the old bytes kept as
// history. Deflate64 differs only in its tables: length code 285 is 3 plus
// 16 extra bits, distance codes 30 and 31 reach back to 65536.
//
// Codes are decoded in two loops. The fast loop runs while at least 16
// input bytes are at hand and a 258-byte match fits before the window end:
// it tops the 64-bit bit buffer up with one load per code and copies
// matches in 8-byte steps. Near the end of the input or of the window the
// careful loop takes over, requesting bits byte by byte with the
// end-of-data rules of the bit reader.
//
// A match may not reach before the start of the member's output: such a
// distance is rejected as invalid data, since reading the window's earlier
// content would hand out bytes of another member (or of nothing).
#include "zip/extract/inflate.h"

#include <cstring>

#include "zip/deflate_format.h"
#include "zip/extract/bit_input.h"
#include "zip/extract/huft.h"

namespace {

// ---- Code tables of Deflate and Deflate64 ---------------------------------

static_assert(DECODER_WSIZE >= DEFLATE64_WINDOW_SIZE, "the window holds a Deflate64 distance");
static_assert(HUFT_MAX_CODES >= DEFLATE_NUM_LITLEN_SYMS);

// Base values and extra bits of the codes from the first non-literal one
// on, as huft_build takes them; codes the variant does not define get the
// undefined-code operation.
struct CODE_VALUES {
  std::uint16_t base[DEFLATE_NUM_DIST_SYMS];
  std::uint8_t extra[DEFLATE_NUM_DIST_SYMS];
};

// Length codes 257..287: 286 and 287 are undefined; in Deflate64 code 285
// is 3 plus 16 extra bits instead of 258.
constexpr CODE_VALUES length_values(bool deflate64) noexcept {
  CODE_VALUES v{};
  for (unsigned c = 0; c < DEFLATE_NUM_LITLEN_SYMS - DEFLATE_FIRST_LENGTH_CODE; ++c) {
    const bool defined = c < DEFLATE_NUM_LENGTH_CODES;
    v.base[c] = defined ? DEFLATE_LENGTH_BASE[c] : 0;
    v.extra[c] = defined ? DEFLATE_LENGTH_EXTRA[c] : HUFT_OP_INVALID;
  }
  if (deflate64) {
    v.base[DEFLATE_NUM_LENGTH_CODES - 1] = DEFLATE64_LENGTH_285_BASE;
    v.extra[DEFLATE_NUM_LENGTH_CODES - 1] = DEFLATE64_LENGTH_285_EXTRA;
  }
  return v;
}

// Distance codes 0..31: 30 and 31 exist only in Deflate64.
constexpr CODE_VALUES dist_values(bool deflate64) noexcept {
  CODE_VALUES v{};
  for (unsigned c = 0; c < DEFLATE_NUM_DIST_CODES; ++c) {
    v.base[c] = DEFLATE_DIST_BASE[c];
    v.extra[c] = DEFLATE_DIST_EXTRA[c];
  }
  for (unsigned c = DEFLATE_NUM_DIST_CODES; c < DEFLATE_NUM_DIST_SYMS; ++c) {
    v.base[c] = DEFLATE64_DIST_BASE_30_31[c - DEFLATE_NUM_DIST_CODES];
    v.extra[c] = deflate64 ? DEFLATE64_DIST_EXTRA_30_31 : HUFT_OP_INVALID;
  }
  return v;
}

constexpr CODE_VALUES LENGTH_VALUES[2] = {length_values(false), length_values(true)};
constexpr CODE_VALUES DIST_VALUES[2] = {dist_values(false), dist_values(true)};

constexpr std::uint64_t mask_of(unsigned n) noexcept { return (std::uint64_t{1} << n) - 1; }

// The fast loop needs 16 input bytes at hand (two 8-byte refills per
// code) and room in the window for the longest Deflate match plus the
// 8-byte steps of its copy.
constexpr int FAST_MARGIN = 16;
constexpr std::size_t FAST_ROOM = DEFLATE_MAX_MATCH + 16;
constexpr int FAST_FALL_BACK = -1;
// For a distance d below 8: the smallest multiple of d that is at least 8.
constexpr std::size_t PATTERN_STEP[8] = {8, 8, 8, 9, 8, 10, 12, 14};
constexpr unsigned WMASK = DECODER_WSIZE - 1;

// ACCEPT_NO_DISTANCE_CODES lifts one rule: a dynamic block that defines
// length codes but no distance code is then decoded as long as no length
// code occurs (zlib's rule, which tests compare against).
template <bool ACCEPT_NO_DISTANCE_CODES>
struct INFLATER {
  DECODER_STATE& st;
  BIT_INPUT in;
  unsigned char* const slide;
  std::size_t w = 0;     // write position in the window
  bool wrapped = false;  // the window has been flushed at least once
  bool deflate64;

  INFLATER(DECODER_STATE& s, bool d64) noexcept : st(s), in(s), slide(s.slide), deflate64(d64) {}

  int flush_window(std::size_t n) noexcept {
    in.store();
    const int r = st.flush(st.hook_ctx, slide, n, false);
    return r;
  }

  // Window full: hand it out and restart at 0.
  int wrap_window() noexcept {
    const int r = flush_window(DECODER_WSIZE);
    w = 0;
    wrapped = true;
    return r;
  }

  // ---- Match copy ---------------------------------------------------------

  // Copies 'len' bytes from 'dist' back, for a copy that wraps neither the
  // source nor the destination and keeps w + len below the window end.
  static void copy_run(unsigned char* dst, const unsigned char* src, std::size_t len,
                       std::size_t dist) noexcept {
    if (dist >= 8 && len >= 8) {
      // Each 8-byte step reads only bytes written by earlier steps (dist
      // >= 8), or bytes ahead of the writer (a source after it); the last
      // step ends exactly at 'len' so nothing past the match is touched.
      std::size_t i = 0;
      for (; i + 8 <= len; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, src + i, 8);
        std::memcpy(dst + i, &v, 8);
      }
      if (i < len) {
        std::uint64_t v;
        std::memcpy(&v, src + len - 8, 8);
        std::memcpy(dst + len - 8, &v, 8);
      }
    } else if (dist == 1) {
      std::memset(dst, *src, len);
    } else {
      for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
    }
  }

  // General copy: splits the match where the source or the destination
  // wraps and flushes the window when it fills. Returns 0 or a flush status.
  int copy_match(std::size_t len, std::size_t dist) noexcept {
    std::size_t src = (w - dist) & WMASK;
    while (len > 0) {
      std::size_t n = len;
      if (n > DECODER_WSIZE - w) n = DECODER_WSIZE - w;
      if (n > DECODER_WSIZE - src) n = DECODER_WSIZE - src;
      if (src == w) {
        // A distance of exactly the window size: the bytes are already there.
      } else if (src < w) {
        copy_run(slide + w, slide + src, n, dist);
      } else {
        // The source lies ahead of the writer (it wrapped): a forward copy
        // reads it before the writer gets there.
        copy_run(slide + w, slide + src, n, src - w >= 8 ? 8 : 2);
      }
      w += n;
      src = (src + n) & WMASK;
      len -= n;
      if (w == DECODER_WSIZE) {
        const int r = wrap_window();
        if (r != 0) return r;
      }
    }
    return 0;
  }

  bool distance_ok(std::size_t dist) const noexcept { return wrapped || dist <= w; }

  // ---- Codes --------------------------------------------------------------

  // Decodes one symbol with the careful bit rules. Returns the entry, or
  // an entry with op 99 for an undefined code; *bad set on exhausted input.
  HUFT decode_slow(const HUFT* t, int bits, bool* bad) noexcept {
    if (!in.need(bits)) {
      *bad = true;
      return HUFT{static_cast<std::uint8_t>(HUFT_OP_INVALID), 0, 0};
    }
    HUFT h = t[in.peek(bits)];
    if (h.e > HUFT_OP_SUBTABLE && h.e != HUFT_OP_INVALID) {
      in.dump(h.b);
      const int sub = h.e - HUFT_OP_SUBTABLE;
      if (!in.need(sub)) {
        *bad = true;
        return HUFT{static_cast<std::uint8_t>(HUFT_OP_INVALID), 0, 0};
      }
      h = t[h.n + in.peek(sub)];
    }
    if (h.e != HUFT_OP_INVALID) in.dump(h.b);
    return h;
  }

  // Fast loop: decodes codes while at least FAST_MARGIN input bytes are at
  // hand and the window has FAST_ROOM bytes free. It works on local copies
  // of the bit reader and write position so that they stay in registers.
  // Returns FAST_FALL_BACK when a condition fails, DECODE_OK at the end of
  // the block, or a status.
  template <bool IS_DEFLATE64>
  int fast_codes(const HUFT* tl, const HUFT* td, int bl, int bd) noexcept {
    const std::uint64_t lmask = mask_of(static_cast<unsigned>(bl));
    const std::uint64_t dmask = mask_of(static_cast<unsigned>(bd));
    BIT_INPUT b = in;
    std::size_t wp = w;
    unsigned char* const s = slide;
    int result = FAST_FALL_BACK;
    while (b.can_refill_fast(FAST_MARGIN) && wp < DECODER_WSIZE - FAST_ROOM) {
      b.refill_fast();
      HUFT h = tl[b.bits() & lmask];
      if (h.e == HUFT_OP_LITERAL) {
        // Up to three literals per refill: after the first (at most 15
        // bits) two first-level literals take at most 18 more.
        b.dump(h.b);
        s[wp++] = static_cast<unsigned char>(h.n);
        h = tl[b.bits() & lmask];
        if (h.e != HUFT_OP_LITERAL) continue;
        b.dump(h.b);
        s[wp++] = static_cast<unsigned char>(h.n);
        h = tl[b.bits() & lmask];
        if (h.e != HUFT_OP_LITERAL) continue;
        b.dump(h.b);
        s[wp++] = static_cast<unsigned char>(h.n);
        continue;
      }
      if (h.e > HUFT_OP_SUBTABLE) {
        if (h.e == HUFT_OP_INVALID) {
          result = DECODE_BAD_DATA;
          break;
        }
        b.dump(h.b);
        h = tl[h.n + (b.bits() & mask_of(h.e - HUFT_OP_SUBTABLE))];
        if (h.e == HUFT_OP_LITERAL) {
          b.dump(h.b);
          s[wp++] = static_cast<unsigned char>(h.n);
          continue;
        }
        if (h.e == HUFT_OP_INVALID) {
          result = DECODE_BAD_DATA;
          break;
        }
      }
      b.dump(h.b);
      if (h.e == HUFT_OP_END) {
        result = DECODE_OK;
        break;
      }
      const std::size_t len = h.n + static_cast<std::size_t>(b.bits() & mask_of(h.e));
      b.dump(h.e);
      if (b.count() < 30) b.refill_fast();
      HUFT g = td[b.bits() & dmask];
      if (g.e > HUFT_OP_SUBTABLE) {
        if (g.e == HUFT_OP_INVALID) {
          result = DECODE_BAD_DATA;
          break;
        }
        b.dump(g.b);
        g = td[g.n + (b.bits() & mask_of(g.e - HUFT_OP_SUBTABLE))];
        if (g.e == HUFT_OP_INVALID) {
          result = DECODE_BAD_DATA;
          break;
        }
      }
      b.dump(g.b);
      const std::size_t dist = g.n + static_cast<std::size_t>(b.bits() & mask_of(g.e));
      b.dump(g.e);
      if (dist <= wp && len <= DEFLATE_MAX_MATCH) {
        unsigned char* d = s + wp;
        const unsigned char* p = d - dist;
        wp += len;
        if (!IS_DEFLATE64) {
          // 8-byte steps may run up to 7 bytes past the match: the window
          // has room for that, and those bytes lie more than 32 KiB ahead
          // of the writer, beyond any Deflate distance.
          unsigned char* const e = d + len;
          if (dist < 8) {
            // The first 8 bytes one by one; after them the copy repeats
            // from a multiple of the distance that is at least 8 back.
            for (int i = 0; i < 8; ++i) d[i] = p[i];
            p = d + 8 - PATTERN_STEP[dist];
            d += 8;
          }
          while (d < e) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            std::memcpy(d, &v, 8);
            d += 8;
            p += 8;
          }
        } else {
          copy_run(d, p, len, dist);
        }
        continue;
      }
      if (dist > wp && !wrapped) {
        result = DECODE_BAD_DATA;  // before the start of the output
        break;
      }
      in = b;
      w = wp;
      const int r = copy_match(len, dist);
      if (r != 0) return r;
      b = in;
      wp = w;
    }
    in = b;
    w = wp;
    return result;
  }

  // Decodes the codes of one block up to its end-of-block code.
  int inflate_codes(const HUFT* tl, const HUFT* td, int bl, int bd) noexcept {
    for (;;) {
      const int f =
          deflate64 ? fast_codes<true>(tl, td, bl, bd) : fast_codes<false>(tl, td, bl, bd);
      if (f != FAST_FALL_BACK) return f;

      // -- Careful loop: one code at a time --
      bool bad = false;
      const HUFT h = decode_slow(tl, bl, &bad);
      if (bad || h.e == HUFT_OP_INVALID) return DECODE_BAD_DATA;
      if (h.e == HUFT_OP_LITERAL) {
        slide[w++] = static_cast<unsigned char>(h.n);
        if (w == DECODER_WSIZE) {
          const int r = wrap_window();
          if (r != 0) return r;
        }
        continue;
      }
      if (h.e == HUFT_OP_END) return DECODE_OK;
      if (!in.need(h.e)) return DECODE_BAD_DATA;
      const std::size_t len = h.n + in.peek(h.e);
      in.dump(h.e);
      const HUFT g = decode_slow(td, bd, &bad);
      if (bad || g.e == HUFT_OP_INVALID) return DECODE_BAD_DATA;
      if (!in.need(g.e)) return DECODE_BAD_DATA;
      const std::size_t dist = g.n + in.peek(g.e);
      in.dump(g.e);
      if (!distance_ok(dist)) return DECODE_BAD_DATA;
      const int r = copy_match(len, dist);
      if (r != 0) return r;
    }
  }

  // ---- Blocks -------------------------------------------------------------

  int inflate_stored() noexcept {
    in.dump(in.count() & 7);  // to the byte boundary
    unsigned len, nlen;
    if (read_bits(DEFLATE_STORED_LEN_BITS, &len) || read_bits(DEFLATE_STORED_LEN_BITS, &nlen))
      return DECODE_BAD_DATA;
    if (len != (~nlen & DEFLATE_MAX_STORED_LEN)) return DECODE_BAD_DATA;
    std::size_t n = len;
    // Whole bytes still in the bit buffer come first.
    while (n > 0 && in.count() >= 8) {
      slide[w++] = static_cast<unsigned char>(in.peek(8));
      in.dump(8);
      --n;
      if (w == DECODER_WSIZE) {
        const int r = wrap_window();
        if (r != 0) return r;
      }
    }
    // Then runs straight from the input. The bit buffer is empty now; clear
    // the look-ahead bits above its count, which belong to those bytes.
    if (n > 0) in.reset_bits();
    while (n > 0) {
      if (in.bytes_left() == 0 && !in.reload()) return DECODE_BAD_DATA;
      std::size_t k = static_cast<std::size_t>(in.bytes_left());
      if (k > n) k = n;
      if (k > DECODER_WSIZE - w) k = DECODER_WSIZE - w;
      std::memcpy(slide + w, in.cursor(), k);
      in.skip_bytes(static_cast<int>(k));
      w += k;
      n -= k;
      if (w == DECODER_WSIZE) {
        const int r = wrap_window();
        if (r != 0) return r;
      }
    }
    return DECODE_OK;
  }

  // Builds (once per run) the fixed-code tables of this variant.
  int fixed_tables() noexcept {
    const int v = deflate64 ? 1 : 0;
    if (st.fixed_tl[v] != nullptr) return DECODE_OK;
    unsigned l[DEFLATE_NUM_LITLEN_SYMS];
    for (unsigned i = 0; i < DEFLATE_NUM_LITLEN_SYMS; ++i) l[i] = deflate_fixed_litlen_len(i);
    int bl = INFLATE_LBITS_FIXED;
    HUFT* tl = nullptr;
    int r = huft_build(l, DEFLATE_NUM_LITLEN_SYMS, DEFLATE_FIRST_LENGTH_CODE, LENGTH_VALUES[v].base,
                       LENGTH_VALUES[v].extra, &tl, &bl);
    if (r != 0) {
      huft_free(tl);
      return r;
    }
    for (unsigned i = 0; i < DEFLATE_NUM_DIST_SYMS; ++i) l[i] = DEFLATE_FIXED_DIST_LEN;
    int bd = INFLATE_DBITS_FIXED;
    HUFT* td = nullptr;
    r = huft_build(l, DEFLATE_NUM_DIST_SYMS, 0, DIST_VALUES[v].base, DIST_VALUES[v].extra, &td,
                   &bd);
    if (r > HUFT_INCOMPLETE) {
      huft_free(tl);
      huft_free(td);
      return r;
    }
    st.fixed_tl[v] = tl;
    st.fixed_td[v] = td;
    st.fixed_bl[v] = bl;
    st.fixed_bd[v] = bd;
    return DECODE_OK;
  }

  int inflate_fixed() noexcept {
    const int r = fixed_tables();
    if (r != 0) return r;
    const int v = deflate64 ? 1 : 0;
    return inflate_codes(st.fixed_tl[v], st.fixed_td[v], st.fixed_bl[v], st.fixed_bd[v]);
  }

  int read_bits(int n, unsigned* out) noexcept {
    if (!in.need(n)) return DECODE_BAD_DATA;
    *out = in.peek(n);
    in.dump(n);
    return DECODE_OK;
  }

  int inflate_dynamic() noexcept {
    unsigned nl, nd, nb;
    if (read_bits(DEFLATE_HLIT_BITS, &nl) || read_bits(DEFLATE_HDIST_BITS, &nd) ||
        read_bits(DEFLATE_HCLEN_BITS, &nb)) {
      return DECODE_BAD_DATA;
    }
    nl += DEFLATE_MIN_LITLEN_COUNT;
    nd += DEFLATE_MIN_DIST_COUNT;
    nb += DEFLATE_MIN_CODELEN_COUNT;
    unsigned ll[DEFLATE_NUM_LITLEN_SYMS + DEFLATE_NUM_DIST_SYMS] = {};
    for (unsigned j = 0; j < nb; ++j) {
      unsigned len;
      if (read_bits(DEFLATE_CODELEN_LEN_BITS, &len)) return DECODE_BAD_DATA;
      ll[DEFLATE_CODELEN_ORDER[j]] = len;
    }
    int bl = INFLATE_CODELEN_BITS;
    HUFT* tl = nullptr;
    int r = huft_build(ll, DEFLATE_NUM_CODELEN_CODES, DEFLATE_NUM_CODELEN_CODES, nullptr, nullptr,
                       &tl, &bl);
    if (bl == 0 || r == HUFT_INCOMPLETE) r = DECODE_BAD_DATA;
    if (r != 0) {
      huft_free(tl);
      return r;
    }

    // Literal/length and distance lengths as one sequence.
    const unsigned total = nl + nd;
    unsigned prev = 0;
    bool bad = false;
    for (unsigned i = 0; i < total;) {
      const HUFT h = decode_slow(tl, bl, &bad);
      if (bad || h.e == HUFT_OP_INVALID) {
        huft_free(tl);
        return DECODE_BAD_DATA;
      }
      const unsigned sym = h.n;
      if (sym < DEFLATE_REP_3_6) {
        ll[i++] = prev = sym;
        continue;
      }
      unsigned extra = 0;
      r = read_bits(DEFLATE_CODELEN_EXTRA[sym], &extra);
      unsigned rep;
      unsigned val = 0;
      if (sym == DEFLATE_REP_3_6) {
        rep = DEFLATE_REP_3_6_BASE + extra;
        val = prev;
      } else if (sym == DEFLATE_REPZ_3_10) {
        rep = DEFLATE_REPZ_3_10_BASE + extra;
      } else {
        rep = DEFLATE_REPZ_11_138_BASE + extra;
      }
      if (r != 0 || i + rep > total) {
        huft_free(tl);
        return DECODE_BAD_DATA;
      }
      if (sym != DEFLATE_REP_3_6) prev = 0;
      while (rep-- > 0) ll[i++] = val;
    }
    huft_free(tl);
    tl = nullptr;

    bl = INFLATE_LBITS_DYNAMIC;
    const int v = deflate64 ? 1 : 0;
    r = huft_build(ll, nl, DEFLATE_FIRST_LENGTH_CODE, LENGTH_VALUES[v].base, LENGTH_VALUES[v].extra,
                   &tl, &bl);
    if (bl == 0 || r == HUFT_INCOMPLETE) r = DECODE_BAD_DATA;
    if (r != 0) {
      huft_free(tl);
      return r;
    }
    int bd = INFLATE_DBITS_DYNAMIC;
    HUFT* td = nullptr;
    r = huft_build(ll + nl, nd, 0, DIST_VALUES[v].base, DIST_VALUES[v].extra, &td, &bd);
    if (r == HUFT_INCOMPLETE) r = DECODE_OK;  // an incomplete distance code is allowed
    if (r == DECODE_OK && bd == 0 && nl > DEFLATE_MIN_LITLEN_COUNT && !ACCEPT_NO_DISTANCE_CODES)
      r = DECODE_BAD_DATA;
    if (r != 0) {
      huft_free(tl);
      huft_free(td);
      return r;
    }
    // With no distance codes, any length code meets an undefined entry.
    static const HUFT NO_DISTANCE[1] = {{static_cast<std::uint8_t>(HUFT_OP_INVALID), 0, 0}};
    r = inflate_codes(tl, td != nullptr ? td : NO_DISTANCE, bl, bd);
    huft_free(tl);
    huft_free(td);
    return r;
  }

  int run() noexcept {
    in.load();
    in.reset_bits();
    w = 0;
    wrapped = false;
    for (;;) {
      unsigned last, type;
      if (read_bits(DEFLATE_BFINAL_BITS, &last) || read_bits(DEFLATE_BTYPE_BITS, &type)) {
        in.store();
        return DECODE_BAD_DATA;
      }
      int r;
      if (type == DEFLATE_BLOCK_STORED) {
        r = inflate_stored();
      } else if (type == DEFLATE_BLOCK_FIXED) {
        r = inflate_fixed();
      } else if (type == DEFLATE_BLOCK_DYNAMIC) {
        r = inflate_dynamic();
      } else {
        r = DECODE_INVALID;
      }
      if (r != 0) {
        in.store();
        return r;
      }
      if (last) break;
    }
    const int r = flush_window(w);
    in.store();
    return r;
  }
};

}  // namespace

template <bool ACCEPT_NO_DISTANCE_CODES>
int inflate_run(DECODER_STATE& st, bool is_deflate64) noexcept {
  INFLATER<ACCEPT_NO_DISTANCE_CODES> inf(st, is_deflate64);
  return inf.run();
}

int inflate_kavri(DECODER_STATE& st, bool is_deflate64) noexcept {
  return inflate_run<false>(st, is_deflate64);
}

// The form under zlib's rule, for the tests that compare with zlib
// (inflate_test_hooks.h); the extractor never runs it.
template int inflate_run<true>(DECODER_STATE& st, bool is_deflate64) noexcept;

int inflate_free(DECODER_STATE& st) noexcept {
  for (int v = 0; v < 2; ++v) {
    huft_free(st.fixed_tl[v]);
    huft_free(st.fixed_td[v]);
    st.fixed_tl[v] = nullptr;
    st.fixed_td[v] = nullptr;
    st.fixed_bl[v] = 0;
    st.fixed_bd[v] = 0;
  }
  return 0;
}
