// "--help" and "--version": which words count, and what is printed.
#include "lib/program_info.h"

#include <gtest/gtest.h>

#include <string>

#include "kavri/kavri_version.h"

namespace {

TEST(ProgramInfo, RecognisesOnlyTheTwoLongOptions) {
  EXPECT_EQ(INFO_OPTION::HELP, info_option("--help"));
  EXPECT_EQ(INFO_OPTION::VERSION, info_option("--version"));
  for (const char* other : {"-h", "-v", "--helpme", "--ver", "help", "", "--"}) {
    EXPECT_EQ(INFO_OPTION::NONE, info_option(other)) << other;
  }
  EXPECT_EQ(INFO_OPTION::NONE, info_option(nullptr));
}

TEST(ProgramInfo, PrintsUsageOrVersion) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, print_info(INFO_OPTION::VERSION, "tool", "unused"));
  EXPECT_EQ(0, print_info(INFO_OPTION::HELP, "tool", "usage: tool\n"));
  EXPECT_EQ(std::string("tool (KAVRI) ") + KAVRI_VERSION + "\nusage: tool\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
