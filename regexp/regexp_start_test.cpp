// Start facts: which patterns get a set of first bytes, which need only the
// attempt at position 0, and which must be tried everywhere.
#include "regexp/regexp_start.h"

#include <gtest/gtest.h>

#include <string>

#include "regexp/regexp.h"

namespace {

TEST(RegexpStart, Facts) {
  struct Case {
    const char* pattern;
    unsigned char kind;
    const char* in;   // bytes the set must hold (RE_START_SET)
    const char* out;  // bytes it must not hold
    bool nul;         // whether the end of the text may begin a match
  };
  const Case cases[] = {
      {"(stdout|stderr)_\\d+", RE_START_SET, "s", "tx_0", false},
      {"out|txt|log", RE_START_SET, "otl", "uxg", false},
      {"[a-c]+x", RE_START_SET, "abc", "dx", false},
      {"[^a-c]x", RE_START_SET, "dx\xff", "abc", false},
      {"\\d*x", RE_START_SET, "0123456789x", "a", false},
      {"\\D", RE_START_SET, "a ", "09", false},
      {"(a|b*)c|$", RE_START_SET, "abc", "d", true},
      {"\\<w|-", RE_START_SET, "aZ0_-", " .", false},
      {"()(x)", RE_START_SET, "x", "y", false},
      {".x", RE_START_SET, "a.\x01\xff", "", false},
      {".*\\.txt$", RE_START_FIRST_ONLY, "", "", false},
      {"((.+))y", RE_START_FIRST_ONLY, "", "", false},
      {".*|x", RE_START_EVERY, "", "", false},  // two alternatives
      {"x*", RE_START_EVERY, "", "", false},    // matches the empty text
      {"a|b?", RE_START_EVERY, "", "", false},
      {"^a|b", RE_START_EVERY, "", "", false},
      {"abc", RE_START_EVERY, "", "", false},  // first_char does it
      {"^ab", RE_START_EVERY, "", "", false},  // anchored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    regexp* r = nullptr;
    ASSERT_EQ(0, re_comp_w(&r, c.pattern));
    const RE_START* s = re_start_of(r);
    EXPECT_EQ(c.kind, s->kind);
    if (s->kind == RE_START_SET) {
      for (const char* p = c.in; *p != '\0'; p++)
        EXPECT_TRUE(re_start_has(s, static_cast<unsigned char>(*p))) << *p;
      for (const char* p = c.out; *p != '\0'; p++)
        EXPECT_FALSE(re_start_has(s, static_cast<unsigned char>(*p))) << *p;
      EXPECT_EQ(c.nul, re_start_has(s, 0));
    }
    re_free(r);
  }
}

// Programs too long for the walk's buffers on the stack are walked all the
// same.
TEST(RegexpStart, LongPrograms) {
  std::string p = "(x";
  for (int i = 0; i < 300; i++) p += "|y" + std::to_string(i);
  p += ")z";
  regexp* r = nullptr;
  ASSERT_EQ(0, re_comp_w(&r, p.c_str()));
  ASSERT_GT(r->prog_len, 2000);
  const RE_START* s = re_start_of(r);
  EXPECT_EQ(RE_START_SET, s->kind);
  EXPECT_TRUE(re_start_has(s, 'x'));
  EXPECT_TRUE(re_start_has(s, 'y'));
  EXPECT_FALSE(re_start_has(s, 'z'));
  EXPECT_EQ(1, re_exec_w(r, "aay299z", 0, nullptr));
  EXPECT_EQ(0, re_exec_w(r, "aay300z", 0, nullptr));
  re_free(r);
}

}  // namespace
