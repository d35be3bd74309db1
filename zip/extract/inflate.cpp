// zip/extract/inflate.cpp - decodes Deflate and Deflate64 streams.
//
// Output. The bytes are built in the state's Inflate area: a 64 KiB
// history, then the 65536-byte window being filled, then a few spare
// bytes. When the window is full it is flushed whole, and its last 32 KiB
// (Deflate) or 64 KiB (Deflate64) are copied into the history, so that the
// source of every match lies straight behind the writer and no copy ever
// wraps. The flushes are those of a circular 65536-byte window: each full
// window at the moment it fills, the rest at the end. Deflate64 differs
// only in its tables: length code 285 is 3 plus 16 extra bits, distance
// codes 30 and 31 reach back to 65536.
//
// Tables. Each code has a table of 32-bit entries indexed by the next input
// bits (low bit first): 11 first-level bits for literals and lengths, 8 for
// distances, so that nearly every code takes one lookup; a longer code goes
// through a sub-table. An entry holds the bits it consumes at its level, the
// code's own length there, flags and a 16-bit value (a literal, a base
// length or distance, or where a sub-table starts). A length or distance
// entry consumes its extra bits too, so one lookup gives the whole value.
// Where two literal codes fit into the first-level bits together, the
// entry holds both literals.
//
// Two loops decode the codes. The fast loop runs while at least 16 input
// bytes are at hand and the longest match fits before the window end: it
// keeps the bit buffer in a register and refills it without a branch (one
// 8-byte load tops it up to 56..63 bits), decodes up to three literal
// entries per refill, and copies matches in 8-byte words, repeating a
// pattern for distances below 8. Near the end of the input or of the
// window the careful loop takes over, one code at a time, requesting bits
// byte by byte with the end-of-data rules of the bit reader. The two give
// the same result on every stream, errors included.
//
// A stream may end a few bits short of its last code (the missing bits
// read as zero), but only as far as the two-level tables of the lookup
// bits in decoder_constants.h allow: their first request, for the
// first-level bits, is served; their second, for a sub-table, fails once
// the input is exhausted. The careful loop applies that rule to each code
// whatever the widths of the tables it decodes with.
//
// A match may not reach before the start of the member's output: such a
// distance is rejected as invalid data, since reading the area's earlier
// content would hand out bytes of another member (or of nothing).
#include "zip/extract/inflate.h"

#include <cstring>

#include "lib/byte_order.h"
#include "zip/cpu_features.h"
#include "zip/deflate_format.h"
#include "zip/extract/bit_input.h"

