// regexp/regexp_start.h - where in a text a match can begin, worked out
// once by the compiler so that the matcher can pass over the positions
// where an attempt could only fail.
//
// The facts sit in the expression's heap block right behind the program's
// prog_len bytes, so the record keeps its layout and the program its bytes.
// re_comp_w writes them; only the backtracking matcher reads them, and only
// when neither 'anchored' nor 'first_char' applies. They describe the
// program as compiled: a program changed afterwards may have its attempts
// judged by what it was.
#pragma once

#include "regexp/regexp.h"

/// Any position may begin a match.
inline constexpr unsigned char RE_START_EVERY = 0;
/// The program begins (after group openings) with a repeat of ".": an
/// attempt at a later position would try the rest of the program at a
/// subset of the text positions the attempt at position 0 tries, so only
/// that attempt is made.
inline constexpr unsigned char RE_START_FIRST_ONLY = 1;
/// Only a position whose byte is in 'set' may begin a match; the NUL at the
/// end of the text stands for the empty tail.
inline constexpr unsigned char RE_START_SET = 2;

struct RE_START {
  unsigned char kind;     // one of the three above
  unsigned char set[32];  // RE_START_SET: byte c is in it when bit c % 8 of set[c / 8] is
};

/// Works out the start facts of the program 'prog' ('prog_len' bytes, magic
/// byte at 0) into *out. The set holds every byte that the first node
/// consuming text on some path from the first node could take, and the
/// NUL when an end-of-text assertion comes first; a path that could match
/// the empty text, begins with "^", or meets a node it cannot follow, gives
/// RE_START_EVERY. Needs memory only for programs over 768 bytes, and
/// gives RE_START_EVERY when that cannot be had.
void re_start_find(const char* prog, int prog_len, RE_START* out) noexcept;

/// The start facts of an expression made by re_comp_w.
inline const RE_START* re_start_of(const regexp* r) noexcept {
  return reinterpret_cast<const RE_START*>(r->program + r->prog_len);
}

/// Whether byte 'c' is in the set of 's'.
inline bool re_start_has(const RE_START* s, unsigned char c) noexcept {
  return (s->set[c >> 3] >> (c & 7)) & 1;
}
