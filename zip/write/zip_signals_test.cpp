// The writer's process-wide handlers, as its entry points hold them around
// a call: a signal or a failed allocation ends the process with the
// writer's own status, and the caller's own actions are in place again
// when the call is over.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <cstring>
#include <new>
#include <string>

#include "test_support/test_util.h"
#include "zip/write/zip_command.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_handlers.h"
#include "zip/write/zip_state.h"

namespace {

using kavri_test::ScopedTempDir;

void callers_handler(int) {}
void callers_new_handler() { std::abort(); }

constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL, SIGSEGV};

int pack_one(const ScopedTempDir& dir) {
  kavri_test::write_file(dir.file("a"), "some text");
  return zip_command({"zip", "-j9q", dir.file("a.zip"), dir.file("a")}, nullptr);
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
  const std::new_handler saved_new = std::set_new_handler(callers_new_handler);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(0, pack_one(dir));
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(HANDLED[i]);
      struct sigaction now;
      ASSERT_EQ(0, ::sigaction(HANDLED[i], nullptr, &now));
      EXPECT_EQ(i == 0 ? SIG_DFL : callers_handler, now.sa_handler);
    }
    EXPECT_EQ(callers_new_handler, std::get_new_handler());
  }
  std::set_new_handler(saved_new);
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

// While the handlers are in place, an interrupt ends the process with
// status 9 and a failed allocation with status 4, each with its message,
// and the noted temporary archive is deleted.
TEST(ZipSignalsDeathTest, InterruptAndNoMemoryEndTheProcess) {
  ScopedTempDir dir;
  const std::string temp = dir.file("ziAbCdEf");
  const auto run = [&](bool interrupt) {
    ::dup2(2, 1);  // where the death test sees the message
    kavri_test::write_file(temp, "partial archive");
    ZIP_PROCESS_HANDLERS handlers;
    zip_note_temp(temp.c_str());
    zip_note_step("was adding files to zip file");
    if (interrupt) ::raise(SIGINT);
    // What operator new calls when it finds no memory (called directly: a
    // sanitizer's allocator would report a failed allocation itself).
    std::get_new_handler()();
    std::exit(1);
  };
  EXPECT_EXIT(run(true), ::testing::ExitedWithCode(9),
              "^\n\nzip error: Interrupted \\(aborting\\)\n$");
  EXPECT_FALSE(kavri_test::file_exists(temp));
  EXPECT_EXIT(run(false), ::testing::ExitedWithCode(4),
              "^\nzip error: Out of memory \\(was adding files to zip file\\)\n$");
  EXPECT_FALSE(kavri_test::file_exists(temp));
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
        ZIP_PROCESS_HANDLERS handlers;
        ZIP_STATE st;
        st.tempzip = temp;
        zip_note_temp(temp.c_str());
        cookie_io_functions_t io{};
        io.write = interrupting_write;
        st.mesg = ::fopencookie(nullptr, "w", io);
        ziperr(st, ZE_WRITE, "write error on zip file");
        std::exit(0);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_FALSE(kavri_test::file_exists(temp));
}

}  // namespace