namespace {

// ---- Table entries ------------------------------------------------------------

// Bits 0-7: bits the entry consumes at its level (code and extra bits);
// bits 8-11: the code's length at its level (for a sub-table pointer: the
// sub-table's index bits); bits 12-15: flags; bits 16-31: the value.
using ENTRY = std::uint32_t;
constexpr ENTRY E_LITERAL = 1u << 12;  // value: the literal
constexpr unsigned PAIR_SHIFT = 13;
constexpr ENTRY E_PAIR = 1u << PAIR_SHIFT;  // with E_LITERAL: two literals, the first low
constexpr ENTRY E_EXCEPTION = 1u << 14;     // end of block, undefined code or sub-table
constexpr ENTRY E_SUBTABLE = 1u << 15;      // with E_EXCEPTION: value is the sub-table's start
constexpr unsigned E_VALUE_SHIFT = 16;
// An exception entry without E_SUBTABLE: value 1 is the end of block, 0 a
// code the format does not define.
constexpr ENTRY E_END = E_EXCEPTION | (1u << E_VALUE_SHIFT);
constexpr ENTRY E_UNDEFINED = E_EXCEPTION;

constexpr unsigned consumed(ENTRY e) noexcept { return e & 0xFF; }
constexpr unsigned code_len(ENTRY e) noexcept { return (e >> 8) & 0xF; }
constexpr unsigned value_of(ENTRY e) noexcept { return e >> E_VALUE_SHIFT; }
constexpr bool is_undefined(ENTRY e) noexcept {
  return (e & (E_EXCEPTION | E_SUBTABLE)) == E_EXCEPTION && value_of(e) == 0;
}
constexpr bool is_end(ENTRY e) noexcept { return (e & ~ENTRY{0xFFF}) == E_END; }

// ---- What each symbol decodes to ------------------------------------------------

// Per symbol: the entry without its code length, that is value and flags,
// and in the low byte the extra bits; the builder adds the code length to
// the low byte and bits 8-11.
struct SYMBOLS {
  ENTRY e[DEFLATE_NUM_LITLEN_SYMS];
};

constexpr ENTRY symbol(unsigned value, ENTRY flags, unsigned extra) noexcept {
  return value << E_VALUE_SHIFT | flags | extra;
}

// Literal/length symbols 0..287: 286 and 287 are undefined; in Deflate64
// code 285 is 3 plus 16 extra bits instead of 258.
constexpr SYMBOLS litlen_symbols(bool deflate64) noexcept {
  SYMBOLS s{};
  for (unsigned c = 0; c < DEFLATE_NUM_LITERALS; ++c) s.e[c] = symbol(c, E_LITERAL, 0);
  s.e[DEFLATE_END_OF_BLOCK] = E_END;
  for (unsigned c = 0; c < DEFLATE_NUM_LITLEN_SYMS - DEFLATE_FIRST_LENGTH_CODE; ++c) {
    ENTRY e = E_UNDEFINED;
    if (c < DEFLATE_NUM_LENGTH_CODES)
      e = symbol(DEFLATE_LENGTH_BASE[c], 0, DEFLATE_LENGTH_EXTRA[c]);
    if (deflate64 && c == DEFLATE_NUM_LENGTH_CODES - 1)
      e = symbol(DEFLATE64_LENGTH_285_BASE, 0, DEFLATE64_LENGTH_285_EXTRA);
    s.e[DEFLATE_FIRST_LENGTH_CODE + c] = e;
  }
  return s;
}

// Distance symbols 0..31: 30 and 31 exist only in Deflate64.
constexpr SYMBOLS dist_symbols(bool deflate64) noexcept {
  SYMBOLS s{};
  for (unsigned c = 0; c < DEFLATE_NUM_DIST_CODES; ++c)
    s.e[c] = symbol(DEFLATE_DIST_BASE[c], 0, DEFLATE_DIST_EXTRA[c]);
  for (unsigned c = DEFLATE_NUM_DIST_CODES; c < DEFLATE_NUM_DIST_SYMS; ++c) {
    s.e[c] = deflate64 ? symbol(DEFLATE64_DIST_BASE_30_31[c - DEFLATE_NUM_DIST_CODES], 0,
                                DEFLATE64_DIST_EXTRA_30_31)
                       : E_UNDEFINED;
  }
  return s;
}

// Code length symbols 0..18 stand for themselves; their extra bits are
// read on their own.
constexpr SYMBOLS codelen_symbols() noexcept {
  SYMBOLS s{};
  for (unsigned c = 0; c < DEFLATE_NUM_CODELEN_CODES; ++c) s.e[c] = symbol(c, 0, 0);
  return s;
}

constexpr SYMBOLS LITLEN_SYMBOLS[2] = {litlen_symbols(false), litlen_symbols(true)};
constexpr SYMBOLS DIST_SYMBOLS[2] = {dist_symbols(false), dist_symbols(true)};
constexpr SYMBOLS CODELEN_SYMBOLS = codelen_symbols();

// ---- Building a table -------------------------------------------------------------

// A built table: its entries, its first-level bits (0: the code has no
// symbols), and the first-level bits of the two-level table whose bit
// requests the careful loop follows (see the top of the file).
struct TABLE {
  const ENTRY* e = nullptr;
  unsigned bits = 0;
  unsigned request_bits = 0;
};

constexpr unsigned clamp(unsigned v, unsigned lo, unsigned hi) noexcept {
  return v < lo ? lo : v > hi ? hi : v;
}

// Builds the table of the code whose 'n' lengths (0..15, 0 for unused) are
// at 'lens' into 'out' (room for 'cap' entries): at most 'root' first-level
// bits, and 'request' the lookup bits whose requests decide a stream's end.
// 'pairs' lets first-level entries hold two literals. Returns
// HUFT_COMPLETE, HUFT_INCOMPLETE (the table is built, unreached entries are
// undefined codes; a code whose longest length is 1 counts as complete),
// HUFT_OVERSUBSCRIBED or HUFT_NO_MEMORY (no room), like huft_build. No
// lengths at all give bits 0, undefined entries and HUFT_COMPLETE.
int build_table(const unsigned* lens, unsigned n, const SYMBOLS& syms, unsigned root,
                unsigned request, bool pairs, ENTRY* out, std::size_t cap, TABLE* t) noexcept {
  constexpr unsigned MAX_LEN = DEFLATE_MAX_CODE_LEN;
  t->e = out;
  t->bits = 0;
  t->request_bits = 0;
  unsigned count[MAX_LEN + 1] = {};
  for (unsigned i = 0; i < n; ++i) {
    if (lens[i] > MAX_LEN) return HUFT_OVERSUBSCRIBED;
    ++count[lens[i]];
  }
  const std::size_t size = std::size_t{1} << root;
  if (size > cap) return HUFT_NO_MEMORY;
  if (count[0] == n) {
    for (std::size_t i = 0; i < size; ++i) out[i] = E_UNDEFINED;
    return HUFT_COMPLETE;
  }
  unsigned min_len = 1;
  while (count[min_len] == 0) ++min_len;
  unsigned max_len = MAX_LEN;
  while (count[max_len] == 0) --max_len;

  // The first level always has 'root' bits; shorter codes are repeated
  // over it.
  const unsigned bits = root;
  t->bits = bits;
  t->request_bits = clamp(request, min_len, max_len);
  // Kraft check: 'left' is the code space still free at each length.
  long left = 1;
  for (unsigned len = 1; len <= MAX_LEN; ++len) {
    left <<= 1;
    left -= count[len];
    if (left < 0) return HUFT_OVERSUBSCRIBED;
  }
  const bool incomplete = left > 0 && max_len != 1;
  // The first level is filled length by length: at 'stage' bits each code
  // of that length has exactly one entry, at its reversed code; the part
  // filled so far is then doubled by a copy for the next length, which
  // repeats every entry over the bits its code leaves free. An entry that
  // is a prefix of a longer code is overwritten later; one that no code
  // reaches (an incomplete code) keeps the undefined code it starts with.
  unsigned stage = min_len < bits ? min_len : bits;
  std::size_t filled = std::size_t{1} << stage;
  if (left > 0)
    for (std::size_t i = 0; i < filled; ++i) out[i] = E_UNDEFINED;
  auto grow_to = [&](unsigned to) noexcept {
    for (; stage < to; ++stage, filled *= 2) std::memcpy(out + filled, out, filled * sizeof *out);
  };

  // Symbols sorted by length, then by value.
  unsigned offs[MAX_LEN + 2];
  offs[1] = 0;
  for (unsigned len = 1; len <= MAX_LEN; ++len) offs[len + 1] = offs[len] + count[len];
  unsigned sorted[DEFLATE_NUM_LITLEN_SYMS];
  for (unsigned i = 0; i < n; ++i)
    if (lens[i] != 0) sorted[offs[lens[i]]++] = i;
  const unsigned used_codes = n - count[0];
  unsigned remaining[MAX_LEN + 1];
  for (unsigned i = 0; i <= MAX_LEN; ++i) remaining[i] = count[i];

  // Pairs: a literal whose code leaves room for a whole second literal
  // code in the first-level bits can take that literal too. Such first
  // codes are noted as they are placed.
  unsigned shortest = DEFLATE_MAX_CODE_LEN + 1;
  if (pairs)
    for (unsigned c = 0; c < DEFLATE_NUM_LITERALS && c < n; ++c)
      if (lens[c] != 0 && lens[c] < shortest) shortest = lens[c];
  struct FIRST_CODE {
    std::uint16_t huff;
    std::uint8_t len;
    std::uint8_t literal;
  };
  FIRST_CODE firsts[DEFLATE_NUM_LITERALS];
  unsigned nfirsts = 0;

  const unsigned mask = static_cast<unsigned>(size) - 1;
  unsigned huff = 0;        // the current code, bit-reversed (the order it is read in)
  std::size_t next = size;  // where the next sub-table goes
  std::size_t sub = 0;      // start of the current sub-table
  unsigned sub_bits = 0;    // its index bits
  unsigned low = ~0u;       // the first-level index it hangs from
  for (unsigned k = 0; k < used_codes; ++k) {
    const unsigned sym = sorted[k];
    const unsigned len = lens[sym];
    if (len <= bits) {
      grow_to(len);
      out[huff] = syms.e[sym] + (len << 8) + len;
      if (len + shortest <= bits && sym < DEFLATE_NUM_LITERALS) {
        firsts[nfirsts++] =
            FIRST_CODE{static_cast<std::uint16_t>(huff), static_cast<std::uint8_t>(len),
                       static_cast<std::uint8_t>(sym)};
      }
    } else {
      grow_to(bits);
      if ((huff & mask) != low) {
        // A new sub-table, as wide as the codes under this prefix need: it
        // grows until the codes still to come fill it (all of them do when
        // the code is incomplete, since only the last prefix is short).
        unsigned w = len - bits;
        long room = 1L << w;
        while (w + bits < max_len) {
          room -= remaining[w + bits];
          if (room <= 0) break;
          ++w;
          room <<= 1;
        }
        if (next + (std::size_t{1} << w) > cap) return HUFT_NO_MEMORY;
        sub = next;
        sub_bits = w;
        next += std::size_t{1} << w;
        for (std::size_t i = 0; i < (std::size_t{1} << w); ++i) out[sub + i] = E_UNDEFINED;
        low = huff & mask;
        out[low] = E_EXCEPTION | E_SUBTABLE | static_cast<ENTRY>(sub) << E_VALUE_SHIFT |
                   sub_bits << 8 | bits;
      }
      const unsigned l = len - bits;
      const ENTRY e = syms.e[sym] + (l << 8) + l;
      for (std::size_t i = huff >> bits; i < (std::size_t{1} << sub_bits); i += std::size_t{1} << l)
        out[sub + i] = e;
    }
    --remaining[len];
    // Next code: a reversed increment of the 'len'-bit code. A longer code
    // that follows appends zero bits, which leave the reversed value alone.
    unsigned bit = 1u << (len - 1);
    while (huff & bit) bit >>= 1;
    huff = bit != 0 ? (huff & (bit - 1)) + bit : 0;
  }
  grow_to(bits);

  // The entries of a first code 'a' of length la are at its reversed code
  // plus every multiple of 2^la; above its bits, the index holds the bits
  // that follow it, whose own entry is the one at that index shifted down
  // by la. That entry may already be a pair, whose first literal and
  // length are the ones wanted.
  for (unsigned j = 0; j < nfirsts; ++j) {
    const FIRST_CODE a = firsts[j];
    const unsigned room = bits - a.len;
    const ENTRY head = static_cast<ENTRY>(a.literal) << E_VALUE_SHIFT | E_LITERAL | E_PAIR |
                       static_cast<ENTRY>(a.len) << 8 | a.len;
    for (std::size_t k = 0; k < (std::size_t{1} << room); ++k) {
      const ENTRY f = out[k];
      if ((f & E_LITERAL) == 0 || code_len(f) > room) continue;
      out[a.huff | k << a.len] =
          head + ((f >> E_VALUE_SHIFT & 0xFF) << (E_VALUE_SHIFT + 8)) + code_len(f);
    }
  }
  return incomplete ? HUFT_INCOMPLETE : HUFT_COMPLETE;
}

// ---- Decoding ------------------------------------------------------------------

constexpr std::uint64_t mask_of(unsigned n) noexcept { return (std::uint64_t{1} << n) - 1; }

// The fast loop needs 16 input bytes at hand (two 8-byte refills per
// round, each moving the cursor at most 7 bytes) and room for what one
// round writes: up to six literals, then a match of up to 258 bytes whose
// piece-wise copy may run 31 bytes past it (into the spare bytes when the
// round ends at the window end).
constexpr std::ptrdiff_t FAST_IN_MARGIN = 16;
constexpr std::size_t FAST_OUT_ROOM = 6 + DEFLATE_MAX_MATCH;
static_assert(INFLATE_OUT_SPARE >= 32, "a round may write past its end");
constexpr int FAST_FALL_BACK = -1;
// The fixed code: 9-bit literal/length codes and 5-bit distance codes fit
// one table level each.
static_assert(INFLATE_LITLEN_ROOT >= 9 && INFLATE_DIST_ROOT >= DEFLATE_FIXED_DIST_LEN);

// For a distance d below 8: the smallest multiple of d that is at least 8.
constexpr std::size_t PATTERN_STEP[8] = {8, 8, 8, 9, 8, 10, 12, 14};

// The extra bits of a length or distance entry 'e' from 'bits', the
// buffer as it was before the entry was consumed: the bits it consumed
// above its code. The entry's low byte is the bits it consumed and bits
// 8-11 its code's length, its flags (bits 12-15) clear; so with BMI2 one
// instruction (BZHI, which reads the count from the low byte of its index
// register) clears the bits above, and a shift by bits 8-13 does the rest.
template <bool BMI2>
inline std::uint64_t extra_bits(std::uint64_t bits, ENTRY e) noexcept {
#if defined(__x86_64__)
  if constexpr (BMI2) {
    std::uint64_t low;
    asm("bzhi %2, %1, %0" : "=r"(low) : "r"(bits), "r"(static_cast<std::uint64_t>(e)));
    return low >> ((e >> 8) & 63);
  }
#endif
  return (bits & mask_of(consumed(e))) >> code_len(e);
}

inline void copy8(unsigned char* d, const unsigned char* s) noexcept {
  std::uint64_t v;
  std::memcpy(&v, s, 8);
  std::memcpy(d, &v, 8);
}

inline void copy16(unsigned char* d, const unsigned char* s) noexcept {
  unsigned char v[16];
  std::memcpy(v, s, 16);
  std::memcpy(d, v, 16);
}

// Copies a match of 'len' bytes from 's' to 'd' (ending at 'end') at a
// distance of at least P, in pieces of P bytes, each of which reads only
// bytes written before it: the first N pieces unconditionally (most
// matches are no longer), then L at a time while the match lasts. The copy
// may run up to N * P - 1 bytes past the match (L <= N), into bytes not
// yet written.
template <std::size_t P, unsigned N, unsigned L>
inline void copy_pieces(unsigned char* d, const unsigned char* s, const unsigned char* end,
                        std::size_t len) noexcept {
  auto piece = [](unsigned char* to, const unsigned char* from) noexcept {
    if constexpr (P == 16) {
      copy16(to, from);
    } else {
      copy8(to, from);
    }
  };
  for (unsigned i = 0; i < N; ++i) piece(d + i * P, s + i * P);
  if (len <= N * P) return;
  d += N * P;
  s += N * P;
  static_assert(L <= N);
  do {
    for (unsigned i = 0; i < L; ++i) piece(d + i * P, s + i * P);
    d += L * P;
    s += L * P;
  } while (d < end);
}

// ACCEPT_NO_DISTANCE_CODES lifts one rule: a dynamic block that defines
// length codes but no distance code is then decoded as long as no length
// code occurs (zlib's rule, which tests compare against). FAST picks the
// fast loop where it can run; without it every code takes the careful loop
// (tests compare the two).
template <bool ACCEPT_NO_DISTANCE_CODES, bool FAST>
struct INFLATER {
  DECODER_STATE& st;
  BIT_INPUT in;
  unsigned char* const out;  // start of the window in the output area
  std::size_t w = 0;         // write position in the window
  bool wrapped = false;      // the window has been flushed at least once
  bool deflate64;
  std::size_t history;  // bytes kept before the window once it has wrapped

