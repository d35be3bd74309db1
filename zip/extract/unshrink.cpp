// zip/extract/unshrink.cpp - decodes shrunk members (dynamic LZW).
//
// Codes of 9 to 13 bits, low bit first. 0..255 are the bytes, 256 is the
// control code (followed by 1: one bit more per code, or 2: partial
// clear), 257..8191 are strings defined as they go: each new code is the
// previous string followed by the first byte of the current one. A
// partial clear frees every code that is not a parent, and new codes then
// fill the lowest free slots, so a code's parent may be a higher code.
//
// The code table lives in the state's work area: parent codes with two
// flag bits, values, and the stack on which a string is unwound from its
// last byte to its first.
#include "zip/extract/unshrink.h"

#include <cstring>
#include <new>

namespace {

constexpr std::uint16_t CODE_FREE = 0x2000;       // the entry defines no string
constexpr std::uint16_t CODE_HAS_CHILD = 0x4000;  // marked during a partial clear
constexpr std::uint16_t CODE_MASK = 0x1FFF;
constexpr unsigned NO_PARENT = 256;
constexpr unsigned CMD_GROW = 1;
constexpr unsigned CMD_CLEAR = 2;

struct SHRINK_TABLE {
  std::uint16_t parent[SHRINK_HSIZE];
  unsigned char value[SHRINK_HSIZE];
  unsigned char stack[SHRINK_HSIZE];
};
static_assert(sizeof(SHRINK_TABLE) <= DECODER_WSIZE);

struct UNSHRINKER {
  DECODER_STATE& st;
  SHRINK_TABLE* tab;
  const unsigned char* in;
  int left;
  std::uint32_t bb = 0;
  int bk = 0;
  std::size_t outcnt = 0;

  explicit UNSHRINKER(DECODER_STATE& s) noexcept
      : st(s), tab(new (s.slide) SHRINK_TABLE), in(s.inptr), left(s.incnt) {}

  void store() noexcept {
    st.inptr = in;
    st.incnt = left;
    st.bitbuf = bb;
    st.bitcnt = bk;
  }

  bool next_byte(unsigned* c) noexcept {
    if (left == 0) {
      if (st.csize <= 0 || st.refill == nullptr) return false;
      store();
      st.incnt = 0;
      const int got = st.refill(st.hook_ctx, st);
      in = st.inptr;
      left = got > 0 ? st.incnt : 0;
      if (left == 0) return false;
    }
    *c = *in++;
    --left;
    return true;
  }

  // Reads one code of 'size' bits. False when the data has ended: not a
  // single byte could be read for it. A code cut short is completed with
  // zero bits.
  bool get_code(int size, unsigned* code) noexcept {
    bool got_any = false;
    while (bk < size) {
      unsigned c;
      if (!next_byte(&c)) break;
      bb |= static_cast<std::uint32_t>(c) << bk;
      bk += 8;
      got_any = true;
    }
    if (bk < size && !got_any) return false;
    *code = bb & ((1u << size) - 1);
    bb >>= size;
    bk = bk > size ? bk - size : 0;
    return true;
  }

  int put(const unsigned char* p, std::size_t n) noexcept {
    while (n > 0) {
      std::size_t k = DECODER_OUTBUFSIZ - outcnt;
      if (k > n) k = n;
      std::memcpy(st.outbuf + outcnt, p, k);
      outcnt += k;
      p += k;
      n -= k;
      if (outcnt == DECODER_OUTBUFSIZ) {
        store();
        const int r = st.flush(st.hook_ctx, st.outbuf, outcnt, true);
        outcnt = 0;
        if (r != 0) return r;
      }
    }
    return 0;
  }

  void partial_clear(unsigned last) noexcept {
    for (unsigned c = SHRINK_FIRST_FREE; c <= last; ++c) {
      if (tab->parent[c] & CODE_FREE) continue;
      const unsigned p = tab->parent[c] & CODE_MASK;
      if (p >= SHRINK_FIRST_FREE && p <= last) tab->parent[p] |= CODE_HAS_CHILD;
    }
    for (unsigned c = SHRINK_FIRST_FREE; c <= last; ++c) {
      if (tab->parent[c] & CODE_HAS_CHILD)
        tab->parent[c] &= static_cast<std::uint16_t>(~CODE_HAS_CHILD);
      else
        tab->parent[c] = CODE_FREE;
    }
  }

  int run() noexcept {
    for (unsigned c = 0; c < 256; ++c) {
      tab->parent[c] = NO_PARENT;
      tab->value[c] = static_cast<unsigned char>(c);
    }
    tab->parent[SHRINK_CONTROL] = CODE_FREE;
    tab->value[SHRINK_CONTROL] = 0;
    for (unsigned c = SHRINK_FIRST_FREE; c < SHRINK_HSIZE; ++c) tab->parent[c] = CODE_FREE;

    int size = SHRINK_INIT_BITS;
    unsigned code;
    if (!get_code(size, &code)) return finish();
    unsigned prev = code;
    unsigned char first = static_cast<unsigned char>(code);
    int r = put(&first, 1);
    if (r != 0) return r;
    unsigned freecode = NO_PARENT;  // the free-code search goes on above it

    while (get_code(size, &code)) {
      if (code == SHRINK_CONTROL) {
        unsigned cmd;
        if (!get_code(size, &cmd)) break;
        if (cmd == CMD_GROW) {
          if (++size > SHRINK_MAX_BITS) return fail(DECODE_INVALID);
        } else if (cmd == CMD_CLEAR) {
          partial_clear(freecode);
          freecode = NO_PARENT;
        }
        continue;
      }

      // Unwind the string onto the stack, last byte at the top end.
      unsigned char* const stack_end = tab->stack + SHRINK_HSIZE;
      unsigned char* sp = stack_end;
      unsigned cur = code;
      if (code >= SHRINK_FIRST_FREE && (tab->parent[code] & CODE_FREE)) {
        // The code being defined right now: previous string + its first byte.
        *--sp = first;
        cur = prev;
      }
      while (cur > 255) {
        if (sp == tab->stack) return fail(DECODE_INVALID);
        *--sp = tab->value[cur];
        cur = tab->parent[cur] & CODE_MASK;
      }
      if (sp == tab->stack) return fail(DECODE_INVALID);
      *--sp = static_cast<unsigned char>(cur);
      first = static_cast<unsigned char>(cur);
      r = put(sp, static_cast<std::size_t>(stack_end - sp));
      if (r != 0) return r;

      // Define the next free code.
      do {
        ++freecode;
      } while (freecode < SHRINK_HSIZE && !(tab->parent[freecode] & CODE_FREE));
      if (freecode >= SHRINK_HSIZE) return fail(DECODE_INVALID);
      tab->parent[freecode] = static_cast<std::uint16_t>(prev);
      tab->value[freecode] = first;
      prev = code;
    }
    return finish();
  }

  int finish() noexcept {
    store();
    return st.flush(st.hook_ctx, st.outbuf, outcnt, true);
  }
  int fail(int r) noexcept {
    store();
    return r;
  }
};

}  // namespace

int unshrink(DECODER_STATE& st) noexcept {
  UNSHRINKER u(st);
  return u.run();
}
