// The words of the options variables, as the writer and the extractor
// insert them before their command line's own.
#include "zip/env_words.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

TEST(EnvWords, Split) {
  struct Case {
    const char* value;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n\v\f\r ", {}},
      {"-q", {"-q"}},
      {"  -j   -9\t-q ", {"-j", "-9", "-q"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"a \\\"quoted\\\" \\\\ word\"", {"a \"quoted\" \\ word"}},
      {"  -o  \"a dir\\\"x\" -q\t", {"-o", "a dir\"x", "-q"}},
      {"back\\slash", {"back\\slash"}},  // no escapes outside quotes
      {"\"unterminated word", {"unterminated word"}},
      {"\"trailing backslash\\", {"trailing backslash\\"}},
      {"\"\"", {""}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"caf\xc3\xa9 \xa0x", {"caf\xc3\xa9", "\xa0x"}},  // only ASCII white space splits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.want, split_env_words(c.value));
  }
  EXPECT_TRUE(split_env_words(nullptr).empty());
}

// The second variable counts only when the first is unset or blank; a
// first one that holds an empty quoted word is not blank.
TEST(EnvWords, FirstVariableThatHoldsWords) {
  struct Case {
    const char* first;
    const char* second;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {nullptr, nullptr, {}},          // neither set
      {"-q", "-j", {"-q"}},            // the first wins
      {nullptr, "-j", {"-j"}},         // the first unset
      {" \t", "-j -q", {"-j", "-q"}},  // the first blank
      {"\"\"", "-j", {""}},            // one empty word is not blank
      {" ", " ", {}},                  // both blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first ? c.first : "(unset)") + " / " +
                 (c.second ? c.second : "(unset)"));
    if (c.first) {
      ::setenv("KAVRI_TEST_OPT_FIRST", c.first, 1);
    } else {
      ::unsetenv("KAVRI_TEST_OPT_FIRST");
    }
    if (c.second) {
      ::setenv("KAVRI_TEST_OPT_SECOND", c.second, 1);
    } else {
      ::unsetenv("KAVRI_TEST_OPT_SECOND");
    }
    EXPECT_EQ(c.want, env_option_words("KAVRI_TEST_OPT_FIRST", "KAVRI_TEST_OPT_SECOND"));
  }
  ::unsetenv("KAVRI_TEST_OPT_FIRST");
  ::unsetenv("KAVRI_TEST_OPT_SECOND");
}