  INFLATER(DECODER_STATE& s, bool d64)
  noexcept
      : st(s),
        in(s),
        out(s.inflate_out + INFLATE_HISTORY),
        deflate64(d64),
        history(d64 ? DEFLATE64_WINDOW_SIZE : DEFLATE_WINDOW_SIZE) {}

  int flush_window(std::size_t n) noexcept {
    in.store();
    return st.flush(st.hook_ctx, out, n, false);
  }

  // Window full: hand it out, keep its end as the history, restart at 0.
  int wrap_window() noexcept {
    const int r = flush_window(DECODER_WSIZE);
    std::memcpy(out - history, out + DECODER_WSIZE - history, history);
    w = 0;
    wrapped = true;
    return r;
  }

  bool distance_ok(std::size_t dist) const noexcept { return wrapped || dist <= w; }

  // ---- Careful loop -----------------------------------------------------

  // Copies a match of any length whose distance has been checked, flushing
  // the window whenever it fills. Returns 0 or a flush status.
  int copy_match(std::size_t len, std::size_t dist) noexcept {
    while (len > 0) {
      std::size_t n = len;
      if (n > DECODER_WSIZE - w) n = DECODER_WSIZE - w;
      unsigned char* d = out + w;
      const unsigned char* s = d - dist;
      w += n;
      len -= n;
      if (dist == 1) {
        std::memset(d, *s, n);
      } else {
        // Pieces of at most 'dist' bytes never overlap their source.
        while (n > 0) {
          const std::size_t k = n < dist ? n : dist;
          std::memcpy(d, s, k);
          d += k;
          s += k;
          n -= k;
        }
      }
      if (w == DECODER_WSIZE) {
        const int r = wrap_window();
        if (r != 0) return r;
      }
    }
    return 0;
  }

