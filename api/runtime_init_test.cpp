// api/runtime_init_test.cpp - the log prefix, the init-data accessors and
// the general start-up, run in child processes where they touch the slot.
#include "api/runtime_init.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "api/checkpoint_timer.h"
#include "api/client_link.h"
#include "api/client_messages.h"
#include "api/runtime_options.h"
#include "api/runtime_test_hooks.h"
#include "test_support/test_util.h"

namespace {

// Forks so that the runtime's process-wide state, the changed working directory and a held lock
// file stay out of the test process. The body's return value becomes the exit code: 0 means
// passed, another number names the check that failed.
int run_in_child(const std::string& dir, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // 100 lies above the small numbers the bodies return, so a failed chdir can't be mistaken for
    // a failed check.
    if (chdir(dir.c_str()) != 0) _exit(100);
    // _exit skips the exit handlers and stream flushing inherited from the test process, which
    // would otherwise run a second time here.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, so a crash by SIGSEGV (11) shows as 139
  // and never as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(RuntimeInit, InitDataAccessorsGiveDeepCopies) {
  kavri_test::ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(
      dir.file("init_data.xml"),
      "<app_init_data>\n<project_preferences>\n<a>1</a>\n</project_preferences>\n"
      "<slot>5</slot>\n</app_init_data>\n"));
  EXPECT_EQ(
      0, run_in_child(dir.path(), [] {
        if (kavri_parse_init_data_file() != 0) return 1;
        APP_INIT_DATA copy;
        if (kavri_get_init_data(copy) != 0 || copy.slot != 5) return 2;
        APP_INIT_DATA copy2;
        kavri_get_init_data_p(&copy2);
        // Frees the runtime's own string before the comparisons. Copies that merely shared the
        // pointer would now be reading freed memory.
        init_data_for_test().free_project_preferences();
        if (!copy.project_preferences || std::strcmp(copy.project_preferences, "\n<a>1</a>\n") != 0)
          return 3;
        if (!copy2.project_preferences ||
            std::strcmp(copy2.project_preferences, "\n<a>1</a>\n") != 0)
          return 4;
        return 0;
      }));

  // No file: a cleared record with a checkpoint period of 300.
  kavri_test::ScopedTempDir empty;
  EXPECT_EQ(0, run_in_child(empty.path(), [] {
              // The result is ignored because the file is missing on purpose; what counts is the
              // record the call leaves behind.
              kavri_parse_init_data_file();
              APP_INIT_DATA copy;
              kavri_get_init_data(copy);
              return copy.checkpoint_period == 300 && copy.slot == 0 && copy.shm_key == 0 ? 0 : 1;
            }));
}

TEST(RuntimeInit, GeneralStartUpStandaloneAndCountdown) {
  struct Case {
    const char* what;
    const char* init_data;  // null: no file
    int standalone;
    // Expected seconds until the first checkpoint: 42.7 is cut to 42, while 0, negative and NaN
    // periods give 300.
    int countdown;
  };
  const Case cases[] = {
      {"no init data", nullptr, 1, 300},
      {"no segment",
       "<app_init_data><shm_key>-1</shm_key><checkpoint_period>0</checkpoint_period></"
       "app_init_data>",
       1, 300},
      {"period from the file",
       "<app_init_data><shm_key>-1</shm_key><checkpoint_period>42.7</checkpoint_period>"
       "<wu_cpu_time>12</wu_cpu_time></app_init_data>",
       1, 42},
      // Periods no count of seconds can hold: the longest wait, or none
      // given at all.
      {"huge period", "<app_init_data><checkpoint_period>1e300</checkpoint_period></app_init_data>",
       1, std::numeric_limits<int>::max()},
      {"infinite period",
       "<app_init_data><checkpoint_period>inf</checkpoint_period></app_init_data>", 1,
       std::numeric_limits<int>::max()},
      {"negative huge period",
       "<app_init_data><checkpoint_period>-1e300</checkpoint_period></app_init_data>", 1, 300},
      {"period not a number",
       "<app_init_data><checkpoint_period>nan</checkpoint_period></app_init_data>", 1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kavri_test::ScopedTempDir dir;
    if (c.init_data) {
      ASSERT_TRUE(kavri_test::write_file(dir.file("init_data.xml"), c.init_data));
    }
    int rc = run_in_child(dir.path(), [&] {
      KAVRI_OPTIONS opt;
      opt.main_process = 1;
      // Switched on so that check 3 proves start-up cleared it, and not that it was off from the
      // beginning.
      opt.watch_client = 1;
      // Calls the general part directly, so no timer thread or interval timer runs and the
      // countdown and heartbeat limit still hold their starting values when checked.
      if (kavri_init_options_general(opt) != 0) return 1;
      if (kavri_is_standalone() != c.standalone) return 2;
      if (runtime_options().watch_client != 0) return 3;  // forced off without a client
      if (client_shm() != nullptr) return 4;
      if (checkpoint_timer().time_until_checkpoint != c.countdown) return 5;
      if (client_requests().heartbeat_giveup_count != HEARTBEAT_GIVEUP_TICKS) return 6;
      if (kavri_get_fraction_done() != -1) return 7;
      if (access("kavri_lockfile", F_OK) != 0) return 8;  // held while running
      return 0;
    });
    EXPECT_EQ(0, rc);
  }
}
