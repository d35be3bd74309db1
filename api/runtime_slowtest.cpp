// api/runtime_slowtest.cpp - the waits the runtime keeps for real: 30 s
// without heartbeats, 10 s between probes of the client's process, 35 s
// for a held lock file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "api/client_side_test_util.h"
#include "lib/file_lock.h"

using kavri_test::AppProcess;
using kavri_test::TestSlot;

namespace {

APP_INIT_DATA connected_init_data(int client_pid) {
  APP_INIT_DATA aid;
  aid.shm_key = -1;
  aid.client_pid = client_pid;
  aid.checkpoint_period = 1000;
  return aid;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The state letter of /proc/<pid>/stat; '?' when the process is gone.
char process_state(pid_t pid) {
  std::string stat = kavri_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// A stand-in for the client's process.
pid_t start_fake_client() {
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) pause();
  }
  return pid;
}

}  // namespace

TEST(RuntimeSlow, HeartbeatLossAfter30Seconds) {
  // Four slots at once: without heartbeats the wrapper's options set
  // client_lost and the default options exit; heartbeats, or a known
  // client process, keep both running.
  TestSlot lost_slot, exit_slot, beating_slot, pid_slot;
  pid_t client = start_fake_client();
  for (TestSlot* slot : {&lost_slot, &exit_slot, &beating_slot, &pid_slot}) {
    ASSERT_TRUE(slot->create_mmap_segment());
    ASSERT_TRUE(slot->write_init_data(connected_init_data(slot == &pid_slot ? client : 0)));
  }
  AppProcess lost, exits, beating, with_pid;
  ASSERT_TRUE(lost.start_app({"--wrapper"}, lost_slot));
  ASSERT_TRUE(exits.start_app({}, exit_slot));
  ASSERT_TRUE(beating.start_app({"--wrapper"}, beating_slot));
  ASSERT_TRUE(with_pid.start_app({"--wrapper"}, pid_slot));
  auto start = std::chrono::steady_clock::now();
  for (AppProcess* app : {&lost, &exits, &beating, &with_pid}) {
    ASSERT_TRUE(app->wait_for("init rc=0 standalone=0", 10));
  }

  int exit_status = -1;
  double exit_time = 0;
  while (seconds_since(start) < 36) {
    beating_slot.shm()->heartbeat_in.send_msg("<heartbeat/>");
    if (exit_status < 0) {
      exit_status = exits.wait_exit(0);
      if (exit_status >= 0) exit_time = seconds_since(start);
    }
    lost.pause_for(0.25);
    if (!contains(lost.output(), "client_lost=1")) {
      EXPECT_LT(seconds_since(start), 33.5) << "client_lost is late";
    }
    if (seconds_since(start) < 29) {
      ASSERT_FALSE(contains(lost.output(), "client_lost=1")) << "client_lost too early";
    }
  }
  EXPECT_TRUE(contains(lost.output(), "client_lost=1"));
  EXPECT_TRUE(
      contains(lost_slot.read("stderr.txt"), " No heartbeat from client for 30 sec - exiting\n"));
  EXPECT_EQ(0, exit_status);
  EXPECT_GE(exit_time, 29);
  EXPECT_FALSE(exit_slot.exists("kavri_finish_called"));
  EXPECT_FALSE(contains(beating.output(), "client_lost=1"));
  EXPECT_FALSE(contains(with_pid.output(), "client_lost=1"));
  EXPECT_EQ(-1, with_pid.wait_exit(0));
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
}

TEST(RuntimeSlow, ClientDeathByPidWithin10Seconds) {
  TestSlot record_slot, exit_slot;
  pid_t client = start_fake_client();
  for (TestSlot* slot : {&record_slot, &exit_slot}) {
    ASSERT_TRUE(slot->create_mmap_segment());
    ASSERT_TRUE(slot->write_init_data(connected_init_data(client)));
  }
  AppProcess records, exits;
  ASSERT_TRUE(records.start_app({"--wrapper"}, record_slot));
  ASSERT_TRUE(exits.start_app({}, exit_slot));
  ASSERT_TRUE(records.wait_for("init rc=0 standalone=0", 10));
  ASSERT_TRUE(exits.wait_for("init rc=0 standalone=0", 10));
  records.pause_for(1.5);
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);  // reaped: a probe of the pid now fails
  auto death = std::chrono::steady_clock::now();
  EXPECT_TRUE(records.wait_for("client_lost=1", 11.5)) << records.output();
  EXPECT_EQ(0, exits.wait_exit(11.5 - seconds_since(death)));
  EXPECT_LT(seconds_since(death), 11.5);
  EXPECT_TRUE(contains(exit_slot.read("stderr.txt"), " KAVRI client no longer exists - exiting\n"));
  EXPECT_FALSE(exit_slot.exists("kavri_finish_called"));
}

TEST(RuntimeSlow, HeldLockFileWaits35SecondsThenExitsTemporarily) {
  // Two slots held by another instance (this test process), waited on at
  // once: a plain application, and a supervisor whose worker child already
  // runs while the supervisor waits for the lock.
  TestSlot slot, parallel_slot;
  FILE_LOCK held, parallel_held;
  ASSERT_EQ(0, held.lock(slot.file("kavri_lockfile").c_str()));
  ASSERT_EQ(0, parallel_held.lock(parallel_slot.file("kavri_lockfile").c_str()));
  AppProcess app, supervisor;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(app.start_app({}, slot));
  ASSERT_TRUE(supervisor.start_app({"--parallel"}, parallel_slot));
  EXPECT_EQ(-1, app.wait_exit(33));
  EXPECT_EQ(0, app.wait_exit(12));
  EXPECT_GE(seconds_since(start), 35);
  EXPECT_EQ("600\nWaiting to acquire lock\n", slot.read("kavri_temporary_exit"));
  std::string err = slot.read("stderr.txt");
  EXPECT_TRUE(contains(err, " Can't acquire lockfile (-154) - waiting 35s\n")) << err;
  EXPECT_TRUE(contains(err, " Can't acquire lockfile (-154) - exiting\n")) << err;
  EXPECT_FALSE(contains(app.output(), "init rc=")) << "start-up must not go on";
  EXPECT_TRUE(slot.exists("kavri_lockfile"));  // still ours
  EXPECT_FALSE(slot.exists("kavri_finish_called"));

  // The supervisor's temporary exit takes its worker with it: a worker left
  // behind would go on computing in a slot that another instance owns.
  EXPECT_EQ(0, supervisor.wait_exit(5));
  EXPECT_EQ("600\nWaiting to acquire lock\n", parallel_slot.read("kavri_temporary_exit"));
  const std::string& out = supervisor.output();
  std::size_t at = out.find("pid=");
  ASSERT_NE(std::string::npos, at) << out;
  pid_t worker = std::atoi(out.c_str() + at + 4);
  ASSERT_GT(worker, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; i++) {
    char state = process_state(worker);
    gone = state == '?' || state == 'Z';
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone) << "worker " << worker << " still runs";
  if (!gone) kill(worker, SIGKILL);
}
