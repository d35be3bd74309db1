// lib/str_util_test.cpp - bounded copies, whitespace trimming and overlapping copies.
#include "lib/str_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/error_numbers.h"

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
    bounded_copy(buf, c.in);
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

TEST(StrUtil, BoundedCopy) {
  struct Case {
    const char* src;
    std::size_t cap;
    int rc;
    const char* want;
  };
  const Case cases[] = {
      {"abc", 8, 0, "abc"},
      {"abc", 4, 0, "abc"},  // exact fit, NUL in the last byte
      {"abcd", 4, ERR_BUFFER_OVERFLOW, "abc"},
      {"", 1, 0, ""},
      {"x", 1, ERR_BUFFER_OVERFLOW, ""},
      {nullptr, 4, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src ? c.src : "(null)");
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(c.rc, bounded_copy(buf, c.cap, c.src));
    EXPECT_STREQ(c.want, buf);
    EXPECT_EQ('z', buf[7]);  // nothing past the capacity is written
  }
  char none[1] = {'z'};
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, bounded_copy(none, 0, "a"));
  EXPECT_EQ('z', none[0]);
  char field[4];
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, bounded_copy(field, std::string("abcdef")));
  EXPECT_STREQ("abc", field);
  // In place, as a name resolved into its own buffer (the sanitizers
  // report an overlapping memcpy).
  char name[8] = "abcdef";
  EXPECT_EQ(0, bounded_copy(name, sizeof name, name));
  EXPECT_STREQ("abcdef", name);
  EXPECT_EQ(0, bounded_copy(name, sizeof name, name + 2));
  EXPECT_STREQ("cdef", name);
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, bounded_copy(name, 3, name));
  EXPECT_STREQ("cd", name);
}

}  // namespace
