// lib/str_util_test.cpp - whitespace trimming and overlapping copies.
#include "lib/str_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StrUtil, StripWhitespace) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\n\v\f\rabc \t\n\v\f\r", "abc"},
      {"  a b  ", "a b"},
      {" \t\n ", ""},
      {"\xa0x\xa0", "\xa0x\xa0"},  // non-ASCII bytes are never whitespace
      {" \x85 ", "\x85"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    strip_whitespace(buf);
    EXPECT_STREQ(c.want, buf);
    std::string s = c.in;
    strip_whitespace(s);
    EXPECT_EQ(c.want, s);
  }
}

TEST(StrUtil, StrcpyOverlap) {
  char buf[] = "0123456789";
  strcpy_overlap(buf, buf + 4);
  EXPECT_STREQ("456789", buf);
  EXPECT_EQ('7', buf[7]);  // the bytes past the new NUL are left alone
}

}  // namespace
