// fuzz/regexp_fuzz.cpp - compiles, matches and substitutes arbitrary input.
//
// Input: pattern NUL text NUL template (missing parts are empty). The
// pattern is cut to 1024 bytes, the text to 512 and the template to 128, so
// that one run stays short; the engine itself accepts any length. Recursion
// bound: the compiler recurses once per nesting level of parentheses, and
// every parenthesis opens one of at most 127 groups, so its depth never
// passes 128 levels; the matcher does not recurse at all (its choice points
// live on a heap stack). Matching is given a budget of node visits because
// nested loops make backtracking exponential in the text length, which is
// slow but not a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"

namespace {

constexpr size_t MAX_PATTERN = 1024;
constexpr size_t MAX_TEXT = 512;
constexpr size_t MAX_TEMPLATE = 128;
constexpr long long MAX_STEPS = 200000;

std::string take(const uint8_t*& data, size_t& size, size_t limit) {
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
  const std::string pattern = take(data, size, MAX_PATTERN);
  const std::string text = take(data, size, MAX_TEXT);
  const std::string tmpl = take(data, size, MAX_TEMPLATE);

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
  const int found = re_exec_limited(r, text.c_str(), RE_SUB_NMATCH, m, MAX_STEPS);
  if (found != 0 && found != 1 && found != RE_EXEC_STEP_LIMIT) std::abort();
  if (found == 1) {
    const int len = static_cast<int>(text.size());
    for (int i = 0; i < RE_SUB_NMATCH; i++) {
      const regmatch& e = m[i];
      if (e.start_offset == -1 && e.end_offset == -1 && i > 0) continue;
      if (e.start_offset < 0 || e.start_offset > e.end_offset || e.end_offset > len) std::abort();
    }
    // Within the budget, so the unbounded match inside these ends too.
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
