// The wrapper under kavri-slot in the cases that take real waits: a client
// that stops sending heartbeats (30 s), a client process that dies (found
// within 10 s), and a quit while a daemon runs (the kill waits 10 s for the
// wrapper's descendants).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wrapper/slot_job_test_util.h"

namespace {

using kavri_test::exits;
using kavri_test::file_exists;
using kavri_test::is_event;
using kavri_test::json_number;
using kavri_test::pid_in;
using kavri_test::read_file;
using kavri_test::SLOT_RUN;
using kavri_test::SlotJob;
using kavri_test::wait_gone;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void loop_job(SlotJob& job) {
  job.script("loop.sh", "echo $$ > task.pid\nwhile :; do sleep 0.1; done\n");
  job.job_xml("<job_desc><task><application>loop.sh</application></task></job_desc>");
}

TEST(DriverSlow, HeartbeatLoss) {
  SlotJob job;
  loop_job(job);
  SLOT_RUN r = job.run({"--no-heartbeats"});
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  EXPECT_TRUE(has(r.wrapper_err, " No heartbeat from client for 30 sec - exiting\n"))
      << r.wrapper_err;
  ASSERT_EQ(1u, exits(r).size());
  EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":false"));
  EXPECT_TRUE(wait_gone(pid_in(job.slot_file("task.pid")), 3));
}

TEST(DriverSlow, ClientProcessGone) {
  SlotJob job;
  loop_job(job);
  // The client kills itself; the wrapper, left running, must notice and
  // end with its task (the run returns once they have closed its output).
  SLOT_RUN r = job.run({"--client-pid", "--timeline", "2:die"}, {}, true);
  EXPECT_EQ(128 + 9, r.status);
  int wrapper_pid = 0;
  for (const std::string& e : r.events) {
    if (is_event(e, "start")) wrapper_pid = static_cast<int>(json_number(e, "pid"));
  }
  EXPECT_TRUE(wait_gone(wrapper_pid, 15));
  EXPECT_TRUE(wait_gone(pid_in(job.slot_file("task.pid")), 3));
  std::string err = read_file(job.slot_file("stderr.txt"));
  EXPECT_TRUE(has(err, " KAVRI client no longer exists - exiting\n")) << err;
  EXPECT_FALSE(file_exists(job.slot_file("kavri_finish_called")));
}

TEST(DriverSlow, QuitWithDaemon) {
  SlotJob job;
  job.script("loop.sh", "echo $$ > task.pid\nwhile :; do sleep 0.1; done\n");
  job.script("helper.sh",
             "trap 'echo term >> daemon_term; exit 0' TERM\n"
             "echo $$ > daemon.pid\n"
             "while :; do sleep 0.1; done\n");
  job.job_xml(R"(<job_desc><task><application>helper.sh</application><daemon/></task>
      <task><application>loop.sh</application></task></job_desc>)");
  SLOT_RUN r = job.run({"--timeline", "2:quit"});
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  ASSERT_EQ(1u, exits(r).size());
  EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":false"));
  EXPECT_TRUE(wait_gone(pid_in(job.slot_file("task.pid")), 3));
  EXPECT_TRUE(wait_gone(pid_in(job.slot_file("daemon.pid")), 3));
  EXPECT_EQ(0, read_file(job.slot_file("daemon_term")).rfind("term\n", 0));
}

}  // namespace
