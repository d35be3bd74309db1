// Compiling: program layout, syntax errors with their diagnostics, and the
// size and group limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"

namespace {

TEST(RegexpCompile, ProgramLayout) {
  regexp* r = nullptr;
  ASSERT_EQ(0, re_comp_w(&r, "ab*"));
  // A literal run followed by a quantifier gives its last character up.
  const unsigned char want[] = {
      0x9c,                 // magic
      6,    0, 16,          // 1: branch, next: end at 17
      8,    0, 5,  'a', 0,  // 4: exact "a", next: star at 9
      10,   0, 8,           // 9: star, next: end at 17
      8,    0, 0,  'b', 0,  // 12: its operand, exact "b"
      0,    0, 0,           // 17: end
  };
  ASSERT_EQ(static_cast<int>(sizeof want), r->prog_len);
  EXPECT_EQ(0, std::memcmp(want, r->program, sizeof want));
  EXPECT_EQ(1, r->nsubexp);
  EXPECT_EQ('a', r->first_char);
  re_free(r);

  // Groups from 10 on carry their number in an operand byte.
  std::string p;
  for (int i = 0; i < 10; i++) p += "()";
  ASSERT_EQ(0, re_comp_w(&r, p.c_str()));
  EXPECT_EQ(11, re_nsubexp(r));
  bool found_open10 = false;
  for (int i = 1; i + 3 < r->prog_len; i++) {
    if (re_op(r->program, i) == NODE_OPEN && r->program[i + 3] == 10) found_open10 = true;
  }
  EXPECT_TRUE(found_open10);
  re_free(r);
}

TEST(RegexpCompile, Errors) {
  struct Case {
    const char* pattern;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"a**", RE_ERR_QUANT, "nested *?+"},
      {"ab+?", RE_ERR_QUANT, "nested *?+"},
      {"(a*)*", RE_ERR_QUANT, "*+ operand could be empty"},
      {"(a|)+", RE_ERR_QUANT, "*+ operand could be empty"},
      {"(a?)*", RE_ERR_QUANT, "*+ operand could be empty"},
      {"^*", RE_ERR_QUANT, "*+ operand could be empty"},
      {"$+", RE_ERR_QUANT, "*+ operand could be empty"},
      {"\\<*", RE_ERR_QUANT, "*+ operand could be empty"},
      {"(\\>)+", RE_ERR_QUANT, "*+ operand could be empty"},
      {"*a", RE_ERR_QUANT, "?+* follows nothing"},
      {"a|?", RE_ERR_QUANT, "?+* follows nothing"},
      {"(+)", RE_ERR_QUANT, "?+* follows nothing"},
      {"(ab", RE_ERR_PAREN, "unterminated ()"},
      {"(", RE_ERR_PAREN, "unterminated ()"},
      {"((a)", RE_ERR_PAREN, "unterminated ()"},
      {"ab)", RE_ERR_PAREN, "unmatched ()"},
      {")", RE_ERR_PAREN, "unmatched ()"},
      {"[ab", RE_ERR_BRACKET, "unmatched []"},
      {"[]", RE_ERR_BRACKET, "unmatched []"},
      {"[^]", RE_ERR_BRACKET, "unmatched []"},
      {"[a-", RE_ERR_BRACKET, "unmatched []"},
      {"[z-a]", RE_ERR_RANGE, "invalid [] range"},
      {"[a-c-b]", RE_ERR_RANGE, "invalid [] range"},
      {"ab\\", RE_ERR_ESCAPE, "trailing \\"},
      {"\\", RE_ERR_ESCAPE, "trailing \\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    regexp* sentinel = reinterpret_cast<regexp*>(0x1);
    regexp* r = sentinel;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.rc, re_comp_w(&r, c.pattern));
    EXPECT_EQ(std::string("REGEXP ERROR: ") + c.message + "\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(sentinel, r);  // untouched
  }
}

TEST(RegexpCompile, OddButValid) {
  // Question marks may follow anything; empty groups and alternatives are
  // allowed; closing brackets, braces and hyphens are plain characters.
  for (const char* p :
       {"^?", "(\\<)?", "()", "(|a)", "a||b", "]", "{}-", "[-]", "[]-]", "[^-a]", "(((a)))"}) {
    SCOPED_TRACE(p);
    regexp* r = nullptr;
    EXPECT_EQ(0, re_comp_w(&r, p));
    re_free(r);
  }
}

TEST(RegexpCompile, NullArguments) {
  regexp* r = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RE_ERR_ARG, re_comp_w(nullptr, "a"));
  EXPECT_EQ(RE_ERR_ARG, re_comp_w(&r, nullptr));
  EXPECT_EQ("REGEXP ERROR: Invalid out regexp pointer\nREGEXP ERROR: Invalid expression\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, r);
}

TEST(RegexpCompile, SizeLimit) {
  // A literal of n characters takes n + 11 bytes: magic, branch, exact node
  // with its NUL, end.
  regexp* r = nullptr;
  const std::string fits(RE_MAX_PROGRAM - 11, 'x');
  ASSERT_EQ(0, re_comp_w(&r, fits.c_str()));
  EXPECT_EQ(RE_MAX_PROGRAM, r->prog_len);
  EXPECT_EQ(1, re_exec_w(r, fits.c_str(), 0, nullptr));
  re_free(r);
  r = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RE_ERR_TOO_BIG, re_comp_w(&r, (fits + "x").c_str()));
  // Every set member counts: 200 full byte ranges are far too big.
  std::string sets;
  for (int i = 0; i < 200; i++) sets += "[\x01-\xff]";
  EXPECT_EQ(RE_ERR_TOO_BIG, re_comp_w(&r, sets.c_str()));
  EXPECT_EQ("REGEXP ERROR: regexp too big\nREGEXP ERROR: regexp too big\n",
            testing::internal::GetCapturedStderr());
  // A syntax error anywhere is reported rather than the size.
  testing::internal::CaptureStderr();
  EXPECT_EQ(RE_ERR_PAREN, re_comp_w(&r, (fits + fits + "(").c_str()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(nullptr, r);
}

TEST(RegexpCompile, GroupLimit) {
  regexp* r = nullptr;
  std::string flat;
  for (int i = 0; i < RE_MAX_GROUPS; i++) flat += "(x)";
  ASSERT_EQ(0, re_comp_w(&r, flat.c_str()));
  EXPECT_EQ(RE_MAX_GROUPS + 1, re_nsubexp(r));
  regmatch m[RE_MAX_GROUPS + 1];
  ASSERT_EQ(1, re_exec_w(r, std::string(RE_MAX_GROUPS, 'x').c_str(), RE_MAX_GROUPS + 1, m));
  EXPECT_EQ(RE_MAX_GROUPS - 1, m[RE_MAX_GROUPS].start_offset);
  re_free(r);
  r = nullptr;

  testing::internal::CaptureStderr();
  EXPECT_EQ(RE_ERR_INTERNAL, re_comp_w(&r, (flat + "(x)").c_str()));
  // Nesting is bounded by the group limit too, however long the pattern.
  EXPECT_EQ(RE_ERR_INTERNAL, re_comp_w(&r, std::string(100000, '(').c_str()));
  EXPECT_EQ("REGEXP ERROR: Too many ()\nREGEXP ERROR: Too many ()\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, r);
}

}  // namespace
