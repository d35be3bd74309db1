// wrapper/job_processes_test.cpp - the wrapper's decisions about the job's
// processes, on a fake table whose clock moves only when the code pauses:
// the client's suspend, resume and quit relayed to the task's tree, what a
// task leaves behind, what a guardian kills, the job's end, and a restart
// beside what an earlier run left.
#include "wrapper/job_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "proc/tree_signal.h"
#include "test_support/test_util.h"
#include "wrapper/driver.h"
#include "wrapper/guardian.h"
#include "wrapper/job_tree_test_util.h"

namespace {

using kavri_test::FakeJobTable;

constexpr double TEST_GRACE_SECONDS = 0.5;
// A task under its guardian, the task's child in its group, a daemon under
// its own guardian with a child, and a process beside the job.
constexpr int GUARDIAN = FAKE_PID_BASE + 10, TASK_PID = GUARDIAN + 1, CHILD = GUARDIAN + 2;
constexpr int DAEMON_GUARDIAN = FAKE_PID_BASE + 20, DAEMON = DAEMON_GUARDIAN + 1,
              DAEMON_CHILD = DAEMON_GUARDIAN + 2;
constexpr int BYSTANDER = FAKE_PID_BASE + 30;

// The client's requests, one record per poll (the last one stays).
std::vector<KAVRI_STATUS> g_requests;
std::size_t g_polls = 0;

void no_runtime() noexcept {}
void no_init_data(APP_INIT_DATA&) noexcept {}
void scripted_status(KAVRI_STATUS& status) noexcept {
  status =
      g_requests.empty() ? KAVRI_STATUS{} : g_requests[std::min(g_polls, g_requests.size() - 1)];
  ++g_polls;
}
void no_report(double, double, double) noexcept {}
// A poll's second that passes at once, with no request during it.
double no_clock() noexcept { return 0; }
bool no_wait(double) noexcept { return false; }
const DRIVER_LINK SCRIPTED_LINK = {no_runtime, no_init_data, scripted_status,   no_report,
                                   no_clock,   no_wait,      TEST_GRACE_SECONDS};

KAVRI_STATUS suspended() {
  KAVRI_STATUS s;
  s.suspended = 1;
  return s;
}

KAVRI_STATUS quit() {
  KAVRI_STATUS s;
  s.quit_requested = 1;
  return s;
}

// The job above in a fake table; the daemon is in the job's record, the
// task is the test's own.
struct FAKE_JOB {
  FAKE_JOB() {
    fake.start(task, GUARDIAN, TASK_PID);
    table().add(CHILD, TASK_PID, TASK_PID);
    TASK daemon;
    fake.start(daemon, DAEMON_GUARDIAN, DAEMON);
    table().add(DAEMON_CHILD, DAEMON, DAEMON);
    wrapper_job().daemons = {daemon};
    table().add(BYSTANDER, fake.wrapper());
    g_requests.clear();
    g_polls = 0;
  }

  FakeProcessTable& table() { return fake.table; }

  // Neither guardian, the wrapper nor the bystander ever got a signal.
  void expect_untouched() {
    for (const FakeProcessTable::SENT& s : table().sent) {
      for (int pid : {GUARDIAN, DAEMON_GUARDIAN, BYSTANDER, fake.wrapper()}) {
        EXPECT_NE(pid, s.target) << s.sig;
        EXPECT_NE(-pid, s.target) << s.sig;
      }
    }
  }

