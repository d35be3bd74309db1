// A task as the driver sees it, without starting a process: a program that
// is refused before the start, a failed wait, the CPU time and the files
// the driver watches. Stopping, continuing and killing a task's tree, and
// the daemons', run on a fake table (job_tree_test_util.h); a task's real
// process is tried in task_process_e2etest.cpp.
#include "wrapper/task_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "test_support/test_util.h"
#include "wrapper/job_file.h"
#include "wrapper/job_tree_test_util.h"
#include "wrapper/task.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

using kavri_test::FakeJobTable;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

char* args0[] = {const_cast<char*>("wrapper"), nullptr};

// The grace a killed task gets here: the waits end as soon as the
// processes are gone, so only a process that ignores the termination
// signal costs the whole of it.
constexpr double TEST_GRACE_SECONDS = 0.5;

// A program that does not exist, or an application text too long to name
// it, is refused before anything starts; the wrapper then ends plainly.
// After the terse message a line tells where the program was looked for.
TEST(TaskProcess, MissingProgramIsRefused) {
  ScopedTempDir dir;
  ASSERT_TRUE(
      write_file(dir.file("linked"), "<soft_link>" + dir.file("target") + "</soft_link>\n"));
  struct Case {
    std::string application;
    std::string message;
  };
  const Case cases[] = {
      {dir.file("nothere"), "application " + dir.file("nothere") + " missing\nP: task " +
                                dir.file("nothere") + ": its program " + dir.file("nothere") +
                                " does not exist\n"},
      {dir.file("linked"), "application " + dir.file("target") + " missing\nP: task " +
                               dir.file("linked") + ": its program " + dir.file("target") +
                               " (named by the soft-link file " + dir.file("linked") +
                               ") does not exist\n"},
      {std::string(256, 'a'),
       "application name longer than 255 characters: " + std::string(256, 'a') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TASK t;
    t.application = c.application;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TASK_PROGRAM_MISSING, t.run(1, args0));
    EXPECT_EQ(c.message, kavri_test::without_log_prefixes(testing::internal::GetCapturedStderr()));
    EXPECT_EQ(0, t.pid);
  }
}

// The whole tree stops and continues: a child left running would go on
// using the computer the client asked to be left alone. The task's group
// and each process get the signal once; its guardian and a process beside
// the job get nothing. Killed while stopped, the tree still goes away.
TEST(TaskProcess, StopResumeAndKill) {
  FakeJobTable fake;
  FakeProcessTable& table = fake.table;
  const int g = FAKE_PID_BASE + 10, task = g + 1, child = g + 2, grandchild = g + 3;
  const int escaper = g + 4, bystander = g + 5;
  TASK t;
  fake.start(t, g, task);
  table.add(child, task, task);
  table.add(grandchild, child, task);
  table.add(escaper, g);  // a session of its own, left to the guardian
  table.add(bystander, fake.wrapper());
  const std::vector<int> tree = {task, child, grandchild, escaper};

  t.stop();
  EXPECT_TRUE(t.stopped);
  EXPECT_EQ(1, table.sent_count(-task, SIGSTOP));
  for (int pid : tree) {
    SCOPED_TRACE(pid);
    EXPECT_EQ('T', table.state(pid));
    EXPECT_EQ(1, table.sent_count(pid, SIGSTOP));
  }
  t.resume();
  EXPECT_FALSE(t.stopped);
  for (int pid : tree) EXPECT_EQ('S', table.state(pid)) << pid;

  t.stop();
  t.kill(TEST_GRACE_SECONDS);
  EXPECT_FALSE(t.stopped);
  EXPECT_TRUE(t.ended);
  EXPECT_EQ(0, t.guardian.pid);  // finished
  for (int pid : tree) EXPECT_EQ('Z', table.state(pid)) << pid;
  EXPECT_LT(table.now(), 0.1);  // they obeyed: no grace waited out
  for (const FakeProcessTable::SENT& s : table.sent) {
    EXPECT_NE(g, s.target);
    EXPECT_NE(bystander, s.target);
    EXPECT_NE(SIGKILL, s.sig);
  }
}

// A task that ignores the termination signal is still ended by the kill
// (with SIGKILL once the grace is over) and its guardian finished:
// otherwise it runs on beside the next task, and after the wrapper has
// gone.
TEST(TaskProcess, KillEndsTaskThatIgnoresTermination) {
  FakeJobTable fake;
  TASK t;
  fake.start(t, FAKE_PID_BASE + 10, FAKE_PID_BASE + 11);
  fake.table.proc(t.pid).ignores_term = true;
  const int pid = t.pid;
  t.kill(TEST_GRACE_SECONDS);
  EXPECT_EQ('Z', fake.table.state(pid));
  ASSERT_EQ(1, fake.table.sent_count(pid, SIGKILL) + fake.table.sent_count(-pid, SIGKILL));
  for (const FakeProcessTable::SENT& s : fake.table.sent) {
    if (s.sig == SIGKILL) {
      EXPECT_GE(s.at, TEST_GRACE_SECONDS);
    }
  }
  EXPECT_LT(fake.table.now(), TEST_GRACE_SECONDS + 0.1);
  EXPECT_TRUE(t.ended);
  EXPECT_TRUE(t.reaped);
  EXPECT_EQ(0, t.guardian.pid);
}

