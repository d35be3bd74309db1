// The writer's signal handling ends with the call: the caller's own actions
// are in place again when zipmain returns.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <cstring>
#include <string>

#include "test_support/test_util.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_state.h"
#include "zip/write/zip_writer.h"

namespace {

using kavri_test::ScopedTempDir;

void callers_handler(int) {}

constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL, SIGSEGV};

int pack_one(const ScopedTempDir& dir) {
  kavri_test::write_file(dir.file("a"), "some text");
  std::string archive = dir.file("a.zip"), file = dir.file("a");
  char* argv[] = {const_cast<char*>("zip"), const_cast<char*>("-j9q"), archive.data(), file.data(),
                  nullptr};
  return zipmain(4, argv);
}

TEST(ZipSignals, CallersActionsArePutBack) {
  ScopedTempDir dir;
  struct sigaction mine;
  std::memset(&mine, 0, sizeof mine);
  mine.sa_handler = callers_handler;
  sigemptyset(&mine.sa_mask);
  // SIGINT keeps the default action, the others get the caller's handler.
  struct sigaction saved[6];
  for (int i = 0; i < 6; ++i) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(0, ::sigaction(HANDLED[i], i == 0 ? &dfl : &mine, &saved[i]));
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(0, pack_one(dir));
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(HANDLED[i]);
      struct sigaction now;
      ASSERT_EQ(0, ::sigaction(HANDLED[i], nullptr, &now));
      EXPECT_EQ(i == 0 ? SIG_DFL : callers_handler, now.sa_handler);
    }
  }
  for (int i = 0; i < 6; ++i) ::sigaction(HANDLED[i], &saved[i], nullptr);
}

// A signal after the call has its default effect, not the writer's
// "Interrupted" exit with status 9.
TEST(ZipSignalsDeathTest, SignalAfterTheCallIsNotTheWriters) {
  ScopedTempDir dir;
  EXPECT_EXIT(
      {
        if (pack_one(dir) == 0) ::raise(SIGTERM);
        std::exit(1);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// A message stream whose first write brings the interrupt, as when the
// client's SIGTERM arrives while a fatal error is being reported.
ssize_t interrupting_write(void*, const char*, size_t size) {
  ::raise(SIGTERM);
  return static_cast<ssize_t>(size);
}

// An interrupt while a fatal error is being reported ends the process at
// once with status 5, and the temporary archive is still deleted.
TEST(ZipSignalsDeathTest, InterruptDuringFatalErrorStillDeletesTheTemporary) {
  ScopedTempDir dir;
  const std::string temp = dir.file("ziAbCdEf");
  EXPECT_EXIT(
      {
        kavri_test::write_file(temp, "partial archive");
        zip_state_reset();
        ZIP_STATE& st = zip_state();
        st.tempzip = temp;
        zip_signal_note_temp(temp.c_str());
        cookie_io_functions_t io{};
        io.write = interrupting_write;
        st.mesg = ::fopencookie(nullptr, "w", io);
        zip_install_signal_handlers();
        ziperr(ZE_WRITE, "write error on zip file");
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_FALSE(kavri_test::file_exists(temp));
}

}  // namespace
