// zip/write/deflate_match.cpp - the match finder: lazy matching over hash
// chains in a sliding 64 KiB window.
//
// The window holds up to 64 KiB of input; `strstart` is the current
// position and `lookahead` the valid bytes from there on. Every position
// whose three bytes are known is inserted into a hash chain: `head` holds
// the most recent position of each 15-bit hash, `prev` links each position
// to the previous one with the same hash. Position 0 doubles as the end of
// a chain, so it can never start a match. When the current position passes
// 32768 + 32506 the upper half is moved down and all positions lose 32768.
//
// Matching is lazy: a match found at one position is emitted only if the
// next position does not give a longer one; otherwise the first byte goes
// out as a literal and the longer match is considered in turn.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/byte_order.h"
#include "lib/compiler.h"
#include "zip/write/deflate.h"
#include "zip/write/deflate_state.h"
#include "zip/write/encoder_constants.h"

namespace {

// ct_tally(0, lc) for a literal, with the common case inline: only the
// symbol that completes a group of 4096 or fills the buffer takes the
// full path, where the block end is decided.
inline bool ct_tally_literal(DEFLATE_STATE& s, unsigned lc) noexcept {
  const unsigned n = s.last_lit + 1;
  if ((n & 0xFFF) == 0 || n >= ENCODER_LIT_BUFSIZE - 1) return ct_tally(0, lc);
  s.l_buf[s.last_lit] = static_cast<std::uint8_t>(lc);
  s.last_lit = n;
  ++s.dyn_ltree[lc].freq;
  s.flag_bit <<= 1;
  if ((n & 7) == 0) {
    s.flag_buf[s.last_flags++] = static_cast<std::uint8_t>(s.flags);
    s.flags = 0;
    s.flag_bit = 1;
  }
  return false;
}

DEFLATE_STATE process_state;
}  // namespace

thread_local constinit DEFLATE_STATE* deflate_state_of_thread = &process_state;

DEFLATE_THREAD_STATE::DEFLATE_THREAD_STATE() noexcept : previous_(deflate_state_of_thread) {
  // Not operator new: a caller's new handler may end the process, while a
  // worker that cannot get its state leaves its work to another thread.
  constexpr std::size_t align = alignof(DEFLATE_STATE);
  constexpr std::size_t size = (sizeof(DEFLATE_STATE) + align - 1) / align * align;
  void* mem = std::aligned_alloc(align, size);
  if (mem == nullptr) return;
  std::memset(mem, 0, size);
  state_ = new (mem) DEFLATE_STATE;
  deflate_state_of_thread = state_;
}

DEFLATE_THREAD_STATE::~DEFLATE_THREAD_STATE() {
  if (state_ == nullptr) return;
  deflate_state_of_thread = previous_;
  state_->~DEFLATE_STATE();
  std::free(state_);
}

