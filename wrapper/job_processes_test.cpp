// The record of the job's processes in the slot, as a restarted wrapper
// finds it: what it names and still runs with the same identity is ended,
// and nothing else is touched.
#include "wrapper/job_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "lib/proc_platform.h"
#include "lib/slot_files.h"
#include "test_support/test_util.h"

namespace {

using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

// A shell started by the test, in a process group of its own when
// 'own_group'.
pid_t start_shell(const std::string& script, const char* name, bool own_group) {
  pid_t pid = fork();
  if (pid == 0) {
    if (own_group) setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", script.c_str(), name, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (own_group) setpgid(pid, pid);
  return pid;
}

PROC_ID id_of(pid_t pid) {
  PROC_ID id;
  for (int i = 0; i < 100 && !proc_id_of(pid, id); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return id;
}

std::string line(const char* kind, const PROC_ID& id) {
  return std::string(kind) + " " + std::to_string(id.pid) + " " + std::to_string(id.start_time) +
         "\n";
}

// Runs in a directory of its own, as the wrapper runs in its slot.
class ProcessRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, getcwd(old_dir_, sizeof old_dir_));
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
  }
  void TearDown() override {
    for (pid_t p : started_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    ASSERT_EQ(0, chdir(old_dir_));
  }
  pid_t start(const std::string& script, const char* name, bool own_group = false) {
    pid_t p = start_shell(script, name, own_group);
    started_.push_back(p);
    return p;
  }
  // A wrapper identity that runs no more.
  PROC_ID gone_wrapper() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    PROC_ID id = id_of(p);
    waitpid(p, nullptr, 0);
    return id;
  }

  ScopedTempDir dir_;
  char old_dir_[4096] = {};
  std::vector<pid_t> started_;
};

const char* const LOOP = "while :; do sleep 0.1; done";

TEST_F(ProcessRecord, EndsWhatStillRunsWithTheSameIdentity) {
  // A task's process that had forked a member of its group off its tree
  // (orphaned, so no walk of the task finds it), a child that ignores
  // SIGTERM, and a process whose pid the record names with another start
  // time: an unrelated process that took a recorded pid.
  pid_t leader =
      start(std::string("(sh -c '") + LOOP + "' record-member &); " + LOOP, "record-leader", true);
  pid_t stubborn = start(std::string("trap '' TERM; ") + LOOP, "record-stubborn");
  pid_t bystander = start(LOOP, "record-bystander");
  const PROC_ID leader_id = id_of(leader);
  const PROC_ID stubborn_id = id_of(stubborn);
  PROC_ID stranger = id_of(bystander);
  stranger.start_time += 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the member runs, SIG_IGN set
  ASSERT_TRUE(write_file(PROCESS_RECORD_NAME,
                         "boot " + proc_boot_id() + "\n" + line("wrapper", gone_wrapper()) +
                             line("group", leader_id) + line("process", leader_id) +
                             line("process", stubborn_id) + line("process", stranger)));
  testing::internal::CaptureStderr();
  auto start_time = std::chrono::steady_clock::now();
  EXPECT_LE(3, end_recorded_leftovers(0.3));  // with their "sleep" children
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(took, 3);
  EXPECT_FALSE(proc_id_alive(leader_id));
  EXPECT_FALSE(proc_id_alive(stubborn_id));
  EXPECT_TRUE(proc_id_alive(id_of(bystander)));
  EXPECT_FALSE(file_exists(PROCESS_RECORD_NAME));
  for (const char* name : {"record-leader", "record-member", "record-stubborn"}) {
    EXPECT_NE(std::string::npos, err.find(" left running by an earlier run: sh -c ")) << err;
    EXPECT_NE(std::string::npos, err.find(name)) << name << "\n" << err;
  }
  EXPECT_EQ(std::string::npos, err.find("record-bystander")) << err;
}

// A record whose wrapper still runs belongs to a live instance in the slot
// (the second one will wait for the slot's lock and leave); one of an
// earlier boot names nothing that runs now. Neither is acted on.
TEST_F(ProcessRecord, LeavesALiveWrappersProcessesAndIgnoresAnotherBoot) {
  pid_t wrapper = start(LOOP, "record-live-wrapper");
  pid_t task = start(LOOP, "record-task");
  const std::string processes = line("process", id_of(task));
  ASSERT_TRUE(write_file(PROCESS_RECORD_NAME, "boot " + proc_boot_id() + "\n" +
                                                  line("wrapper", id_of(wrapper)) + processes));
  EXPECT_EQ(0, end_recorded_leftovers(0.3));
  EXPECT_TRUE(proc_id_alive(id_of(task)));
  EXPECT_TRUE(file_exists(PROCESS_RECORD_NAME));

  ASSERT_TRUE(write_file(PROCESS_RECORD_NAME,
                         "boot another-boot\n" + line("wrapper", gone_wrapper()) + processes));
  EXPECT_EQ(0, end_recorded_leftovers(0.3));
  EXPECT_TRUE(proc_id_alive(id_of(task)));
  EXPECT_FALSE(file_exists(PROCESS_RECORD_NAME));
}

}  // namespace
