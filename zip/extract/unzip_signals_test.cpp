// The extractor's signal handlers, as its entry points hold them around a
// call: an interrupt ends the process with status 80, a fault with status 3
// and its message, and the caller's actions are back afterwards.
#include "zip/extract/unzip_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

void callers_handler(int) {}

TEST(UnzipSignals, CallersActionsArePutBack) {
  struct sigaction mine, saved;
  std::memset(&mine, 0, sizeof mine);
  mine.sa_handler = callers_handler;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(0, ::sigaction(SIGTERM, &mine, &saved));
  {
    UNZIP_SIGNAL_HANDLERS handlers;
    struct sigaction now;
    ASSERT_EQ(0, ::sigaction(SIGTERM, nullptr, &now));
    EXPECT_NE(callers_handler, now.sa_handler);
  }
  struct sigaction now;
  ASSERT_EQ(0, ::sigaction(SIGTERM, nullptr, &now));
  EXPECT_EQ(callers_handler, now.sa_handler);
  ::sigaction(SIGTERM, &saved, nullptr);
}

TEST(UnzipSignalsDeathTest, SignalsEndTheProcess) {
  const auto raise_within = [](int sig) {
    UNZIP_SIGNAL_HANDLERS handlers;
    ::raise(sig);
    std::exit(1);
  };
  EXPECT_EXIT(raise_within(SIGTERM), ::testing::ExitedWithCode(80), "^$");
  EXPECT_EXIT(raise_within(SIGINT), ::testing::ExitedWithCode(80), "^$");
  if (!UNZIP_HANDLES_FAULTS) GTEST_SKIP() << "the sanitizer handles the faults";
  EXPECT_EXIT(raise_within(SIGSEGV), ::testing::ExitedWithCode(3),
              "^error:  zipfile probably corrupt \\(segmentation violation\\)\n$");
  EXPECT_EXIT(raise_within(SIGBUS), ::testing::ExitedWithCode(3),
              "^error:  zipfile probably corrupt \\(bus error\\)\n$");
}

}  // namespace
