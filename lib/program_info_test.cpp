// "--help" and "--version": which words count, and what is printed.
#include "lib/program_info.h"

#include <gtest/gtest.h>

#include <string>

#include "kavri/kavri_version.h"

namespace {

// Checks info_option() with exact words and near misses, and print_info() by catching what it
// writes to standard output. Each capture starts just before the call and is fetched right after
// it, so the texts of two calls never mix.
TEST(ProgramInfo, RecognisesOnlyTheTwoLongOptions) {
  EXPECT_EQ(INFO_OPTION::HELP, info_option("--help"));
  EXPECT_EQ(INFO_OPTION::VERSION, info_option("--version"));
  // Whole strings are compared, so neither a shortened "--ver" nor a longer "--helpme" counts.
  for (const char* other : {"-h", "-v", "--helpme", "--ver", "help", "", "--"}) {
    EXPECT_EQ(INFO_OPTION::NONE, info_option(other)) << other;
  }
  EXPECT_EQ(INFO_OPTION::NONE, info_option(nullptr));
}

TEST(ProgramInfo, PrintsUsageOrVersion) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, print_info(INFO_OPTION::VERSION, "tool", "unused"));
  const std::string version = testing::internal::GetCapturedStdout();
  // Position 0 means that nothing may be printed ahead of the program's name.
  EXPECT_EQ(0u, version.find(std::string("tool (KAVRI) ") + KAVRI_VERSION + "\nCopyright (C) "))
      << version;
  EXPECT_NE(std::string::npos, version.find("Apache License, Version 2.0")) << version;

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, print_info(INFO_OPTION::HELP, "tool", "usage: tool\n"));
  EXPECT_EQ("usage: tool\n", testing::internal::GetCapturedStdout());
}

TEST(ProgramInfo, UsageNamesTheDocumentsFolder) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, print_info(INFO_OPTION::HELP, "tool", "see {docdir}/a.md,\n{docdir}/b.md\n"));
  const std::string out = testing::internal::GetCapturedStdout();
  // Both marks become the same absolute folder; the text around them stays.
  ASSERT_EQ(0u, out.find("see /")) << out;
  // The folder depends on where the test runs, so it is cut out of the output: it starts at offset
  // 4, after "see ", and ends where "/a.md," begins.
  const std::size_t a = out.find("/a.md,\n");
  ASSERT_NE(std::string::npos, a) << out;
  const std::string dir = out.substr(4, a - 4);
  EXPECT_EQ("see " + dir + "/a.md,\n" + dir + "/b.md\n", out);
  EXPECT_EQ(std::string::npos, dir.find('{')) << out;
}

}  // namespace