namespace {

/// Per-level parameters of the match finder. For levels 1 to 3 the second
/// column is the greedy coder's insertion limit; this compressor runs the
/// lazy coder at every level, which then takes it as its lazy threshold.
struct CONFIG {
  std::uint16_t good_length;
  std::uint16_t max_lazy;
  std::uint16_t nice_length;
  std::uint16_t max_chain;
};

constexpr CONFIG configuration_table[10] = {
    {0, 0, 0, 0},          // 0: store only
    {4, 4, 8, 4},          // 1: fastest
    {4, 5, 16, 8},         // 2
    {4, 6, 32, 32},        // 3
    {4, 4, 16, 16},        // 4: lazy matching from here on
    {8, 16, 32, 32},       // 5
    {8, 16, 128, 128},     // 6
    {8, 32, 128, 256},     // 7
    {32, 128, 258, 1024},  // 8
    {32, 258, 258, 4096},  // 9: maximum compression
};

inline void update_hash(unsigned& h, std::uint8_t c) {
  h = ((h << ENCODER_HASH_SHIFT) ^ c) & ENCODER_HASH_MASK;
}

// The three-byte hash of the string at 'p': the value `ins_h` has once
// the string is inserted (each byte shifted by 5 bits, the oldest out).
inline unsigned hash3(const std::uint8_t* p) {
  return ((unsigned{p[0]} << (2 * ENCODER_HASH_SHIFT)) ^ (unsigned{p[1]} << ENCODER_HASH_SHIFT) ^
          p[2]) &
         ENCODER_HASH_MASK;
}

// The first KEY bytes at 'p' (4 to 32).
template <unsigned KEY>
inline unsigned hash_key(const std::uint8_t* p) {
  if constexpr (KEY <= 8) {
    return static_cast<unsigned>(((load_le64(p) << (64 - 8 * KEY)) * 0x9E3779B97F4A7C15ull) >>
                                 (64 - ENCODER_KEY_HASH_BITS));
  } else if constexpr (KEY <= 16) {
    const std::uint64_t tail = load_le64(p + 8) << (128 - 8 * KEY);
    const std::uint64_t h = load_le64(p) * 0x9E3779B97F4A7C15ull ^ tail * 0xC2B2AE3D27D4EB4Full;
    return static_cast<unsigned>(h >> (64 - ENCODER_KEY_HASH_BITS));
  } else if constexpr (KEY <= 24) {
    const std::uint64_t tail = load_le64(p + 16) << (192 - 8 * KEY);
    const std::uint64_t h = load_le64(p) * 0x9E3779B97F4A7C15ull ^
                            load_le64(p + 8) * 0xC2B2AE3D27D4EB4Full ^ tail * 0x165667B19E3779F9ull;
    return static_cast<unsigned>(h >> (64 - ENCODER_KEY_HASH_BITS));
  } else {
    static_assert(KEY <= 32);
    const std::uint64_t tail = load_le64(p + 24) << (256 - 8 * KEY);
    const std::uint64_t h =
        load_le64(p) * 0x9E3779B97F4A7C15ull ^ load_le64(p + 8) * 0xC2B2AE3D27D4EB4Full ^
        load_le64(p + 16) * 0x165667B19E3779F9ull ^ tail * 0x27D4EB2F165667C5ull;
    return static_cast<unsigned>(h >> (64 - ENCODER_KEY_HASH_BITS));
  }
}

/// c.next of a chain whose head table has not been cleared for the entry:
/// an entry that never walks the chain never pays for clearing it.
constexpr unsigned KEY_CHAIN_UNUSED = ~0u;

/// Links the positions from c.next up to `strstart` (included) into the
/// lazily filled KEY-byte chain 'c'. Their keys lie within the input read
/// so far (the lookahead covers more than a key from `strstart`), or the
/// input has ended and the bytes after it no longer change. Positions below
/// 'limit' are never candidates again and are left out.
template <unsigned KEY>
inline void link_keys(DEFLATE_STATE& s, DEFLATE_STATE::LAZY_KEY_CHAIN& c, unsigned limit) {
  if (c.next == KEY_CHAIN_UNUSED) {
    std::memset(c.head, 0, sizeof c.head);
    c.next = 0;
  }
  const unsigned end = s.strstart;
  for (unsigned pos = c.next > limit ? c.next : limit; pos <= end; ++pos) {
    const unsigned h = hash_key<KEY>(s.window + pos);
    c.prev[pos & ENCODER_WMASK] = c.head[h];
    c.head[h] = static_cast<std::uint16_t>(pos);
  }
  if (end + 1 > c.next) c.next = end + 1;
}

/// Numbers the positions from `ord_next` up to `strstart` (included) in
/// their three-byte hash chains, leaving out those below 'limit' as
/// link_keys does.
inline void number_positions(DEFLATE_STATE& s, unsigned limit) {
  const unsigned end = s.strstart;
  for (unsigned pos = s.ord_next > limit ? s.ord_next : limit; pos <= end; ++pos)
    s.chain_ord[pos & ENCODER_WMASK] =
        s.chain_count[hash3(s.window + pos)]++;  // wraps, see chain_ord
  if (end + 1 > s.ord_next) s.ord_next = end + 1;
}

/// Links position 'pos' into every keyed chain from ENCODER_KEYS[I] on
/// (their `next` is left to the caller).
template <unsigned I = 0>
inline void link_position(DEFLATE_STATE& s, unsigned pos) {
  DEFLATE_STATE::LAZY_KEY_CHAIN& c = s.keys[I];
  const unsigned h = hash_key<ENCODER_KEYS[I]>(s.window + pos);
  c.prev[pos & ENCODER_WMASK] = c.head[h];
  c.head[h] = static_cast<std::uint16_t>(pos);
  if constexpr (I + 1 < ENCODER_KEY_CHAINS) link_position<I + 1>(s, pos);
}

/// link_keys for every keyed chain from ENCODER_KEYS[I] on.
template <unsigned I = 0>
inline void link_all_keys(DEFLATE_STATE& s, unsigned limit) {
  link_keys<ENCODER_KEYS[I]>(s, s.keys[I], limit);
  if constexpr (I + 1 < ENCODER_KEY_CHAINS) link_all_keys<I + 1>(s, limit);
}

/// Whether the ordinals and every keyed chain stop just before 'pos'.
inline bool keys_end_at(const DEFLATE_STATE& s, unsigned pos) {
  if (s.ord_next != pos) return false;
  for (const DEFLATE_STATE::LAZY_KEY_CHAIN& c : s.keys)
    if (c.next != pos) return false;
  return true;
}

/// Marks the ordinals and every keyed chain as brought up to 'next'.
inline void keys_end_now(DEFLATE_STATE& s, unsigned next) {
  s.ord_next = next;
  for (DEFLATE_STATE::LAZY_KEY_CHAIN& c : s.keys) c.next = next;
}

/// keep_keys where the ordinals or a keyed chain stop before `strstart`
/// - 1: each is brought up to `strstart` from where it stopped. Out of
/// line, so that the usual case of keep_keys stays small where it is
/// inlined.
__attribute__((noinline)) void catch_up_keys(DEFLATE_STATE& s) {
  const unsigned pos = s.strstart;
  const unsigned limit = pos > ENCODER_MAX_DIST ? pos - ENCODER_MAX_DIST : ENCODER_NIL;
  number_positions(s, limit);
  link_all_keys(s, limit);
}

/// Brings the keyed chains and the ordinals up to `strstart` while the
/// input is one where most searches walk them (`eager_keys`): all of them
/// in one step per position, which costs less than bringing each up to
/// date in the searches that walk it.
/// Always inlined into the loops that insert one position at a time, where
/// a call for each position took a few percent of the time on machine code.
__attribute__((always_inline)) inline void keep_keys(DEFLATE_STATE& s) {
  if (!s.eager_keys) return;
  const unsigned pos = s.strstart;
  if (keys_end_at(s, pos)) {
    // The usual case: only the position just inserted is new.
    s.chain_ord[pos & ENCODER_WMASK] = s.chain_count[s.ins_h]++;
    link_position(s, pos);
    keys_end_now(s, pos + 1);
  } else {
    catch_up_keys(s);
  }
}

/// Inserts the string at 's' into its hash chain and returns the previous
/// head of that chain.
inline unsigned insert_string(DEFLATE_STATE& s, unsigned pos) {
  update_hash(s.ins_h, s.window[pos + (DEFLATE_MIN_MATCH - 1)]);
  const unsigned match_head = s.head[s.ins_h];
  s.prev[pos & ENCODER_WMASK] = static_cast<std::uint16_t>(match_head);
  s.head[s.ins_h] = static_cast<std::uint16_t>(pos);
  return match_head;
}

/// Inserts the strings at positions from..end-1 (end > from) and returns
/// the chain head the last one replaced. The same as insert_string for
/// each (and keep_keys where the keyed chains are up to date), but the
/// hash, and the head and counter of a hash that repeats (as in runs of
/// one byte), stay in registers instead of making every insertion wait
/// for the previous one's stores.
template <bool KEYS>
inline unsigned insert_run_as(DEFLATE_STATE& s, unsigned from, unsigned end) {
  unsigned h = s.ins_h;
  unsigned last_h = ENCODER_HASH_SIZE;  // no hash cached yet
  unsigned cached_head = 0;
  std::uint16_t cached_count = 0;
  unsigned match_head = ENCODER_NIL;
  for (unsigned pos = from; pos < end; ++pos) {
    update_hash(h, s.window[pos + (DEFLATE_MIN_MATCH - 1)]);
    if (h != last_h) {
      if (last_h != ENCODER_HASH_SIZE) {
        s.head[last_h] = static_cast<std::uint16_t>(cached_head);
        if constexpr (KEYS) s.chain_count[last_h] = cached_count;
      }
      last_h = h;
      cached_head = s.head[h];
      if constexpr (KEYS) cached_count = s.chain_count[h];
    }
    match_head = cached_head;
    s.prev[pos & ENCODER_WMASK] = static_cast<std::uint16_t>(match_head);
    cached_head = pos;
    if constexpr (KEYS) {
      s.chain_ord[pos & ENCODER_WMASK] = cached_count++;  // wraps at 65536, see chain_ord
      link_position(s, pos);
    }
  }
  s.head[last_h] = static_cast<std::uint16_t>(cached_head);
  if constexpr (KEYS) {
    s.chain_count[last_h] = cached_count;
    keys_end_now(s, end);
  }
  s.ins_h = h;
  return match_head;
}

inline unsigned insert_run(DEFLATE_STATE& s, unsigned from, unsigned end) {
  if (s.eager_keys && keys_end_at(s, from)) return insert_run_as<true>(s, from, end);
  return insert_run_as<false>(s, from, end);
}

/// Number of equal leading bytes of 'a' and 'b', at most DEFLATE_MAX_MATCH.
/// Reads up to 7 bytes past the 258th (the window has slack for it).
inline unsigned match_length(const std::uint8_t* a, const std::uint8_t* b) {
  unsigned len = 0;
  while (len < DEFLATE_MAX_MATCH) {
    const std::uint64_t diff = load_le64(a + len) ^ load_le64(b + len);
    if (diff != 0) {
      // Little-endian loads: the lowest set bit marks the first difference.
      len += static_cast<unsigned>(std::countr_zero(diff)) >> 3;
      return len < DEFLATE_MAX_MATCH ? len : DEFLATE_MAX_MATCH;
    }
    len += 8;
  }
  return DEFLATE_MAX_MATCH;
}

/// Reads input into the window at 'pos', at most 'size' bytes. Returns the
/// count; 0 at end of input or on a read error, which both end the input.
unsigned read_input(DEFLATE_STATE& s, unsigned pos, unsigned size) {
  if (size == 0 || s.read_buf == nullptr) return 0;
  const int n = s.read_buf(reinterpret_cast<char*>(s.window + pos), size);
  if (n <= 0) return 0;
  return static_cast<unsigned>(n) < size ? static_cast<unsigned>(n) : size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Window filling and sliding
// ---------------------------------------------------------------------------

/// Moves the 'n' positions of 'table' (a multiple of 8) down by the window
/// half; those in the lower half become the chain end: a subtraction that
/// stops at zero, eight entries at a time where the processor has it.
static void slide_table(std::uint16_t* table, unsigned n) noexcept {
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi16(static_cast<short>(ENCODER_WSIZE));
  for (unsigned i = 0; i < n; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(table + i);
    _mm_storeu_si128(p, _mm_subs_epu16(_mm_loadu_si128(p), half));
  }
#else
  for (unsigned i = 0; i < n; ++i) {
    const std::uint16_t m = table[i];
    table[i] = m >= ENCODER_WSIZE ? static_cast<std::uint16_t>(m - ENCODER_WSIZE) : 0;
  }
#endif
}

/// Reads more input when the lookahead is short, sliding the window first
/// when the current position is in its upper end. Repeats while fewer than
/// ENCODER_MIN_LOOKAHEAD bytes are available and the input has not ended.
static void fill_window() noexcept {
  DEFLATE_STATE& s = deflate_state();
  do {
    unsigned more = ENCODER_WINDOW_SIZE - s.lookahead - s.strstart;
    if (s.strstart >= ENCODER_WSIZE + ENCODER_MAX_DIST) {
      std::memcpy(s.window, s.window + ENCODER_WSIZE, ENCODER_WSIZE);
      s.match_start = s.match_start >= ENCODER_WSIZE ? s.match_start - ENCODER_WSIZE : 0;
      s.strstart -= ENCODER_WSIZE;
      s.block_start -= static_cast<long>(ENCODER_WSIZE);
      // Positions in the lower half are gone; they become the chain end.
      slide_table(s.head, ENCODER_HASH_SIZE);
      slide_table(s.prev, ENCODER_WSIZE);
      s.ord_next = s.ord_next >= ENCODER_WSIZE ? s.ord_next - ENCODER_WSIZE : 0;
      for (DEFLATE_STATE::LAZY_KEY_CHAIN& c : s.keys) {
        if (c.next == KEY_CHAIN_UNUSED) continue;
        if (c.next <= ENCODER_WSIZE) {
          // Nothing linked survives the slide: the chain starts afresh, and
          // its links are all written again before they are read.
          std::memset(c.head, 0, sizeof c.head);
          c.next = 0;
          continue;
        }
        c.next -= ENCODER_WSIZE;
        slide_table(c.head, ENCODER_KEY_HASH_SIZE);
        slide_table(c.prev, ENCODER_WSIZE);
      }
      more += ENCODER_WSIZE;
    }
    const unsigned n = read_input(s, s.strstart + s.lookahead, more);
    if (n == 0) {
      s.eofile = true;
    } else {
      s.lookahead += n;
    }
  } while (s.lookahead < ENCODER_MIN_LOOKAHEAD && !s.eofile);
}

// ---------------------------------------------------------------------------
// Entry start
// ---------------------------------------------------------------------------

void set_read_buf(deflate_read_fn fn) noexcept { deflate_state().read_buf = fn; }

void set_whole_entry_store(bool allowed) noexcept { deflate_state().whole_entry_store = allowed; }

const char* deflate_error_text() noexcept { return deflate_state().error_text; }

int lm_init(int level, std::uint16_t* flags) noexcept {
  DEFLATE_STATE& s = deflate_state();
  s.error_text = "";
  if (level < 1 || level > 9) {
    s.error_text = "bad pack level";
    return ENCODER_ERR_LOGIC;
  }
  s.level = level;
  std::memset(s.head, 0, sizeof s.head);
  // The keyed chains are cleared when first walked; the ordinals need no
  // clearing, since only their differences count.
  for (DEFLATE_STATE::LAZY_KEY_CHAIN& c : s.keys) c.next = KEY_CHAIN_UNUSED;
  s.ord_next = 0;
  s.eager_keys = false;
  s.keyed_walks = 0;
  // prev needs no clearing: a position is linked before it is ever read.
  const CONFIG& c = configuration_table[level];
  s.good_match = c.good_length;
  s.max_lazy_match = c.max_lazy;
  s.nice_match = c.nice_length;
  s.max_chain_length = c.max_chain;
  if (flags != nullptr) {
    if (level >= 8) *flags |= ZIP_FLAG_DEFLATE_MAX;
    if (level <= 2) *flags |= ZIP_FLAG_DEFLATE_FAST;
  }
  s.strstart = 0;
  s.block_start = 0;
  s.match_start = 0;
  s.prev_length = DEFLATE_MIN_MATCH - 1;
  s.eofile = false;
  s.ins_h = 0;

  s.lookahead = read_input(s, 0, ENCODER_WINDOW_SIZE);
  if (s.lookahead == 0) {
    s.eofile = true;
  }
  // Bytes past the input take part in comparisons (never in a match that
  // is used); zero them so that nothing of an earlier entry is seen.
  std::memset(s.window + s.lookahead, 0, sizeof s.window - s.lookahead);
  while (s.lookahead < ENCODER_MIN_LOOKAHEAD && !s.eofile) fill_window();

  for (unsigned j = 0; j < DEFLATE_MIN_MATCH - 1; ++j) update_hash(s.ins_h, s.window[j]);
  return 0;
}

// ---------------------------------------------------------------------------
// Longest match
// ---------------------------------------------------------------------------

namespace {

/// Steps of a keyed walk between two reach tests of candidates that
/// cannot win (a power of two).
constexpr unsigned REACH_TEST_EVERY = 32;

/// Search state handed between the chain walks of longest_match_kavri.
struct KEYED_SEARCH {
  const std::uint8_t* scan;
  unsigned limit;
  std::uint16_t head_ord;
  unsigned max_candidates;
  unsigned nice;
  unsigned best_len;
  unsigned end_off;
  std::uint16_t scan_end;
  unsigned resume_below;  // candidates at or above it were examined
  unsigned run;           // leading bytes of the string equal to its first
};

/// Number of leading bytes at 'p' equal to 'b', at most 'max'. Reads up to
/// 7 bytes past the last one counted (the window has slack for it).
inline unsigned run_length(const std::uint8_t* p, std::uint8_t b, unsigned max) {
  const std::uint64_t all = 0x0101010101010101ull * b;
  unsigned n = 0;
  while (n < max) {
    const std::uint64_t diff = load_le64(p + n) ^ all;
    if (diff != 0) {
      n += static_cast<unsigned>(std::countr_zero(diff)) >> 3;
      break;
    }
    n += 8;
  }
  return n < max ? n : max;
}

/// The first position of the run of 'b' that ends at 'pos' (included),
/// not below 'low'.
inline unsigned run_start(const std::uint8_t* win, unsigned pos, std::uint8_t b, unsigned low) {
  const std::uint64_t all = 0x0101010101010101ull * b;
  while (pos >= low + 8 && load_le64(win + pos - 8) == all) pos -= 8;
  while (pos > low && win[pos - 1] == b) --pos;
  return pos;
}

/// Walks the chain ENCODER_KEYS[I] below q.resume_below. Returns true when
/// the search is over, false when a match of 'switch_len' or more asks for
/// the next longer key (q.resume_below is then the candidate that gave it).
template <unsigned I>
bool walk_keyed(DEFLATE_STATE& s, KEYED_SEARCH& q, unsigned switch_len) {
  const std::uint16_t* const chain = s.keys[I].prev;
  constexpr unsigned KEY = ENCODER_KEYS[I];
  const std::uint8_t* const win = s.window;
  const std::uint16_t scan_start = load_le16(q.scan);
  const std::uint8_t first = q.scan[0];
  // Whether candidates inside runs of the string's first byte are skipped
  // (see below): the string begins with such a run of at least KEY bytes,
  // and the best match already covers it.
  bool runs = q.run >= KEY && q.best_len >= q.run;
  unsigned steps = 0;
  unsigned cand = chain[s.strstart & ENCODER_WMASK];
  while (cand >= q.resume_below && cand > q.limit) cand = chain[cand & ENCODER_WMASK];
  // The head of the three-byte chain may sit exactly on the limit; it is
  // the one candidate there with the head's ordinal.
  for (; cand > q.limit || (cand == q.limit && cand != ENCODER_NIL &&
                            q.head_ord == s.chain_ord[cand & ENCODER_WMASK]);
       cand = chain[cand & ENCODER_WMASK]) {
    const std::uint8_t* match = win + cand;
    unsigned below_run = ENCODER_NIL;  // where the walk goes on after a run
    if (runs && match[0] == first && match[KEY - 1] == first) {
      // A candidate x inside a run of the string's first byte, with r(x)
      // bytes of it from x on, where the string has k = q.run of them: x
      // agrees with the string in min(r(x), k) bytes when r(x) differs
      // from k, no more than the best match. The run's positions from
      // 'low' up to the candidate all have KEY bytes of it, so they follow
      // one another in this chain, r growing by one from each to the next:
      // only the one with r(x) = k can be longer. The walk examines that
      // one in their place and goes on below the run.
      const unsigned r = run_length(match, first, q.run + 1);
      if (r >= KEY) {
        const unsigned low = run_start(win, cand, first, q.limit);
        // The one with r(x) = k, if the run has it from 'low' up to cand.
        const bool has_star = r <= q.run && cand + r >= low + q.run;
        const unsigned star = has_star ? cand + r - q.run : low;
        // The run's first position agrees with the string in three bytes
        // or more: where the plain walk would have stopped before it, no
        // candidate below counts either.
        if (static_cast<std::uint16_t>(q.head_ord - s.chain_ord[low & ENCODER_WMASK]) >=
                q.max_candidates &&
            (!has_star ||
             static_cast<std::uint16_t>(q.head_ord - s.chain_ord[star & ENCODER_WMASK]) >=
                 q.max_candidates)) {
          return true;
        }
        below_run = low;
        if (!has_star || (star == q.limit && q.head_ord != s.chain_ord[star & ENCODER_WMASK])) {
          cand = low;
          if (cand == q.limit) return true;
          continue;
        }
        cand = star;
        match = win + cand;
      }
    }
    // Now and then a candidate of the same three-byte chain is tested
    // against the reach too, so that a walk over many candidates that
    // cannot win still ends about where the plain walk would.
    if ((++steps & (REACH_TEST_EVERY - 1)) == 0 && load_le16(match) == scan_start &&
        match[2] == q.scan[2] &&
        static_cast<std::uint16_t>(q.head_ord - s.chain_ord[cand & ENCODER_WMASK]) >=
            q.max_candidates) {
      return true;
    }
    if (load_le16(match + q.end_off) == q.scan_end) {
      const unsigned len = match_length(q.scan, match);
      if (len > q.best_len) {
        // The best so far has at least KEY - 1 bytes, so this candidate
        // agrees in its first KEY bytes (it is no other string of the same
        // hash) and in its first three: its ordinal is one of the
        // three-byte chain the plain walk follows. Only a candidate that
        // is longer needs the reach test: the ordinals fall along the
        // walk, so the first such candidate beyond the reach ends the
        // search, and those passed before it change nothing.
        const std::uint16_t behind =
            static_cast<std::uint16_t>(q.head_ord - s.chain_ord[cand & ENCODER_WMASK]);
        if (behind >= q.max_candidates) return true;  // beyond the plain walk's reach
        s.match_start = cand;
        q.best_len = len;
        if (len >= q.nice) return true;
        q.end_off = len - 1;
        q.scan_end = load_le16(q.scan + q.end_off);
        if (len >= switch_len) {
          q.resume_below = cand;
          return cand == q.limit;
        }
        runs = q.run >= KEY && q.best_len >= q.run;
      }
    }
    if (below_run != ENCODER_NIL) cand = below_run;
    if (cand == q.limit) return true;
  }
  return true;
}

/// The walks of the keyed chains from ENCODER_KEYS[I] on: a chain of KEY
/// bytes serves from a match of KEY - 1 on, until one of the next chain's
/// key less one is in hand. Returns the length of the best match.
template <unsigned I>
unsigned walk_from_key(DEFLATE_STATE& s, KEYED_SEARCH& q, unsigned limit) {
  constexpr bool LAST = I + 1 == ENCODER_KEY_CHAINS;
  constexpr unsigned SWITCH_LEN = LAST ? DEFLATE_MAX_MATCH + 1 : ENCODER_KEYS[LAST ? I : I + 1] - 1;
  if (q.best_len < SWITCH_LEN) {
    link_keys<ENCODER_KEYS[I]>(s, s.keys[I], limit);
    if (walk_keyed<I>(s, q, SWITCH_LEN)) return q.best_len;
  }
  if constexpr (LAST) {
    return q.best_len;
  } else {
    return walk_from_key<I + 1>(s, q, limit);
  }
}

/// The length of the match of the plain walk's first candidate from
/// 'head' (at most 'chain_length' candidates, all above 'limit') that
/// agrees in three bytes with the string at `strstart`, setting
/// `match_start`, when that candidate is no farther back than
/// ENCODER_TOO_FAR; else `prev_length`.
unsigned nearest_three(DEFLATE_STATE& s, unsigned head, unsigned limit, unsigned chain_length) {
  const std::uint8_t* const win = s.window;
  const std::uint32_t key = load_le32(win + s.strstart) & 0xFFFFFFu;
  const unsigned near = s.strstart > ENCODER_TOO_FAR ? s.strstart - ENCODER_TOO_FAR : ENCODER_NIL;
  const unsigned stop = near > limit ? near - 1 : limit;
  unsigned cand = head;
  for (;;) {
    const std::uint32_t three = load_le32(win + cand) & 0xFFFFFFu;
    if (three == key) {
      s.match_start = cand;
      return match_length(win + s.strstart, win + cand);
    }
    if (three == (three & 0xFF) * 0x010101u) {
      // A run of another byte, as in the plain walk.
      const unsigned low = run_start(win, cand, static_cast<std::uint8_t>(three), stop + 1);
      if (cand - low >= chain_length) return s.prev_length;
      chain_length -= cand - low;
      cand = low;
    }
    cand = s.prev[cand & ENCODER_WMASK];
    if (cand <= stop || --chain_length == 0) return s.prev_length;
  }
}

}  // namespace

/// Whether a search that has taken 'plain_steps' candidates of the plain
/// walk with a match in hand moves to the keyed chains: at once where they
/// are kept up to date, else only once the walk has gone on long enough to
/// pay for bringing them up to date (a keyed walk now and then on input
/// that hardly compresses would otherwise link nearly every position).
inline bool keyed_worth_it(const DEFLATE_STATE& s, unsigned plain_steps) {
  if (s.eager_keys) return true;
  const unsigned behind = s.strstart - (s.ord_next < s.strstart ? s.ord_next : s.strstart);
  return behind <= plain_steps * ENCODER_LINKS_PER_STEP;
}

/// Walks the hash chain from 'cur_match' and returns the length of the
/// longest match with the string at `strstart` longer than `prev_length`
/// (setting `match_start`), or `prev_length` when there is none. Among
/// equal lengths the nearest wins. The result may exceed `lookahead`.
///
/// The walk examines at most `max_chain_length` candidates (a quarter of
/// that when `prev_length` is already `good_match`), the most recent
/// first, none at or below `strstart` - 32506. When 'exact_head' is set
/// ('cur_match' is the chain head that inserting `strstart` replaced), the
/// candidates that cannot win are skipped once a match of 3 or more is in
/// hand and the walk has gone on for ENCODER_PLAIN_STEPS more candidates
/// (most chains have ended by then; where the keyed chains are kept as
/// positions are inserted, at once): a winner must agree in its first four
/// bytes, so only the four-byte chain is walked from there (the five-,
/// six- and eight-byte ones from matches of 4, 5 and 7, each longer-key one
/// from a match one byte shorter than its key), and a candidate's ordinal
/// in the three-byte chain tells whether the plain walk would have reached
/// it. Runs of one byte are passed over as a whole where none of their
/// positions can win. PLAIN_SEARCH turns that skipping off: the plain walk
/// alone, which finds the same matches more slowly.
template <bool PLAIN_SEARCH>
static unsigned longest_match_kavri(unsigned cur_match, bool exact_head) noexcept {
  DEFLATE_STATE& s = deflate_state();
  unsigned chain_length = s.max_chain_length;
  const std::uint8_t* const win = s.window;
  const std::uint8_t* const scan = win + s.strstart;
  unsigned best_len = s.prev_length;
  const unsigned nice = s.nice_match;
  const unsigned limit =
      s.strstart > ENCODER_MAX_DIST ? s.strstart - ENCODER_MAX_DIST : ENCODER_NIL;
  const std::uint16_t* const prev = s.prev;

  if (s.prev_length >= s.good_match) chain_length >>= 2;
  const unsigned head = cur_match;
  const unsigned max_candidates = chain_length;
  const bool accelerate = !PLAIN_SEARCH && exact_head;

  // best_len may be below 2 at the very end of the input; the quick check
  // then looks at the first bytes, which the full comparison repeats.
  unsigned end_off = best_len >= 1 ? best_len - 1 : 0;
  std::uint16_t scan_end = load_le16(scan + end_off);
  const std::uint16_t scan_start = load_le16(scan);

  // Plain walk of the three-byte chain. Where the keyed chains are kept
  // as positions are inserted, the walk moves to them at once; elsewhere
  // it goes on for a few candidates first, since most chains end soon and
  // the keyed ones would have to be brought up to date.
  const unsigned plain_after = s.eager_keys ? 0 : ENCODER_PLAIN_STEPS;
  unsigned plain_steps = 0;  // candidates examined with a match of 3 in hand
  // With no match in hand, the keyed walks look for one of four bytes or
  // more first, and only where there is none the plain walk for the
  // nearest one of three (see below). Not where a match of three ends the
  // search at once (nice_match is 3 at the very end of the input).
  const bool four_first = accelerate && plain_after == 0 && best_len == DEFLATE_MIN_MATCH - 1 &&
                          nice > DEFLATE_MIN_MATCH;
  if (accelerate && best_len >= DEFLATE_MIN_MATCH && plain_after == 0) {
    cur_match = s.strstart - 1;  // every candidate lies below strstart
  } else if (four_first) {
    cur_match = s.strstart - 1;
    best_len = DEFLATE_MIN_MATCH;
    end_off = best_len - 1;
    scan_end = load_le16(scan + end_off);
  } else {
    for (;;) {
      const std::uint8_t* const match = win + cur_match;
      // Quick rejection: the two bytes that would make the match longer
      // than the best so far, then the first two bytes.
      if (load_le16(match + end_off) == scan_end && load_le16(match) == scan_start) {
        const unsigned len = match_length(scan, match);
        if (len > best_len) {
          s.match_start = cur_match;
          best_len = len;
          if (len >= nice) return best_len;
          end_off = best_len - 1;
          scan_end = load_le16(scan + end_off);
        }
      }
      if (!PLAIN_SEARCH && best_len == DEFLATE_MIN_MATCH - 1 && match[0] == match[1] &&
          match[1] == match[2] && (load_le32(match) ^ load_le32(scan)) << 8 != 0) {
        // A run of one byte other than the string's first three: the run's
        // positions up to this one all begin with three of that byte, so
        // they follow one another in the chain, and none can be longer
        // than 2. The walk counts them and goes on below the run.
        const unsigned low = run_start(win, cur_match, match[0], limit + 1);
        if (cur_match - low >= chain_length) return best_len;
        chain_length -= cur_match - low;
        cur_match = low;
      }
      cur_match = prev[cur_match & ENCODER_WMASK];
      if (cur_match <= limit || --chain_length == 0) return best_len;
      if (accelerate && best_len >= DEFLATE_MIN_MATCH && ++plain_steps > plain_after &&
          keyed_worth_it(s, plain_steps)) {
        break;
      }
    }
  }
  // cur_match is the next candidate, not examined yet.

  // Keyed chains: once a match of 3 is in hand only candidates that agree
  // in their first four bytes can be longer, once one of 4 is in hand
  // only those that agree in five, and so on; the ordinal gives the plain
  // walk's reach.
  number_positions(s, limit);
  ++s.keyed_walks;
  KEYED_SEARCH q{scan,
                 limit,
                 s.chain_ord[head & ENCODER_WMASK],
                 max_candidates,
                 nice,
                 best_len,
                 end_off,
                 scan_end,
                 cur_match + 1,
                 run_length(scan, scan[0], DEFLATE_MAX_MATCH)};
  const unsigned found = walk_from_key<0>(s, q, limit);
  if (!four_first || found > DEFLATE_MIN_MATCH) return found;
  // No candidate in reach agrees in four bytes, so the best is the nearest
  // that agrees in three, if any; one farther back than ENCODER_TOO_FAR
  // is dropped by the callers, so the plain walk stops there.
  return nearest_three(s, head, limit, max_candidates);
}

// ---------------------------------------------------------------------------
// Lazy matching
// ---------------------------------------------------------------------------

namespace {

/// Ends the current block (not the last) and starts the next at `strstart`.
bool end_block(DEFLATE_STATE& s) {
  // The next block keeps the keyed chains as it goes when at least one
  // search in ENCODER_EAGER_SHARE of this one walked them.
  s.eager_keys = s.keyed_walks * ENCODER_EAGER_SHARE >= s.last_lit;
  s.keyed_walks = 0;
  const std::uint8_t* buf = s.block_start >= 0 ? s.window + s.block_start : nullptr;
  const bool ok = flush_block(
      buf, static_cast<std::uint64_t>(static_cast<long>(s.strstart) - s.block_start), false);
  s.block_start = static_cast<long>(s.strstart);
  return ok;
}

}  // namespace

namespace {

// 1 when 'a' is above 'b', else 0, and 1 when the three bytes at 'p' are
// 'key': values to combine with bitwise operators, without branches.
inline unsigned above(unsigned a, unsigned b) { return static_cast<unsigned>(a > b); }
inline unsigned agrees(const std::uint8_t* p, std::uint32_t key) {
  return static_cast<unsigned>((load_le32(p) & 0xFFFFFFu) == key);
}

/// Whether a candidate of the chain from 'head' (in reach: above 'limit'),
/// among the first 'chain_length' (at least 1), agrees with 'key', the
/// first three bytes of the string at the current position: with no match
/// in hand, no other candidate can give one. These are the candidates the
/// walk of longest_match_kavri examines, compared in one step each. The
/// first three are compared without a branch between them, since on input
/// that does not compress a chain's length in reach is a toss-up between
/// one, two and three, which a loop would mispredict at nearly every
/// position.
inline bool three_byte_candidate(const std::uint8_t* win, const std::uint16_t* prev,
                                 std::uint32_t key, unsigned head, unsigned limit,
                                 unsigned chain_length) {
  constexpr std::uint32_t THREE = 0xFFFFFFu;
  unsigned cand = head;
  if (chain_length >= 3) {
    // Reading the window or the links at a candidate out of reach is
    // harmless: every position is within the tables, and the result of
    // such a candidate is masked off.
    const unsigned c1 = prev[head & ENCODER_WMASK];
    const unsigned c2 = prev[c1 & ENCODER_WMASK];
    const unsigned c3 = prev[c2 & ENCODER_WMASK];
    const unsigned in1 = above(c1, limit);
    const unsigned in2 = in1 & above(c2, limit);
    const unsigned hit =
        agrees(win + head, key) | (in1 & agrees(win + c1, key)) | (in2 & agrees(win + c2, key));
    if (hit != 0) return true;
    if ((in2 & above(c3, limit)) == 0 || chain_length == 3) return false;
    cand = c3;
    chain_length -= 3;
  }
  do {
    const std::uint32_t three = load_le32(win + cand) & THREE;
    if (three == key) return true;
    if (three == (three & 0xFF) * 0x010101u) {
      // A run of one byte: its positions follow one another in the chain
      // and none agrees (as in the plain walk of longest_match_kavri).
      const unsigned low = run_start(win, cand, static_cast<std::uint8_t>(three), limit + 1);
      if (cand - low >= chain_length) return false;
      chain_length -= cand - low;
      cand = low;
    }
    cand = prev[cand & ENCODER_WMASK];
  } while (cand > limit && --chain_length != 0);
  return false;
}

/// three_byte_candidate for the string at `strstart`, whose insertion
/// replaced 'head', with the walk's reach and number of candidates.
inline bool any_three_byte_match(const DEFLATE_STATE& s, unsigned head) {
  const unsigned limit =
      s.strstart > ENCODER_MAX_DIST ? s.strstart - ENCODER_MAX_DIST : ENCODER_NIL;
  unsigned chain_length = s.max_chain_length;
  if (DEFLATE_MIN_MATCH - 1 >= s.good_match) chain_length >>= 2;
  return three_byte_candidate(s.window, s.prev, load_le32(s.window + s.strstart) & 0xFFFFFFu, head,
                              limit, chain_length);
}

/// Whether the string at 'pos', whose insertion replaced the chain head
/// 'head', has a candidate in reach that agrees in its first three bytes,
/// with no match in hand and at least 4 candidates to walk: the test of
/// the deflate_lazy loop (the head in reach) and three_byte_candidate in
/// one expression over the head and the next two candidates, so that on
/// input without three-byte repeats one branch, almost never taken,
/// settles a position.
inline bool three_in_reach(const std::uint8_t* win, const std::uint16_t* prev, unsigned pos,
                           unsigned head, unsigned chain_limit) {
  constexpr std::uint32_t THREE = 0xFFFFFFu;
  const unsigned limit = pos > ENCODER_MAX_DIST ? pos - ENCODER_MAX_DIST : ENCODER_NIL;
  const std::uint32_t key = load_le32(win + pos) & THREE;
  const unsigned c1 = prev[head & ENCODER_WMASK];
  const unsigned c2 = prev[c1 & ENCODER_WMASK];
  const unsigned c3 = prev[c2 & ENCODER_WMASK];
  const unsigned in0 = above(head, ENCODER_NIL) & static_cast<unsigned>(head >= limit);
  const unsigned in1 = in0 & above(c1, limit);
  const unsigned in2 = in1 & above(c2, limit);
  const unsigned hit = (in0 & agrees(win + head, key)) | (in1 & agrees(win + c1, key)) |
                       (in2 & agrees(win + c2, key));
  if ((hit | (in2 & above(c3, limit))) == 0) return false;
  return hit != 0 || three_byte_candidate(win, prev, key, c3, limit, chain_limit - 3);
}

/// A run of literals of the lazy coder: while no match is in hand and the
/// byte before `strstart` waits to go out, each position is inserted and
/// searched, and the waiting byte goes out as a literal, exactly as the
/// loop of deflate_lazy does it, but, where the keyed chains are not kept,
/// with the search cut short where no candidate agrees in three bytes
/// (incompressible and already compressed input are such runs almost
/// throughout). Returns when a search finds a
/// match ('*match_length' is then its length), when the lookahead falls
/// below ENCODER_MIN_LOOKAHEAD (which keeps every search clear of the end
/// of the input), or false on an internal error. '*hash_head' is the last
/// insertion's chain head.
template <bool PLAIN_SEARCH>
bool literal_run(DEFLATE_STATE& s, unsigned* match_length, unsigned* hash_head) {
  unsigned m = DEFLATE_MIN_MATCH - 1;
  const bool in_one_step = s.max_lazy_match > DEFLATE_MIN_MATCH - 1 && s.max_chain_length > 3 &&
                           s.good_match > DEFLATE_MIN_MATCH - 1;
  do {
    const unsigned head = insert_string(s, s.strstart);
    *hash_head = head;
    unsigned next_h = s.ins_h;
    update_hash(next_h, s.window[s.strstart + DEFLATE_MIN_MATCH]);
    prefetch_for_write(&s.head[next_h]);
    keep_keys(s);
    s.prev_length = DEFLATE_MIN_MATCH - 1;
    // Where the keyed chains are kept, the search itself costs less than
    // the test: it walks the four-byte chain, then the three-byte one no
    // farther back than a match of three may be (see longest_match_kavri).
    const bool search =
        in_one_step && s.eager_keys && s.nice_match > DEFLATE_MIN_MATCH
            ? head != ENCODER_NIL && s.strstart - head <= ENCODER_MAX_DIST
        : in_one_step ? three_in_reach(s.window, s.prev, s.strstart, head, s.max_chain_length)
                      : head != ENCODER_NIL && s.prev_length < s.max_lazy_match &&
                            s.strstart - head <= ENCODER_MAX_DIST && any_three_byte_match(s, head);
    if (search) {
      m = longest_match_kavri<PLAIN_SEARCH>(head, true);
      if (m == DEFLATE_MIN_MATCH && s.strstart - s.match_start > ENCODER_TOO_FAR) {
        m = DEFLATE_MIN_MATCH - 1;
      }
    }
    if (ct_tally_literal(s, s.window[s.strstart - 1]) && !end_block(s)) return false;
    ++s.strstart;
    --s.lookahead;
  } while (m == DEFLATE_MIN_MATCH - 1 && s.lookahead >= ENCODER_MIN_LOOKAHEAD);
  *match_length = m;
  return true;
}

/// Tallies the literals of positions 'from' up to 'to' (excluded): their
/// waiting bytes, from the one before 'from' on. The same as
/// ct_tally_literal for each, when no tally among them completes a group
/// of 4096 symbols or fills the buffer.
inline void tally_literals(DEFLATE_STATE& s, unsigned from, unsigned to) {
  const unsigned count = to - from;
  if (count == 0) return;
  const std::uint8_t* const bytes = s.window + from - 1;
  std::memcpy(s.l_buf + s.last_lit, bytes, count);
  for (unsigned i = 0; i < count; ++i) ++s.dyn_ltree[bytes[i]].freq;
  const unsigned n = s.last_lit + count;
  // Literals add no flag bits: each group of eight symbols completed here
  // holds the bits gathered so far, or none.
  const unsigned groups = (n >> 3) - (s.last_lit >> 3);
  if (groups > 0) {
    s.flag_buf[s.last_flags] = static_cast<std::uint8_t>(s.flags);
    std::memset(s.flag_buf + s.last_flags + 1, 0, groups - 1);
    s.last_flags += groups;
    s.flags = 0;
  }
  s.flag_bit = 1u << (n & 7);
  s.last_lit = n;
}

/// literal_run where the keyed chains are not kept as positions are
/// inserted: the positions are inserted and tested in a loop of their own
/// up to the first one with a three-byte candidate, and the literals of
/// those passed are tallied together afterwards. A stretch ends before the
/// tally that could end the block (the symbol that completes a group of
/// 4096 or fills the buffer) and where the lookahead would fall below
/// ENCODER_MIN_LOOKAHEAD; such a position takes the steps of literal_run.
/// For levels whose searches here walk at least 4 candidates, all of them
/// (the caller checks).
template <bool PLAIN_SEARCH>
bool literal_run_in_stretches(DEFLATE_STATE& s, unsigned* match_length, unsigned* hash_head) {
  const std::uint8_t* const win = s.window;
  std::uint16_t* const head_of = s.head;
  std::uint16_t* const prev = s.prev;
  const unsigned chain_limit = s.max_chain_length;
  unsigned head = ENCODER_NIL;
  unsigned m = DEFLATE_MIN_MATCH - 1;
  do {
    // Tallies that can go out without a block-end decision, and positions
    // that keep the lookahead.
    unsigned k = 0xFFF - (s.last_lit & 0xFFF);
    if (s.last_lit + k >= ENCODER_LIT_BUFSIZE - 1) k = ENCODER_LIT_BUFSIZE - 2 - s.last_lit;
    if (s.lookahead - ENCODER_MIN_LOOKAHEAD + 1 < k) k = s.lookahead - ENCODER_MIN_LOOKAHEAD + 1;
    bool three;
    if (k > 0) {
      const unsigned from = s.strstart;
      const unsigned end = from + k;
      unsigned pos = from;
      unsigned h = s.ins_h;
      three = false;
      for (; pos < end; ++pos) {
        update_hash(h, win[pos + (DEFLATE_MIN_MATCH - 1)]);
        head = head_of[h];
        prev[pos & ENCODER_WMASK] = static_cast<std::uint16_t>(head);
        head_of[h] = static_cast<std::uint16_t>(pos);
        // The link a few positions on will be read soon: start loading it.
        // (The head read for it may still change; a hint only.)
        prefetch_for_read(&prev[head_of[hash3(win + pos + 2)] & ENCODER_WMASK]);
        if (three_in_reach(win, prev, pos, head, chain_limit)) {
          three = true;
          break;
        }
      }
      s.ins_h = h;
      tally_literals(s, from, pos);
      s.lookahead -= pos - from;
      s.strstart = pos;
      if (!three) continue;
    } else {
      head = insert_string(s, s.strstart);
      three = three_in_reach(win, prev, s.strstart, head, chain_limit);
    }
    if (three) {
      s.prev_length = DEFLATE_MIN_MATCH - 1;
      m = longest_match_kavri<PLAIN_SEARCH>(head, true);
      if (m == DEFLATE_MIN_MATCH && s.strstart - s.match_start > ENCODER_TOO_FAR) {
        m = DEFLATE_MIN_MATCH - 1;
      }
    }
    if (ct_tally_literal(s, win[s.strstart - 1]) && !end_block(s)) return false;
    ++s.strstart;
    --s.lookahead;
  } while (m == DEFLATE_MIN_MATCH - 1 && s.lookahead >= ENCODER_MIN_LOOKAHEAD);
  s.prev_length = DEFLATE_MIN_MATCH - 1;
  *hash_head = head;
  *match_length = m;
  return true;
}

}  // namespace

template <bool PLAIN_SEARCH>
std::int64_t deflate_lazy() noexcept {
  DEFLATE_STATE& s = deflate_state();
  unsigned hash_head = ENCODER_NIL;
  unsigned match_length_now = DEFLATE_MIN_MATCH - 1;
  bool match_available = false;

  while (s.lookahead != 0) {
    if (!PLAIN_SEARCH && match_available && match_length_now == DEFLATE_MIN_MATCH - 1 &&
        s.lookahead >= ENCODER_MIN_LOOKAHEAD) {
      const bool stretches = !s.eager_keys && s.max_lazy_match > DEFLATE_MIN_MATCH - 1 &&
                             s.max_chain_length > 3 && s.good_match > DEFLATE_MIN_MATCH - 1;
      // (Every level of the configuration table meets the last three.)
      const bool ok = stretches
                          ? literal_run_in_stretches<PLAIN_SEARCH>(s, &match_length_now, &hash_head)
                          : literal_run<PLAIN_SEARCH>(s, &match_length_now, &hash_head);
      if (!ok) return -1;
      if (s.lookahead < ENCODER_MIN_LOOKAHEAD && !s.eofile) fill_window();
      continue;
    }
    // Insert the string at strstart; without three bytes of input the
    // chain head of the last insertion is kept.
    if (s.lookahead >= DEFLATE_MIN_MATCH) {
      hash_head = insert_string(s, s.strstart);
      // The next position's head is needed soon; start loading it.
      unsigned next_h = s.ins_h;
      update_hash(next_h, s.window[s.strstart + DEFLATE_MIN_MATCH]);
      prefetch_for_write(&s.head[next_h]);
      keep_keys(s);
    }

    s.prev_length = match_length_now;
    const unsigned prev_match = s.match_start;
    match_length_now = DEFLATE_MIN_MATCH - 1;

    if (hash_head != ENCODER_NIL && s.prev_length < s.max_lazy_match &&
        s.strstart - hash_head <= ENCODER_MAX_DIST) {
      // Near the end the search stops at the first match that covers the
      // rest of the input; the lowered limit stays for the entry.
      if (s.nice_match > s.lookahead) s.nice_match = s.lookahead;
      match_length_now =
          longest_match_kavri<PLAIN_SEARCH>(hash_head, s.lookahead >= DEFLATE_MIN_MATCH);
      if (match_length_now > s.lookahead) match_length_now = s.lookahead;
      // A 3-byte match far back costs more than its literals.
      if (match_length_now == DEFLATE_MIN_MATCH && s.strstart - s.match_start > ENCODER_TOO_FAR) {
        match_length_now = DEFLATE_MIN_MATCH - 1;
      }
    }

    if (s.prev_length >= DEFLATE_MIN_MATCH && match_length_now <= s.prev_length) {
      // The match at the previous position is at least as long: emit it.
      const bool flush = ct_tally(s.strstart - 1 - prev_match, s.prev_length - DEFLATE_MIN_MATCH);
      // Insert the rest of the match (strstart itself is in already), each
      // string only when its three bytes are input.
      const unsigned input_end = s.strstart + s.lookahead;
      const unsigned match_end = s.strstart - 1 + s.prev_length;
      const unsigned run_end = match_end < input_end - 2 ? match_end : input_end - 2;
      if (s.strstart + 1 < run_end) hash_head = insert_run(s, s.strstart + 1, run_end);
      s.lookahead -= s.prev_length - 1;
      s.strstart = match_end;
      match_available = false;
      match_length_now = DEFLATE_MIN_MATCH - 1;
      if (flush && !end_block(s)) return -1;
    } else if (match_available) {
      // The previous byte had no better match than this position: emit it.
      if (ct_tally_literal(s, s.window[s.strstart - 1]) && !end_block(s)) return -1;
      ++s.strstart;
      --s.lookahead;
    } else {
      // Wait one position to see whether it gives a longer match.
      match_available = true;
      ++s.strstart;
      --s.lookahead;
    }

    if (s.lookahead < ENCODER_MIN_LOOKAHEAD && !s.eofile) fill_window();
  }
  if (match_available) ct_tally_literal(s, s.window[s.strstart - 1]);

  const std::uint8_t* buf = s.block_start >= 0 ? s.window + s.block_start : nullptr;
  if (!flush_block(buf, static_cast<std::uint64_t>(static_cast<long>(s.strstart) - s.block_start),
                   true)) {
    return -1;
  }
  deflate_flush_output();
  return static_cast<std::int64_t>(deflate_emitted_bits() / 8);
}

std::int64_t deflate_kavri() noexcept { return deflate_lazy<false>(); }

// The plain search, for the tests that check the accelerated one against
// it (deflate_test_hooks.h); no path of the writer reaches it.
template std::int64_t deflate_lazy<true>() noexcept;
