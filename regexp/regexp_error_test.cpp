// Error texts and the null-argument diagnostics of the accessors.
#include <gtest/gtest.h>

#include <string>

#include "regexp/regexp.h"

namespace {

// Checks the diagnostics of the regexp interface: the text re_error writes for a code, how it fits
// small buffers, and what null arguments return and print to stderr.
TEST(RegexpError, Texts) {
  struct Case {
    int code;
    const char* text;
  };
  // Unknown negative codes appear as their magnitude in hex: -42 gives 0x2a. The last entry is the
  // smallest int, written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {0, "no errors detected"},
      {5, "no errors detected"},
      {RE_ERR_ARG, "invalid argument"},
      {RE_ERR_TOO_BIG, "regular expression too big"},
      {RE_ERR_NOMEM, "out of memory"},
      {RE_ERR_PAREN, "parenteses () not balanced"},
      {RE_ERR_RANGE, "invalid character range"},
      {RE_ERR_BRACKET, "brackets [] not balanced"},
      {RE_ERR_QUANT, "quantifier operator invalid"},
      {RE_ERR_ESCAPE, "invalid escape \\ sequence"},
      {RE_ERR_INTERNAL, "internal error!"},
      {-42, "unknown error code (0x2a)!"},
      {-2147483647 - 1, "unknown error code (0x80000000)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    char buf[64];
    // The result is the buffer size less the NUL, 64 - 1 = 63, however short the text.
    EXPECT_EQ(63, re_error(c.code, nullptr, buf, sizeof buf));
    EXPECT_STREQ(c.text, buf);
  }
}

TEST(RegexpError, SmallBuffers) {
  char buf[8] = "xxxxxxx";
  // Five bytes hold four characters and the NUL, so the text is cut to "brac".
  EXPECT_EQ(4, re_error(RE_ERR_BRACKET, nullptr, buf, 5));
  EXPECT_STREQ("brac", buf);
  EXPECT_EQ(0, re_error(RE_ERR_BRACKET, nullptr, buf, 1));
  EXPECT_STREQ("", buf);
  // No room for the NUL: nothing written.
  buf[0] = 'y';
  EXPECT_EQ(0, re_error(RE_ERR_BRACKET, nullptr, buf, 0));
  EXPECT_EQ(0, re_error(RE_ERR_BRACKET, nullptr, buf, -3));
  EXPECT_EQ(0, re_error(RE_ERR_BRACKET, nullptr, nullptr, 10));
  EXPECT_EQ('y', buf[0]);
}

TEST(RegexpError, NullArgumentsOfTheAccessors) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(RE_ERR_ARG, re_nsubexp(nullptr));
  EXPECT_EQ(RE_ERR_ARG, re_exec_w(nullptr, "a", 0, nullptr));
  regexp* r = nullptr;
  // A compiled program is needed here so that the null text is the only bad argument.
  ASSERT_EQ(0, re_comp_w(&r, "a"));
  EXPECT_EQ(RE_ERR_ARG, re_exec_w(r, nullptr, 0, nullptr));
  re_free(r);
  re_free(nullptr);
  // Three lines for three failing calls: re_free(nullptr) must print nothing.
  EXPECT_EQ(
      "REGEXP ERROR: NULL argument to re_nsubexp\nREGEXP ERROR: NULL argument to regexec\n"
      "REGEXP ERROR: NULL argument to regexec\n",
      testing::internal::GetCapturedStderr());
}

}  // namespace
