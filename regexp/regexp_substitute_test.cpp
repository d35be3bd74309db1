// Substitution: templates, sizes, null arguments and a text that changed
// between the match and the write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "regexp/regexp.h"

namespace {

TEST(RegexpSubstitute, Templates) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* tmpl;
    const char* want;
  };
  const Case cases[] = {
      {"(b+)", "abbc", "<\\1>", "<bb>"},
      {"b+", "abbc", "\\&", "&"},
      {"b+", "abbc", "&&", "bbbb"},
      {"b+", "abbc", "\\0-&", "bb-bb"},
      {"(a)(b)?c", "ac", "[\\2]\\1", "[]a"},   // a group that took no part adds nothing
      {"x*", "abc", "<&>", "<>"},              // empty match
      {"(a)", "a", "\\\\1\\x\\", "\\1\\x\\"},  // \\ is one backslash; others stay
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", "\\9\\10", "ia0"},
      {"o", "foo", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.tmpl);
    regexp* r = nullptr;
    ASSERT_EQ(0, re_comp_w(&r, c.pattern));
    regmatch m[RE_SUB_NMATCH];
    EXPECT_EQ(static_cast<int>(std::strlen(c.want)) + 1, re_subcount_w(r, c.text, c.tmpl, m));
    std::string out(std::strlen(c.want) + 1, '#');
    EXPECT_EQ(1, re_dosub_w(c.text, c.tmpl, m, out.data()));
    EXPECT_STREQ(c.want, out.c_str());
    char* result = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(1, re_sub_w(r, c.text, c.tmpl, &result));
    ASSERT_NE(nullptr, result);
    EXPECT_STREQ(c.want, result);
    re_cfree(result);
    re_free(r);
  }
}

TEST(RegexpSubstitute, NoMatchAndErrors) {
  regexp* r = nullptr;
  ASSERT_EQ(0, re_comp_w(&r, "(b+)"));
  regmatch m[RE_SUB_NMATCH];
  char* result = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(0, re_subcount_w(r, "xyz", "\\1", m));
  EXPECT_EQ(0, re_sub_w(r, "xyz", "\\1", &result));
  EXPECT_EQ(nullptr, result);

  testing::internal::CaptureStderr();
  EXPECT_EQ(RE_ERR_ARG, re_subcount_w(nullptr, "a", "b", m));
  EXPECT_EQ(RE_ERR_ARG, re_dosub_w("a", nullptr, m, result));
  EXPECT_EQ(RE_ERR_ARG, re_sub_w(r, "a", "b", nullptr));
  r->program[0] = 'x';
  EXPECT_EQ(RE_ERR_ARG, re_sub_w(r, "abbc", "b", &result));
  EXPECT_EQ(nullptr, result);
  EXPECT_EQ(
      "REGEXP ERROR: NULL parameter to regsub\nREGEXP ERROR: NULL parameter to regsub\n"
      "REGEXP ERROR: NULL parameter to regsub\nREGEXP ERROR: damaged regexp\n",
      testing::internal::GetCapturedStderr());
  re_free(r);

  // The text was cut short after the match: the write stops instead of
  // copying past the end of the text.
  ASSERT_EQ(0, re_comp_w(&r, "(c+)"));
  char text[] = "abccc";
  const int size = re_subcount_w(r, text, "<\\1>", m);
  ASSERT_EQ(6, size);
  text[3] = '\0';
  std::string out(static_cast<size_t>(size), '#');
  EXPECT_EQ(RE_ERR_INTERNAL, re_dosub_w(text, "<\\1>", m, out.data()));
  re_free(r);
}

}  // namespace
