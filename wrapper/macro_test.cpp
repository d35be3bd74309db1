// Replacing text in place and the job-text macros.
#include "wrapper/macro.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/error_numbers.h"
#include "wrapper/job_file.h"
#include "wrapper/task.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

TEST(Macro, StrReplaceAll) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* want;
  };
  const Case cases[] = {
      {"a$Xb$X", "$X", "yy", "ayybyy"}, {"$X", "$X", "", ""},      {"none", "$X", "1", "none"},
      {"aaa", "a", "aa", "aaaaaa"},  // a replacement holding the pattern is not replaced again
      {"abab", "ab", "b", "bb"},        {"text", "", "x", "text"},  // an empty pattern replaces
                                                                    // nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.text);
    EXPECT_EQ(0, str_replace_all(buf, sizeof buf, c.pattern, c.replacement));
    EXPECT_STREQ(c.want, buf);
  }
  // A result that would not fit leaves the text as it was.
  char small[8] = "a$Xb";
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, str_replace_all(small, sizeof small, "$X", "123456"));
  EXPECT_STREQ("a$Xb", small);
  EXPECT_EQ(0, str_replace_all(small, sizeof small, "$X", "12345"));  // exactly 7 characters
  EXPECT_STREQ("a12345b", small);
}

TEST(Macro, MacroSubstitute) {
  reset_wrapper_job_for_test();
  char buf[JOB_TEXT_LEN] = "$PROJECT_DIR/x -n $NTHREADS $NTHREADS$PROJECT_DIR";
  EXPECT_EQ(0, macro_substitute(buf));
  EXPECT_STREQ("./x -n 1 1.", buf);
  wrapper_job().nthreads = 12;
  std::snprintf(buf, sizeof buf, "%s", "$NTHREADS-$nthreads");
  EXPECT_EQ(0, macro_substitute(buf));
  EXPECT_STREQ("12-$nthreads", buf);
  reset_wrapper_job_for_test();
}

}  // namespace
