// fuzz/regexp_fuzz.cpp - compiles, matches and substitutes arbitrary input.
//
// Input: pattern NUL text NUL template (missing parts are empty). The
// pattern is cut to 1024 bytes, the text to 512 and the template to 128, so
// that one run stays short; the engine itself accepts any length. Recursion
// bound: the compiler recurses once per nesting level of parentheses, and
// every parenthesis opens one of at most 127 groups, so its depth never
// passes 128 levels; the matcher does not recurse at all (its choice points
// live on a heap stack). Every search takes time proportional to program
// size times text length, so no budget of work is needed. The match is also
// run with the explored pairs remembered from the first visit on and by the
// breadth-first matcher; all three must give the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"
#include "regexp/regexp_search.h"

namespace {

constexpr size_t MAX_PATTERN = 1024;
constexpr size_t MAX_TEXT = 512;
constexpr size_t MAX_TEMPLATE = 128;

std::string take_text(const uint8_t*& data, size_t& size, size_t limit) {
  const void* nul = std::memchr(data, 0, size);
  const size_t len =
      nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  std::string part(reinterpret_cast<const char*>(data), len < limit ? len : limit);
  const size_t used = nul != nullptr ? len + 1 : len;
  data += used;
  size -= used;
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pattern = take_text(data, size, MAX_PATTERN);
  const std::string text = take_text(data, size, MAX_TEXT);
  const std::string tmpl = take_text(data, size, MAX_TEMPLATE);

  regexp* r = nullptr;
  const int rc = re_comp_w(&r, pattern.c_str());
  if (rc != 0) {
    if (r != nullptr || rc >= 0) std::abort();
    char buf[64];
    re_error(rc, nullptr, buf, sizeof buf);
    return 0;
  }
  if (r->prog_len > RE_MAX_PROGRAM || r->nsubexp < 1 || r->nsubexp > RE_MAX_GROUPS + 1)
    std::abort();

  regmatch m[RE_SUB_NMATCH];
  const int found = re_exec_w(r, text.c_str(), RE_SUB_NMATCH, m);
  if (found != 0 && found != 1) std::abort();
  for (const size_t memo_max_bytes : {SIZE_MAX, size_t{0}}) {
    regmatch other[RE_SUB_NMATCH];
    if (re_exec_with_limits(r, text.c_str(), RE_SUB_NMATCH, other, 0, memo_max_bytes) != found ||
        std::memcmp(m, other, sizeof m) != 0) {
      std::abort();
    }
  }
  if (found == 1) {
    const int len = static_cast<int>(text.size());
    for (int i = 0; i < RE_SUB_NMATCH; i++) {
      const regmatch& e = m[i];
      if (e.start_offset == -1 && e.end_offset == -1 && i > 0) continue;
      if (e.start_offset < 0 || e.start_offset > e.end_offset || e.end_offset > len) std::abort();
    }
    regmatch again[RE_SUB_NMATCH];
    const int need = re_subcount_w(r, text.c_str(), tmpl.c_str(), again);
    if (need < 1 || std::memcmp(m, again, sizeof m) != 0) std::abort();
    std::string out(static_cast<size_t>(need), '#');
    if (re_dosub_w(text.c_str(), tmpl.c_str(), again, out.data()) != 1) std::abort();
    if (std::strlen(out.c_str()) != static_cast<size_t>(need - 1)) std::abort();
    char* result = nullptr;
    if (re_sub_w(r, text.c_str(), tmpl.c_str(), &result) != 1 ||
        std::strcmp(result, out.c_str()) != 0) {
      std::abort();
    }
    re_cfree(result);
  }
  re_free(r);
  return 0;
}