  // Decodes one code with the careful bit rules into '*e' (a pair entry
  // stands for its first literal only) and consumes the code's bits, not
  // its extra bits. Returns false on exhausted input or an undefined code.
  bool careful_code(const TABLE& t, ENTRY* e_out) noexcept {
    if (!in.need(static_cast<int>(t.bits))) return false;
    const int held = in.count();  // below t.bits only at the end of the data
    ENTRY e = t.e[in.peek(static_cast<int>(t.bits))];
    unsigned len;
    if ((e & E_SUBTABLE) != 0) {
      const unsigned sub_bits = code_len(e);
      in.need(static_cast<int>(t.bits + sub_bits));
      e = t.e[value_of(e) + (in.peek(static_cast<int>(t.bits + sub_bits)) >> t.bits)];
      len = t.bits + code_len(e);
    } else {
      len = code_len(e);
    }
    if (is_undefined(e)) return false;
    // A code longer than the request table's first level needs a second
    // request, which fails once the data has ended before that level.
    if (len > t.request_bits && held < static_cast<int>(t.request_bits)) return false;
    in.dump(static_cast<int>(len));
    *e_out = e;
    return true;
  }

  // The extra bits of a length or distance entry.
  bool careful_extra(ENTRY e, std::size_t* v) noexcept {
    const int extra = static_cast<int>(consumed(e) - code_len(e));
    if (!in.need(extra)) return false;
    *v = value_of(e) + in.peek(extra);
    in.dump(extra);
    return true;
  }

