/*
 * Checks the code-to-text lookup with sample rows, with codes that have no row, and with a sweep
 * that counts the codes having a text. Formatted results share one static buffer, so each is
 * compared or copied before the next lookup can overwrite it. The expected count of 129 stands in
 * two of the tests, and a new table row changes both.
 */
#include "lib/kavri_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(KavriError, TableTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Success"},
      {404, "HTTP file not found"},
      {504, "HTTP gateway timeout"},
      {-100, "select() failed"},
      {-112, "unexpected XML tag or syntax"},
      {-139, "gets()/fgets() failedj"},  // the text as the platform has it
      {-225, "file name is empty or has '..'"},
      {-235, "a /proc entry was not parsed correctly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(c.text, kavrierror(c.code));
  }
  EXPECT_EQ(129, kavri_error_text_count());
}

TEST(KavriError, CodesWithoutTextAreFormattedIntoOneBuffer) {
  const char* first = kavrierror(-126);
  EXPECT_STREQ("Error -126", first);
  for (int code : {-135, -141, -142, -164, -177, -188, -207, -214, -215, -219, -220, -221, -228,
                   -233, -234, -236, -99, 1}) {
    EXPECT_EQ("Error " + std::to_string(code), std::string(kavrierror(code)));
  }
  const char* second = kavrierror(-236);
  EXPECT_EQ(first, second);  // the same static buffer, overwritten
  EXPECT_STREQ("Error -236", first);
}

TEST(KavriError, EveryListedCodeHasADistinctText) {
  std::set<std::string> texts;
  int with_text = 0;
  // The range has to enclose every listed code, since one outside it would leave with_text short
  // of 129.
  for (int code = -240; code <= 600; ++code) {
    std::string t = kavrierror(code);
    if (t != "Error " + std::to_string(code)) {
      ++with_text;
      texts.insert(t);
    }
  }
  EXPECT_EQ(129, with_text);
  EXPECT_EQ(129u, texts.size());
}
