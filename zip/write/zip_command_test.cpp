// The writer's command line: the request that a command line fills or the
// usage error it gives.
#include "zip/write/zip_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

TEST(ZipCommand, OptionsFillTheRequest) {
  struct Case {
    std::vector<std::string> words;
    const char* archive;
    std::vector<std::string> files;
    int level;
    bool keep_paths, quiet;
    long threads;
  };
  const Case cases[] = {
      {{"zip", "a.zip"}, "a.zip", {}, 6, true, false, 0},
      {{"zip", "-j9q", "a", "x", "y"}, "a", {"x", "y"}, 9, false, true, 0},
      {{"zip", "-q", "-3", "a.zip", "x"}, "a.zip", {"x"}, 3, true, true, 0},
      {{"zip", "-19", "-T", "4", "a.zip"}, "a.zip", {}, 9, true, false, 4},
      {{"zip", "-T2", "a.zip", "-j", "x"}, "a.zip", {"x"}, 6, false, false, 2},
      // An empty word is a name, as the first non-option word is the archive.
      {{"zip", "", "x"}, "", {"x"}, 6, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1]);
    ZIP_REQUEST r;
    ASSERT_EQ(0, zip_parse_options(c.words, nullptr, &r));
    EXPECT_EQ(c.archive, r.archive);
    EXPECT_EQ(c.files, r.files);
    EXPECT_EQ(c.level, r.level);
    EXPECT_EQ(c.keep_paths, r.keep_paths);
    EXPECT_EQ(c.quiet, r.quiet);
    EXPECT_EQ(c.threads, r.threads);
  }
}

// Usage errors give 16 and the fatal message: on standard output for the
// system's own calls, on standard error with a pointer to --help for a
// program.
TEST(ZipCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> words;
    const char* text;
  };
  const Case cases[] = {
      {{"zip", "-j9x", "a.zip"}, "unsupported option: -x"},
      {{"zip", "a.zip", "--all"}, "unsupported option: --all"},
      {{"zip", "-", "a.zip"}, "unsupported option: -"},
      {{"zip", "-T", "0", "a.zip"}, "invalid thread count for -T"},
      {{"zip", "a.zip", "-T"}, "invalid thread count for -T"},
      {{"zip", "-q"}, "no zip file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message =
        std::string("\nzip error: Invalid command arguments (") + c.text + ")\n";
    for (const char* program : {static_cast<const char*>(nullptr), "kavri-zip"}) {
      ZIP_REQUEST r;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const int rc = zip_parse_options(c.words, program, &r);
      std::fflush(stdout);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(16, rc);
      EXPECT_EQ(program ? "" : message, out);
      EXPECT_EQ(program ? message + "Try 'kavri-zip --help'\n" : "", err);
    }
  }
}