  // One code of the careful loop. Returns FAST_FALL_BACK to go on,
  // DECODE_OK at the end of the block, or a status.
  int careful_step(const TABLE& lt, const TABLE& dt) noexcept {
    if (w == DECODER_WSIZE) {
      // The fast loop may stop with the window just full.
      const int r = wrap_window();
      if (r != 0) return r;
    }
    ENTRY e;
    if (!careful_code(lt, &e)) return DECODE_BAD_DATA;
    if ((e & E_LITERAL) != 0) {
      out[w++] = static_cast<unsigned char>(value_of(e));
      if (w == DECODER_WSIZE) {
        const int r = wrap_window();
        if (r != 0) return r;
      }
      return FAST_FALL_BACK;
    }
    if (is_end(e)) return DECODE_OK;
    std::size_t len, dist;
    if (!careful_extra(e, &len)) return DECODE_BAD_DATA;
    ENTRY d;
    if (!careful_code(dt, &d) || !careful_extra(d, &dist)) return DECODE_BAD_DATA;
    if (!distance_ok(dist)) return DECODE_BAD_DATA;
    const int r = copy_match(len, dist);
    return r != 0 ? r : FAST_FALL_BACK;
  }

  // ---- Fast loop ----------------------------------------------------------

  // Decodes codes while FAST_IN_MARGIN input bytes are at hand and the
  // window has FAST_OUT_ROOM bytes free. The bit buffer, its count, the
  // cursor and the writer live in locals so that they stay in registers.
  // Each entry is consumed before its kind is tested, and the next
  // literal/length entry is looked up as soon as the bits are there: before
  // the refill that follows the round's last code (at least 19 bits are
  // still held then, enough for a first-level lookup, and a refill leaves
  // the held bits as they are) and before a match is copied, so that the
  // lookups overlap the other work.
  //
  // Two liberties keep the refill free of branches. The bits above the
  // count are not cleared: each refill ORs in the same input bits they
  // already hold, so they are masked off only on the way out. And only the
  // low byte of 'bk' is the count: consuming subtracts a whole entry, whose
  // low byte is the bits it takes. Returns FAST_FALL_BACK when a condition
  // fails, DECODE_OK at the end of the block, or a status.
  template <bool D64, bool BMI2>
  __attribute__((always_inline)) inline int fast_loop(const TABLE& lt, const TABLE& dt) noexcept {
    const ENTRY* const ltab = lt.e;
    const ENTRY* const dtab = dt.e;
    // Every table the fast loop sees has first levels of these widths.
    constexpr std::uint64_t lmask = mask_of(INFLATE_LITLEN_ROOT);
    constexpr std::uint64_t dmask = mask_of(INFLATE_DIST_ROOT);
    const unsigned char* ip = in.cursor();
    const unsigned char* const in_end = in.end();
    if (in_end - ip < FAST_IN_MARGIN) return FAST_FALL_BACK;
    std::uint64_t bb = in.bits();
    std::uint32_t bk = static_cast<std::uint32_t>(in.count());
    unsigned char* op = out + w;
    unsigned char* const out_limit = out + (DECODER_WSIZE - FAST_OUT_ROOM);
    // Matches may reach back to here: the start of the output, or once the
    // window has wrapped, the whole history.
    const unsigned char* lowest = wrapped ? out - history : out;
    int result = FAST_FALL_BACK;

    // Tops the buffer up to 56..63 bits.
    auto refill = [&]() noexcept {
      bb |= load_le64(ip) << (bk & 63);
      ip += 7 - ((bk >> 3) & 7);
      bk |= 56;
    };
    auto consume = [&](ENTRY e) noexcept {
      bb >>= static_cast<std::uint8_t>(e);
      bk -= e;
    };
    // Writes the literal or the two literals of 'e' (the flag shifted down
    // is the second one's count: a shift and a mask, not a test).
    auto put_literals = [&](ENTRY e) noexcept {
      store_le16(op, static_cast<std::uint16_t>(value_of(e)));
      op += 1 + ((e >> PAIR_SHIFT) & 1);
    };

    refill();
    ENTRY e = ltab[bb & lmask];
    while (op < out_limit && in_end - ip >= FAST_IN_MARGIN) {
      // Here the buffer holds at least 56 bits. Three first-level literal
      // entries take at most 33 bits; after two, a length code (sub-table
      // included) with its extra bits takes at most 31 (20 in Deflate),
      // and a literal of a sub-table at most 15. After the refill below, a
      // distance code with its extra bits takes at most 29.
      std::uint64_t saved = bb;
      consume(e);
      if (e & E_LITERAL) {
        put_literals(e);
        e = ltab[bb & lmask];
        saved = bb;
        consume(e);
        if (e & E_LITERAL) {
          put_literals(e);
          e = ltab[bb & lmask];
          saved = bb;
          consume(e);
          if (e & E_LITERAL) {
            put_literals(e);
            e = ltab[bb & lmask];
            refill();
            continue;
          }
        }
      }
      if (e & E_EXCEPTION) {
        if (e & E_SUBTABLE) {
          e = ltab[value_of(e) + (bb & mask_of(code_len(e)))];
          saved = bb;
          consume(e);
          if (e & E_LITERAL) {
            *op++ = static_cast<unsigned char>(value_of(e));
            e = ltab[bb & lmask];
            refill();
            continue;
          }
        }
        if (e & E_EXCEPTION) {
          result = is_end(e) ? DECODE_OK : DECODE_BAD_DATA;
          break;
        }
      }
      const std::size_t len = value_of(e) + extra_bits<BMI2>(saved, e);

      // In Deflate at least 14 bits are left after the length, enough for
      // the distance's first-level lookup, which then need not wait for
      // the refill; a Deflate64 length may leave only 3.
      ENTRY d;
      if constexpr (D64) {
        refill();
        d = dtab[bb & dmask];
      } else {
        d = dtab[bb & dmask];
        refill();
      }
      saved = bb;
      consume(d);
      if (d & E_EXCEPTION) {
        if ((d & E_SUBTABLE) == 0) {
          result = DECODE_BAD_DATA;
          break;
        }
        d = dtab[value_of(d) + (bb & mask_of(code_len(d)))];
        saved = bb;
        consume(d);
        if (d & E_EXCEPTION) {
          result = DECODE_BAD_DATA;
          break;
        }
      }
      const std::size_t dist = value_of(d) + extra_bits<BMI2>(saved, d);
      e = ltab[bb & lmask];
      refill();
      if (dist > static_cast<std::size_t>(op - lowest)) {
        result = DECODE_BAD_DATA;  // before the start of the output
        break;
      }

      if (D64 && len > DEFLATE_MAX_MATCH) {
        // A long Deflate64 match: the careful copy, which flushes as it goes.
        in.set_raw(ip, bb & mask_of(bk & 63), static_cast<int>(bk & 63));
        w = static_cast<std::size_t>(op - out);
        const int r = copy_match(len, dist);
        if (r != 0) return r;
        ip = in.cursor();
        bb = in.bits();
        bk = static_cast<std::uint32_t>(in.count());
        op = out + w;
        lowest = wrapped ? out - history : out;  // the copy may have wrapped the window
        e = ltab[bb & lmask];                    // the buffer was just topped up
        continue;
      }

      unsigned char* d8 = op;
      const unsigned char* s8 = op - dist;
      op += len;
      if (dist >= 16) {
        copy_pieces<16, 2, 2>(d8, s8, op, len);
      } else if (dist >= 8) {
        copy_pieces<8, 3, 1>(d8, s8, op, len);
      } else if (dist == 1) {
        const std::uint64_t v = 0x0101010101010101ull * *s8;
        do {
          std::memcpy(d8, &v, 8);
          d8 += 8;
        } while (d8 < op);
      } else {
        // The first 8 bytes one by one; after them the copy repeats from a
        // multiple of the distance that is at least 8 back.
        for (int i = 0; i < 8; ++i) d8[i] = s8[i];
        s8 = d8 + 8 - PATTERN_STEP[dist];
        d8 += 8;
        while (d8 < op) {
          copy8(d8, s8);
          d8 += 8;
          s8 += 8;
        }
      }
    }
    in.set_raw(ip, bb & mask_of(bk & 63), static_cast<int>(bk & 63));
    w = static_cast<std::size_t>(op - out);
    return result;
  }

#if defined(__x86_64__)
  // The same loop where the processor has the BMI2 shifts and masks: shifts
  // by a count in any register and masks in one instruction take most of
  // the work out of extracting bits.
  template <bool D64>
  __attribute__((target("bmi2"))) int fast_loop_bmi2(const TABLE& lt, const TABLE& dt) noexcept {
    return fast_loop<D64, true>(lt, dt);
  }
#endif