  FakeJobTable fake;
  TASK task;
};

// However many polls a suspension lasts, the task's tree gets one stop and
// one continue; the daemon's only with multi_process. A quit then ends the
// task's tree, the daemon's being left to the job's end.
TEST(JobProcesses, RequestsReachTheTreeOnceEach) {
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi_process" : "task only");
    FAKE_JOB job;
    job.task.multi_process = multi;
    g_requests = {KAVRI_STATUS{}, suspended(),    suspended(), suspended(),
                  KAVRI_STATUS{}, KAVRI_STATUS{}, quit()};
    bool ended = false;
    for (int poll = 0; poll < 7 && !ended; ++poll) {
      ended = poll_kavri_messages(job.task, SCRIPTED_LINK);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(7u, g_polls);
    FakeProcessTable& table = job.table();
    for (int pid : {TASK_PID, CHILD}) {
      EXPECT_EQ(1, table.sent_count(pid, SIGSTOP)) << pid;
      EXPECT_LE(table.sent_count(pid, SIGTERM), 1) << pid;
      EXPECT_EQ('Z', table.state(pid)) << pid;
    }
    EXPECT_EQ(1, table.sent_count(-TASK_PID, SIGSTOP));
    EXPECT_EQ(1, table.sent_count(-TASK_PID, SIGTERM));
    EXPECT_EQ(2, table.sent_count(-TASK_PID, SIGCONT));  // the resume's and the end's
    for (int pid : {DAEMON, DAEMON_CHILD}) {
      EXPECT_EQ(multi ? 1 : 0, table.sent_count(pid, SIGSTOP)) << pid;
      EXPECT_EQ(multi ? 1 : 0, table.sent_count(pid, SIGCONT)) << pid;
      EXPECT_EQ(0, table.sent_count(pid, SIGTERM)) << pid;
      EXPECT_EQ('S', table.state(pid)) << pid;
    }
    EXPECT_TRUE(job.task.ended);
    EXPECT_LT(table.now(), 0.1);
    job.expect_untouched();
  }
}

// What the task's own process left running is ended once it has ended,
// with a line that counts it; ended processes do not count.
TEST(JobProcesses, LeftoversOfATaskAreEnded) {
  struct Case {
    int running;  // leftovers still running, one of them ignoring SIGTERM
    const char* line;
  };
  const Case cases[] = {
      {0, nullptr},
      {1, " task leftover.sh left 1 process running; ending it\n"},
      {2, " task leftover.sh left 2 processes running; ending them\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    FakeJobTable fake;
    FakeProcessTable& table = fake.table;
    TASK t;
    t.application = "leftover.sh";
    fake.start(t, GUARDIAN, TASK_PID);
    // The task has ended and its guardian has reported it; what it left
    // has passed to the guardian.
    table.send_signal(TASK_PID, SIGKILL);
    table.reap(TASK_PID);
    t.guardian.task_ended = true;
    t.guardian.task_status = 0;
    table.add(CHILD + 5, GUARDIAN);
    table.send_signal(CHILD + 5, SIGKILL);  // ended, not yet reaped
    for (int i = 0; i < c.running; ++i) table.add(CHILD + i, GUARDIAN).ignores_term = i == 1;
    table.sent.clear();
    testing::internal::CaptureStderr();
    int status = -1;
    EXPECT_TRUE(t.poll(status, TEST_GRACE_SECONDS));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, status);
    if (c.line == nullptr) {
      EXPECT_EQ(std::string::npos, log.find(" left ")) << log;
    } else {
      EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    }
    for (int i = 0; i < c.running; ++i) EXPECT_EQ('Z', table.state(CHILD + i));
    // The stubborn one costs the grace; the others none.
    EXPECT_GE(table.now(), c.running > 1 ? TEST_GRACE_SECONDS : 0);
    EXPECT_LT(table.now(), c.running > 1 ? TEST_GRACE_SECONDS + 0.1 : 0.1);
    EXPECT_TRUE(t.ended);
    for (const FakeProcessTable::SENT& s : table.sent) EXPECT_NE(GUARDIAN, s.target);
  }
}

// A guardian kills its whole tree with SIGKILL at once, stopped processes
// and sessions of their own included, and the task's group while the task
// is unreaped; once the task is reaped, a process that has since taken its
// number is not touched.
TEST(JobProcesses, WhatTheGuardianKills) {
  for (bool task_reaped : {false, true}) {
    SCOPED_TRACE(task_reaped ? "task reaped" : "task unreaped");
    FakeJobTable fake;
    FakeProcessTable& table = fake.table;
    TASK t;
    fake.start(t, GUARDIAN, TASK_PID);
    table.add(CHILD, TASK_PID, TASK_PID);
    table.add(CHILD + 1, GUARDIAN);  // a session of its own
    table.add(CHILD + 2, GUARDIAN);
    table.send_signal(CHILD + 2, SIGSTOP);
    table.add(BYSTANDER, fake.wrapper());
    PROC_STAT st;
    ASSERT_TRUE(table.read(TASK_PID, st));
    const PROC_ID task = st.id();
    std::vector<int> tree = {CHILD, CHILD + 1, CHILD + 2};
    std::vector<int> outside = {BYSTANDER};
    if (task_reaped) {
      table.send_signal(TASK_PID, SIGKILL);
      table.reap(TASK_PID);
      // The number passes to a process outside the job, which leads a
      // group of that number with a member of its own.
      table.add(TASK_PID, 1);
      table.add(BYSTANDER + 1, TASK_PID, TASK_PID);
      outside = {BYSTANDER, TASK_PID, BYSTANDER + 1};
    } else {
      tree.push_back(TASK_PID);
    }
    table.sent.clear();
    EXPECT_TRUE(
        end_proc_set(table, guardian_tree(GUARDIAN, task, task_reaped), TREE_KILL_AT_ONCE).empty());
    for (int pid : tree) EXPECT_EQ('Z', table.state(pid)) << pid;
    for (int pid : outside) EXPECT_EQ('S', table.state(pid)) << pid;
    EXPECT_EQ('S', table.state(GUARDIAN));
    EXPECT_EQ(task_reaped ? 0 : 1, table.sent_count(-TASK_PID, SIGKILL));
    for (const FakeProcessTable::SENT& s : table.sent) EXPECT_EQ(SIGKILL, s.sig);
    EXPECT_LT(table.now(), 0.01);
  }
}

// The job's end takes everything below the wrapper but the guardians
// (finished after), an adopted process included, and nothing outside it.
TEST(JobProcesses, TheJobsEndSparesOnlyWhatIsOutside) {
  FAKE_JOB job;
  FakeProcessTable& table = job.table();
  const int adopted = FAKE_PID_BASE + 40, outside = FAKE_PID_BASE + 50;
  table.add(adopted, job.fake.wrapper());  // its guardian was killed
  table.add(outside, 1);
  table.sent.clear();
  end_job_processes(TEST_GRACE_SECONDS);
  for (int pid : {DAEMON, DAEMON_CHILD, adopted, BYSTANDER}) {
    EXPECT_EQ('Z', table.state(pid)) << pid;
  }
  EXPECT_EQ('S', table.state(outside));
  EXPECT_EQ(0, wrapper_job().daemons[0].guardian.pid);  // finished
  for (const FakeProcessTable::SENT& s : table.sent) {
    EXPECT_NE(outside, s.target);
    EXPECT_NE(DAEMON_GUARDIAN, s.target);
    EXPECT_NE(job.fake.wrapper(), s.target);
  }
}

// A wrapper restarted in a slot where an earlier run's processes are still
// listed (a guardian and its task, re-parented when the earlier wrapper
// died) signals none of them: they are the earlier guardians' to end.
TEST(JobProcessesRestart, SignalsNothingOfAnEarlierRun) {
  FakeJobTable fake;
  fake.table.add(GUARDIAN, 1).subreaper = true;
  fake.table.add(TASK_PID, GUARDIAN);
  kavri_test::ScopedTempDir slot;
  char old_dir[4096];
  ASSERT_NE(nullptr, getcwd(old_dir, sizeof old_dir));
  ASSERT_EQ(0, chdir(slot.path().c_str()));
  reset_guardian_lock_for_test();
  kavri_test::write_file("job.xml",
                         "<job_desc><task><application>t.sh</application></task></job_desc>");
  kavri_test::write_file("wrapper_checkpoint.txt", "1 2.5\n");
  char name[] = "wrapper";
  char* argv[] = {name, nullptr};
  const WRAPPER_END end = run_job(1, argv, SCRIPTED_LINK);
  EXPECT_EQ(0, end.status);
  EXPECT_EQ(END_WAY::FINISH, end.way);
  EXPECT_TRUE(fake.table.sent.empty());
  EXPECT_EQ('S', fake.table.state(TASK_PID));
  reset_guardian_lock_for_test();
  ASSERT_EQ(0, chdir(old_dir));
}

}  // namespace