// kill_daemons signals only daemons that are still the wrapper's own: a
// daemon already reaped (for instance by the wait of an earlier task's
// kill) may have its pid taken by an unrelated process, here one outside
// the job.
TEST(TaskProcess, KillDaemonsSparesPidsThatAreNoLongerChildren) {
  FakeJobTable fake;
  const int stranger = FAKE_PID_BASE + 99;
  fake.table.add(stranger, 1);
  TASK running;
  fake.start(running, FAKE_PID_BASE + 10, FAKE_PID_BASE + 11);
  TASK gone;
  gone.pid = stranger;
  wrapper_job().daemons = {running, gone};
  kill_daemons(TEST_GRACE_SECONDS);
  EXPECT_EQ('Z', fake.table.state(running.pid));
  EXPECT_EQ('S', fake.table.state(stranger));
  for (const FakeProcessTable::SENT& s : fake.table.sent) {
    EXPECT_NE(stranger, s.target);
    EXPECT_NE(-stranger, s.target);
  }
}

// A daemon that ignores the termination signal does not outlive the job
// (it would go on running in the slot after the job's end): after the
// grace it is killed. One that obeys ends at once, and both share one
// grace.
TEST(TaskProcess, KillDaemonsEndsStubbornDaemon) {
  FakeJobTable fake;
  TASK obeys;
  fake.start(obeys, FAKE_PID_BASE + 10, FAKE_PID_BASE + 11);
  TASK stubborn;
  fake.start(stubborn, FAKE_PID_BASE + 20, FAKE_PID_BASE + 21);
  fake.table.proc(stubborn.pid).ignores_term = true;
  wrapper_job().daemons = {obeys, stubborn};
  kill_daemons(TEST_GRACE_SECONDS);
  for (const TASK& d : wrapper_job().daemons) {
    SCOPED_TRACE(d.pid);
    EXPECT_EQ('Z', fake.table.state(d.pid));
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(0, d.guardian.pid);
  }
  EXPECT_EQ(0, fake.table.sent_count(obeys.pid, SIGKILL));
  EXPECT_EQ(1, fake.table.sent_count(stubborn.pid, SIGKILL) +
                   fake.table.sent_count(-stubborn.pid, SIGKILL));
  EXPECT_GE(fake.table.now(), TEST_GRACE_SECONDS);
  EXPECT_LT(fake.table.now(), TEST_GRACE_SECONDS + 0.1);
}

// A wait that fails (no such child) ends the task as a failure.
TEST(TaskProcess, FailedWait) {
  TASK t;
  t.pid = 1;  // never a child of the test
  int status = 0;
  EXPECT_TRUE(t.poll(status));
  EXPECT_EQ(TASK_WAIT_FAILED_STATUS, status);
}

TEST(TaskProcess, CpuTimeNeverDecreases) {
  TASK t;
  t.pid = getpid();
  double now = t.cpu_time();
  EXPECT_GE(now, 0);
  t.max_tree_cpu_time = 1e6;
  EXPECT_EQ(1e6, t.cpu_time());
}

TEST(TaskProcess, FractionDone) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    std::string content;
    double want;
  };
  const Case cases[] = {
      {"two", "0.1\n0.5\n", 0.5},
      {"big", "1.7\n", 1},
      {"negative", "-3\n", 0},
      {"garbage", "abc\nxyz\n", 0},
      {"nan", "nan\n", 0},
      {"inf", "inf\n", 1},
      {"trailing", "0.25 done\n", 0.25},
      {"nonewline", "0.3\n0.75", 0.75},
      {"binary", std::string("\0\xff\x01\x80", 4), 0},
      // Only the last 32 bytes count: the early 0.9 is out of reach, and a
      // number cut by the 32-byte boundary is read from its tail.
      {"tail", "0.9\n" + std::string(40, '#') + "\n0.2\n", 0.2},
      {"cut", "10.125\n" + std::string(26, '#') + "\n", 0.125},
      {"huge", std::string(5000000, 'z') + "\n0.4\n", 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(dir.file(c.name), c.content));
    TASK t;
    t.fraction_done_filename = dir.file(c.name);
    EXPECT_DOUBLE_EQ(c.want, t.fraction_done());
  }
  TASK none;
  EXPECT_EQ(0, none.fraction_done());
  none.fraction_done_filename = dir.file("missing");
  EXPECT_EQ(0, none.fraction_done());
}

void set_mtime(const std::string& path, long seconds) {
  struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, utimes(path.c_str(), tv));
}

TEST(TaskProcess, HasCheckpointed) {
  ScopedTempDir dir;
  TASK t;
  EXPECT_FALSE(t.has_checkpointed());  // no file named
  t.checkpoint_filename = dir.file("ckpt");
  EXPECT_FALSE(t.has_checkpointed());  // not there yet
  ASSERT_TRUE(write_file(t.checkpoint_filename, "x"));
  set_mtime(t.checkpoint_filename, 1000);
  EXPECT_FALSE(t.has_checkpointed());  // the first look never counts
  EXPECT_FALSE(t.has_checkpointed());
  set_mtime(t.checkpoint_filename, 1001);
  EXPECT_TRUE(t.has_checkpointed());
  EXPECT_FALSE(t.has_checkpointed());  // counted once
  // A second change within the same second is not seen.
  ASSERT_TRUE(write_file(t.checkpoint_filename, "yy"));
  set_mtime(t.checkpoint_filename, 1001);
  EXPECT_FALSE(t.has_checkpointed());
  set_mtime(t.checkpoint_filename, 900);  // any change, also backwards
  EXPECT_TRUE(t.has_checkpointed());

  // A file that exists when the task starts does not count either.
  TASK fresh;
  fresh.checkpoint_filename = t.checkpoint_filename;
  EXPECT_FALSE(fresh.has_checkpointed());
}

}  // namespace