  int fast_codes(const TABLE& lt, const TABLE& dt) noexcept {
#if defined(__x86_64__)
    static const bool bmi2 = cpu_features().bmi2;
    if (bmi2) return deflate64 ? fast_loop_bmi2<true>(lt, dt) : fast_loop_bmi2<false>(lt, dt);
#endif
    return deflate64 ? fast_loop<true, false>(lt, dt) : fast_loop<false, false>(lt, dt);
  }

  // Decodes the codes of one block up to its end-of-block code.
  int inflate_codes(const TABLE& lt, const TABLE& dt) noexcept {
    for (;;) {
      if constexpr (FAST) {
        const int f = fast_codes(lt, dt);
        if (f != FAST_FALL_BACK) return f;
      }
      const int r = careful_step(lt, dt);
      if (r != FAST_FALL_BACK) return r;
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
      out[w++] = static_cast<unsigned char>(in.peek(8));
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
      std::memcpy(out + w, in.cursor(), k);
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
  void fixed_tables(TABLE* lt, TABLE* dt) noexcept {
    const int v = deflate64 ? 1 : 0;
    unsigned l[DEFLATE_NUM_LITLEN_SYMS];
    for (unsigned i = 0; i < DEFLATE_NUM_LITLEN_SYMS; ++i) l[i] = deflate_fixed_litlen_len(i);
    // The fixed code is complete and fits its tables, so neither build fails.
    build_table(l, DEFLATE_NUM_LITLEN_SYMS, LITLEN_SYMBOLS[v], INFLATE_LITLEN_ROOT,
                INFLATE_LBITS_FIXED, false, st.fixed_litlen[v], INFLATE_FIXED_LITLEN_ENTRIES, lt);
    for (unsigned i = 0; i < DEFLATE_NUM_DIST_SYMS; ++i) l[i] = DEFLATE_FIXED_DIST_LEN;
    build_table(l, DEFLATE_NUM_DIST_SYMS, DIST_SYMBOLS[v], INFLATE_DIST_ROOT, INFLATE_DBITS_FIXED,
                false, st.fixed_dist[v], INFLATE_FIXED_DIST_ENTRIES, dt);
    st.fixed_ready[v] = true;
  }

  int inflate_fixed() noexcept {
    const int v = deflate64 ? 1 : 0;
    TABLE lt, dt;
    if (st.fixed_ready[v]) {
      // The shape of the fixed tables is known: one level each.
      lt = TABLE{st.fixed_litlen[v], INFLATE_LITLEN_ROOT,
                 static_cast<unsigned>(INFLATE_LBITS_FIXED)};
      dt = TABLE{st.fixed_dist[v], INFLATE_DIST_ROOT, static_cast<unsigned>(INFLATE_DBITS_FIXED)};
    } else {
      fixed_tables(&lt, &dt);
    }
    return inflate_codes(lt, dt);
  }

  int read_bits(int n, unsigned* out_bits) noexcept {
    if (!in.need(n)) return DECODE_BAD_DATA;
    *out_bits = in.peek(n);
    in.dump(n);
    return DECODE_OK;
  }

  // Decodes code lengths into 'll' from '*i' on, up to 'total' or until
  // fewer than 8 input bytes are at hand, and updates '*i' and '*prev'
  // (the previous length) for the careful loop that goes on from there.
  // With 8 bytes at hand one load tops the bit buffer up to at least 56
  // bits, more than a code and its extra bits take (14), so none of the
  // end-of-data rules can come into play. Returns DECODE_OK, or
  // DECODE_BAD_DATA for an undefined code or a repeat past the end.
  int fast_lengths(const TABLE& ct, unsigned* ll, unsigned total, unsigned* i_io,
                   unsigned* prev_io) noexcept {
    const unsigned char* ip = in.cursor();
    const unsigned char* const in_end = in.end();
    if (in.count() < 0) return DECODE_OK;
    std::uint64_t bb = in.bits();
    unsigned bk = static_cast<unsigned>(in.count());
    unsigned i = *i_io;
    unsigned prev = *prev_io;
    int result = DECODE_OK;
    // Code length codes are at most 7 bits long: one table level.
    static_assert(INFLATE_CODELEN_BITS >= 7);
    while (i < total && in_end - ip >= 8) {
      // As in the fast loop: the bits above the count are the next input
      // bits or zero, so each refill ORs in what they already hold.
      bb |= load_le64(ip) << bk;
      ip += 7 - (bk >> 3);
      bk |= 56;
      const ENTRY e = ct.e[bb & mask_of(INFLATE_CODELEN_BITS)];
      if (is_undefined(e)) {
        result = DECODE_BAD_DATA;
        break;
      }
      // The low byte is the code's length (no extra bits in this table).
      bb >>= static_cast<std::uint8_t>(e);
      bk -= static_cast<std::uint8_t>(e);
      const unsigned sym = value_of(e);
      if (sym < DEFLATE_REP_3_6) {
        ll[i++] = prev = sym;
        continue;
      }
      const unsigned n = DEFLATE_CODELEN_EXTRA[sym];
      const unsigned extra = static_cast<unsigned>(bb & mask_of(n));
      bb >>= n;
      bk -= n;
      unsigned rep;
      unsigned val = 0;
      if (sym == DEFLATE_REP_3_6) {
        rep = DEFLATE_REP_3_6_BASE + extra;
        val = prev;
      } else {
        rep =
            (sym == DEFLATE_REPZ_3_10 ? DEFLATE_REPZ_3_10_BASE : DEFLATE_REPZ_11_138_BASE) + extra;
        prev = 0;
      }
      if (i + rep > total) {
        result = DECODE_BAD_DATA;
        break;
      }
      while (rep-- > 0) ll[i++] = val;
    }
    in.set_raw(ip, bb & mask_of(bk), static_cast<int>(bk));
    *i_io = i;
    *prev_io = prev;
    return result;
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
    TABLE ct;
    int r =
        build_table(ll, DEFLATE_NUM_CODELEN_CODES, CODELEN_SYMBOLS, INFLATE_CODELEN_BITS,
                    INFLATE_CODELEN_BITS, false, st.inflate_codelen, INFLATE_CODELEN_ENTRIES, &ct);
    if (ct.bits == 0 || r == HUFT_INCOMPLETE) r = DECODE_BAD_DATA;
    if (r != 0) return r;

    // Literal/length and distance lengths as one sequence.
    const unsigned total = nl + nd;
    unsigned prev = 0;
    unsigned i = 0;
    if constexpr (FAST) {
      if (fast_lengths(ct, ll, total, &i, &prev) != DECODE_OK) return DECODE_BAD_DATA;
    }
    while (i < total) {
      ENTRY e;
      if (!careful_code(ct, &e)) return DECODE_BAD_DATA;
      const unsigned sym = value_of(e);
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
      if (r != 0 || i + rep > total) return DECODE_BAD_DATA;
      if (sym != DEFLATE_REP_3_6) prev = 0;
      while (rep-- > 0) ll[i++] = val;
    }

    const int v = deflate64 ? 1 : 0;
    // Pairs of literals save the fast loop a lookup per two literals but
    // cost a pass over the whole first level: a member known to be small
    // (most of the files of an archive of many) decodes sooner without.
    const bool pairs = FAST && !(st.member_ucsize > 0 && st.member_ucsize < INFLATE_PAIRS_FROM);
    TABLE lt;
    r = build_table(ll, nl, LITLEN_SYMBOLS[v], INFLATE_LITLEN_ROOT, INFLATE_LBITS_DYNAMIC, pairs,
                    st.inflate_litlen, INFLATE_LITLEN_ENTRIES, &lt);
    if (lt.bits == 0 || r == HUFT_INCOMPLETE) r = DECODE_BAD_DATA;
    if (r != 0) return r;
    TABLE dt;
    r = build_table(ll + nl, nd, DIST_SYMBOLS[v], INFLATE_DIST_ROOT, INFLATE_DBITS_DYNAMIC, false,
                    st.inflate_dist, INFLATE_DIST_ENTRIES, &dt);
    if (r == HUFT_INCOMPLETE) r = DECODE_OK;  // an incomplete distance code is allowed
    if (r == DECODE_OK && dt.bits == 0 && nl > DEFLATE_MIN_LITLEN_COUNT &&
        !ACCEPT_NO_DISTANCE_CODES)
      r = DECODE_BAD_DATA;
    if (r != 0) return r;
    // With no distance codes the table is one undefined entry, which any
    // length code then meets.
    return inflate_codes(lt, dt);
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

template <bool ACCEPT_NO_DISTANCE_CODES, bool FAST>
int inflate_run(DECODER_STATE& st, bool is_deflate64) noexcept {
  INFLATER<ACCEPT_NO_DISTANCE_CODES, FAST> inf(st, is_deflate64);
  return inf.run();
}

int inflate_kavri(DECODER_STATE& st, bool is_deflate64) noexcept {
  return inflate_run<false, true>(st, is_deflate64);
}

// The forms for the tests (inflate_test_hooks.h): under zlib's rule, and
// with the careful loop alone. The extractor never runs them.
template int inflate_run<true, true>(DECODER_STATE& st, bool is_deflate64) noexcept;
template int inflate_run<false, false>(DECODER_STATE& st, bool is_deflate64) noexcept;
template int inflate_run<true, false>(DECODER_STATE& st, bool is_deflate64) noexcept;

int inflate_free(DECODER_STATE& st) noexcept {
  st.fixed_ready[0] = false;
  st.fixed_ready[1] = false;
  return 0;
}
