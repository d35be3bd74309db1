// zip/extract/wildcard.cpp - shell-style name patterns.
//
// The matcher backtracks only to the latest "*", which keeps it linear in
// practice and free of recursion, so hostile patterns cannot exhaust the
// stack.
#include "zip/extract/wildcard.h"

bool wildcard_has_pattern(const char* name) noexcept {
  for (const char* p = name; *p; ++p) {
    if (*p == '\\') {
      if (p[1] == '\0') break;
      ++p;
    } else if (*p == '*' || *p == '?' || *p == '[') {
      return true;
    }
  }
  return false;
}

namespace {

// Matches the set starting at 'p' (just after "[") against 'c'. Returns the
// position after the closing "]" through 'end_out', or nullptr when the set
// is not closed.
const char* match_set(const char* p, unsigned char c, bool* matched) {
  bool negate = false;
  if (*p == '!' || *p == '^') {
    negate = true;
    ++p;
  }
  bool hit = false;
  bool first = true;
  while (*p && (*p != ']' || first)) {
    first = false;
    unsigned char lo = static_cast<unsigned char>(*p);
    if (lo == '\\' && p[1]) lo = static_cast<unsigned char>(*++p);
    ++p;
    unsigned char hi = lo;
    if (*p == '-' && p[1] && p[1] != ']') {
      ++p;
      hi = static_cast<unsigned char>(*p);
      if (hi == '\\' && p[1]) hi = static_cast<unsigned char>(*++p);
      ++p;
    }
    if (c >= lo && c <= hi) hit = true;
  }
  if (*p != ']') return nullptr;
  *matched = hit != negate;
  return p + 1;
}

}  // namespace

bool wildcard_match(const char* pattern, const char* name) noexcept {
  const char* p = pattern;
  const char* n = name;
  const char* star_p = nullptr;
  const char* star_n = nullptr;
  while (*n) {
    bool ok = false;
    const char* next_p = p;
    if (*p == '*') {
      while (*p == '*') ++p;
      star_p = p;
      star_n = n;
      continue;
    }
    if (*p == '?') {
      ok = true;
      next_p = p + 1;
    } else if (*p == '[') {
      bool matched = false;
      const char* after = match_set(p + 1, static_cast<unsigned char>(*n), &matched);
      if (after == nullptr) {
        ok = *n == '[';
        next_p = p + 1;
      } else {
        ok = matched;
        next_p = after;
      }
    } else if (*p == '\\' && p[1]) {
      ok = p[1] == *n;
      next_p = p + 2;
    } else if (*p) {
      ok = *p == *n;
      next_p = p + 1;
    }
    if (ok) {
      p = next_p;
      ++n;
    } else if (star_p != nullptr) {
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}
