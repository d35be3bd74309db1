// wrapper/driver_link_e2etest.cpp - the driver's decisions through a link
// of the test's own: no runtime, no client, and a poll whose "second"
// passes at once. The tasks are real processes (short shell scripts, under
// the built wrapper as their guardian) in a temporary slot, so these tests
// take milliseconds where the ones under kavri-slot take seconds; what only
// a real client shows stays in driver_e2etest.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kavri/kavri_api.h"
#include "lib/error_numbers.h"
#include "test_support/test_util.h"
#include "wrapper/driver.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

struct REPORT {
  double cpu_time;
  double checkpoint_cpu_time;
  double fraction_done;
};

// What the fake link saw and what it answers. The status it hands out is
// taken from 'script' by the number of polls so far (the last entry stays).
struct FAKE_CLIENT {
  int runtime_starts = 0;
  int polls = 0;
  std::vector<KAVRI_STATUS> script;
  std::vector<REPORT> reports;
  std::vector<int> stopped_at_poll;  // polls at which the task was seen stopped
  // Polls do not count (the script waits) until the task has written its
  // "pid" file, so that a request never comes before the task has begun.
  bool wait_for_pid = false;
  // The client's requests by the link's clock instead: the status from each
  // entry's time on. A wait ends early at the next entry, as the runtime's
  // does when its timer thread records a request, and otherwise moves the
  // clock to its deadline.
  std::vector<std::pair<double, KAVRI_STATUS>> timeline;
  double clock = 0;
  std::vector<double> report_times;
  std::vector<double> stopped_at_time;  // clock of each status read that saw the task stopped
};
FAKE_CLIENT g_client;

void fake_start_runtime() noexcept { ++g_client.runtime_starts; }
void fake_init_data(APP_INIT_DATA&) noexcept {}
// True when the process whose pid the task wrote to "pid" is stopped now.
bool task_seen_stopped() {
  std::string pid = read_file("pid");
  if (pid.empty()) return false;
  std::string stat = read_file("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

void fake_status(KAVRI_STATUS& status) noexcept {
  if (task_seen_stopped()) {
    g_client.stopped_at_poll.push_back(g_client.polls);
    g_client.stopped_at_time.push_back(g_client.clock);
  }
  status = KAVRI_STATUS{};
  if (!g_client.timeline.empty()) {
    for (const auto& [at, s] : g_client.timeline) {
      if (at <= g_client.clock) status = s;
    }
    ++g_client.polls;
    return;
  }
  if (g_client.wait_for_pid && read_file("pid").empty()) return;
  if (!g_client.script.empty()) {
    std::size_t i = static_cast<std::size_t>(g_client.polls);
    status = g_client.script[std::min(i, g_client.script.size() - 1)];
  }
  ++g_client.polls;
}
void fake_report(double cpu, double checkpoint_cpu, double fraction) noexcept {
  g_client.reports.push_back({cpu, checkpoint_cpu, fraction});
  g_client.report_times.push_back(g_client.clock);
}
double fake_clock() noexcept { return g_client.clock; }
// A short real pause, so that a poll loop over a running task does not
// spin; the driver counts it as its poll second.
bool fake_wait_until(double deadline) noexcept {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!g_client.timeline.empty() && g_client.wait_for_pid) {
    for (int i = 0; i < 2000 && read_file("pid").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (const auto& entry : g_client.timeline) {
    if (entry.first > g_client.clock && entry.first < deadline) {
      g_client.clock = entry.first;
      return true;
    }
  }
  g_client.clock = deadline;
  return false;
}

const DRIVER_LINK FAKE_LINK = {fake_start_runtime, fake_init_data,  fake_status, fake_report,
                               fake_clock,         fake_wait_until, 0.5};

// A slot of the test's own as the working directory, with job.xml and
// shell-script tasks in it.
class DriverLink : public ::testing::Test {
 protected:
  void SetUp() override {
    g_client = FAKE_CLIENT{};
    reset_wrapper_job_for_test();
    ASSERT_NE(nullptr, getcwd(old_dir_, sizeof old_dir_));
    ASSERT_EQ(0, chdir(slot_.path().c_str()));
  }
  void TearDown() override { ASSERT_EQ(0, chdir(old_dir_)); }

  void script(const std::string& name, const std::string& body) {
    write_file(slot_.file(name), "#!/bin/sh\n" + body);
    chmod(slot_.file(name).c_str(), 0755);
  }
  void job_xml(const std::string& xml) { write_file(slot_.file("job.xml"), xml); }
  std::string slot(const std::string& name) const { return read_file(slot_.file(name)); }
  bool slot_has(const std::string& name) const { return file_exists(slot_.file(name)); }

  WRAPPER_END run() {
    char name[] = "wrapper";
    char* argv[] = {name, nullptr};
    return run_job(1, argv, FAKE_LINK);
  }

 private:
  ScopedTempDir slot_;
  char old_dir_[4096] = {};
};

KAVRI_STATUS status_with(int suspended, int quit, int abort_requested, int lost) {
  KAVRI_STATUS s;
  s.suspended = suspended;
  s.quit_requested = quit;
  s.abort_requested = abort_requested;
  s.client_lost = lost;
  return s;
}

// Weights 1 and 3: the reports rise through 0.25 after the first task and
// reach 1 after the second; each end of a task writes the checkpoint; the
// job ends through the finish with status 0.
TEST_F(DriverLink, WeightsReportsAndCheckpoints) {
  script("a.sh", "echo a >> ran\n");
  script("b.sh", "echo b >> ran\n");
  job_xml(
      "<job_desc><task><application>a.sh</application></task>"
      "<task><application>b.sh</application><weight>3</weight></task></job_desc>");
  WRAPPER_END end = run();
  EXPECT_EQ(0, end.status);
  EXPECT_EQ(END_WAY::FINISH, end.way);
  EXPECT_EQ("a\nb\n", slot("ran"));
  EXPECT_EQ(1, g_client.runtime_starts);
  ASSERT_FALSE(g_client.reports.empty());
  bool saw_quarter = false;
  double last = 0;
  for (const REPORT& r : g_client.reports) {
    EXPECT_GE(r.fraction_done, last);
    last = r.fraction_done;
    if (r.fraction_done == 0.25) saw_quarter = true;
  }
  EXPECT_TRUE(saw_quarter);
  EXPECT_DOUBLE_EQ(1.0, g_client.reports.back().fraction_done);
  EXPECT_EQ(0u, slot("wrapper_checkpoint.txt").rfind("2 ", 0)) << slot("wrapper_checkpoint.txt");
}

// A checkpoint that counts the first task done: only the second runs, and
// the reports start from the first task's share.
TEST_F(DriverLink, RestartSkipsCompletedTasks) {
  script("a.sh", "echo a >> ran\n");
  script("b.sh", "echo b >> ran\n");
  job_xml(
      "<job_desc><task><application>a.sh</application></task>"
      "<task><application>b.sh</application></task></job_desc>");
  write_file("wrapper_checkpoint.txt", "1 2.5\n");
  WRAPPER_END end = run();
  EXPECT_EQ(0, end.status);
  EXPECT_EQ("b\n", slot("ran"));
  ASSERT_FALSE(g_client.reports.empty());
  for (const REPORT& r : g_client.reports) {
    EXPECT_GE(r.fraction_done, 0.5);
    EXPECT_GE(r.checkpoint_cpu_time, 2.5);
  }
}

// How a job ends when it cannot go on, decided without a process ending.
TEST_F(DriverLink, EndsOfJobsThatCannotGoOn) {
  struct CASE {
    const char* name;
    const char* job;
    const char* checkpoint;  // nullptr: none
    int status;
    END_WAY way;
    const char* message;
    bool ran;  // ok.sh ran
  };
  const CASE cases[] = {
      {"failed task", "<job_desc><task><application>fail.sh</application></task></job_desc>",
       nullptr, EXIT_TASK_FAILED, END_WAY::FINISH,
       "app exit status: 0x300\napp exit status 0x300 is exit 3\n", false},
      {"checkpoint too large", "<job_desc><task><application>ok.sh</application></task></job_desc>",
       "5 1.0\n", EXIT_WRAPPER_FAILED, END_WAY::FINISH,
       "Checkpoint file: ntasks_completed too large: 5 > 1\n", false},
      {"missing program", "<job_desc><task><application>absent.sh</application></task></job_desc>",
       nullptr, EXIT_WRAPPER_FAILED, END_WAY::PLAIN, "", false},
      // The job ends before the task ahead of the missing program runs when
      // the client's soft-link file names it...
      {"missing program of a later task",
       "<job_desc><task><application>ok.sh</application></task>"
       "<task><application>linked.sh</application></task></job_desc>",
       nullptr, EXIT_WRAPPER_FAILED, END_WAY::PLAIN, "", false},
      // ... but a plain name of the slot may be made by the earlier task:
      // it is looked for again when its task starts.
      {"plain name of a later task, never made",
       "<job_desc><task><application>ok.sh</application></task>"
       "<task><application>absent.sh</application></task></job_desc>",
       nullptr, EXIT_WRAPPER_FAILED, END_WAY::PLAIN, "", true},
      {"plain name of a later task, made by the earlier one",
       "<job_desc><task><application>make.sh</application></task>"
       "<task><application>made.sh</application></task></job_desc>",
       nullptr, 0, END_WAY::FINISH, "", true},
      // Nor is a task that a restart no longer runs looked at.
      {"missing program of a task already done",
       "<job_desc><task><application>absent.sh</application></task>"
       "<task><application>ok.sh</application></task></job_desc>",
       "1 0.5\n", 0, END_WAY::FINISH, "", true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    reset_wrapper_job_for_test();
    unlink("wrapper_checkpoint.txt");
    unlink("ran");
    unlink("made.sh");
    script("fail.sh", "exit 3\n");
    script("ok.sh", "echo ran >> ran\n");
    script("make.sh", "printf '#!/bin/sh\\necho ran >> ran\\n' > made.sh && chmod 755 made.sh\n");
    write_file("linked.sh", "<soft_link>gone.sh</soft_link>\n");
    job_xml(c.job);
    if (c.checkpoint != nullptr) write_file("wrapper_checkpoint.txt", c.checkpoint);
    WRAPPER_END end = run();
    EXPECT_EQ(c.status, end.status);
    EXPECT_EQ(c.way, end.way);
    EXPECT_EQ(c.message, end.message);
    EXPECT_EQ(c.ran, slot_has("ran"));
  }
}

// A quit, an abort and a lost client each end the job plainly with status
// 0 while the task runs; the task is killed and the next task never runs.
TEST_F(DriverLink, ClientRequestsEndTheJob) {
  const KAVRI_STATUS ends[] = {status_with(0, 1, 0, 0), status_with(0, 0, 1, 0),
                               status_with(0, 0, 0, 1)};
  for (const KAVRI_STATUS& request : ends) {
    reset_wrapper_job_for_test();
    g_client = FAKE_CLIENT{};
    unlink("ran");
    unlink("pid");
    script("long.sh", "echo $$ > pid\nexec sleep 30\n");
    script("next.sh", "echo next >> ran\n");
    job_xml(
        "<job_desc><task><application>long.sh</application></task>"
        "<task><application>next.sh</application></task></job_desc>");
    g_client.script = {KAVRI_STATUS{}, KAVRI_STATUS{}, request};
    g_client.wait_for_pid = true;
    auto start = std::chrono::steady_clock::now();
    WRAPPER_END end = run();
    EXPECT_EQ(0, end.status);
    EXPECT_EQ(END_WAY::PLAIN, end.way);
    EXPECT_FALSE(slot_has("ran"));
    pid_t pid = std::stoi(slot("pid"));
    EXPECT_NE(0, kill(pid, 0)) << "the task still runs";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

// A suspend request stops the task and its end continues it; the task then
// ends well.
TEST_F(DriverLink, SuspendStopsAndResumeContinues) {
  script("t.sh", "echo $$ > pid\nsleep 0.3\necho done > out\n");
  // The shell waits for its sleep: stopping the task stops the shell.
  job_xml("<job_desc><task><application>t.sh</application></task></job_desc>");
  g_client.wait_for_pid = true;
  KAVRI_STATUS suspended = status_with(1, 0, 0, 0);
  // Polls 0-1 run, 2-201 suspended (a second or more of stop), then
  // resumed.
  g_client.script.assign(2, KAVRI_STATUS{});
  g_client.script.insert(g_client.script.end(), 200, suspended);
  g_client.script.push_back(KAVRI_STATUS{});
  WRAPPER_END end = run();
  EXPECT_EQ(0, end.status);
  EXPECT_EQ(END_WAY::FINISH, end.way);
  EXPECT_EQ("done\n", slot("out"));
  // Stopped from the poll after the first suspended one until the resume.
  ASSERT_FALSE(g_client.stopped_at_poll.empty());
  // (The stop may take a while to show on a loaded machine; it must show
  // after the request and last until the resume.)
  EXPECT_GE(g_client.stopped_at_poll.front(), 3);
  EXPECT_LE(g_client.stopped_at_poll.front(), 150);
  EXPECT_EQ(202, g_client.stopped_at_poll.back());
}

// A request that the runtime records during the wait is carried out then,
// not at the next poll, and the wait goes on to the end of the second: the
// polls and reports keep to whole seconds, and the time limit counts the
// seconds at whose end the task ran (here [0,1], [4,5], [5,6] and [6,7]:
// over the limit of 3 at the poll at 7).
TEST_F(DriverLink, RequestsCarriedOutWithinTheSecond) {
  script("long.sh", "echo $$ > pid\nexec sleep 30\n");
  job_xml(
      "<job_desc><task><application>long.sh</application><time_limit>3</time_limit></task>"
      "</job_desc>");
  g_client.wait_for_pid = true;
  g_client.timeline = {{1.5, status_with(1, 0, 0, 0)}, {4.5, KAVRI_STATUS{}}};
  WRAPPER_END end = run();
  EXPECT_EQ(0, end.status);
  EXPECT_EQ(END_WAY::FINISH, end.way);
  EXPECT_EQ((std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}), g_client.report_times);
  EXPECT_EQ(7, g_client.clock);
  // Stopped from the poll after the suspend (the stop came at 1.5) until
  // the resume at 4.5.
  ASSERT_FALSE(g_client.stopped_at_time.empty());
  EXPECT_EQ(2, g_client.stopped_at_time.front());
  EXPECT_EQ(4.5, g_client.stopped_at_time.back());
}

// A quit during the wait ends the job then: the task is killed at once.
TEST_F(DriverLink, QuitDuringTheWaitEndsTheJobAtOnce) {
  script("long.sh", "echo $$ > pid\nexec sleep 30\n");
  script("next.sh", "echo next >> ran\n");
  job_xml(
      "<job_desc><task><application>long.sh</application></task>"
      "<task><application>next.sh</application></task></job_desc>");
  g_client.wait_for_pid = true;
  g_client.timeline = {{0.5, status_with(0, 1, 0, 0)}};
  WRAPPER_END end = run();
  EXPECT_EQ(0, end.status);
  EXPECT_EQ(END_WAY::PLAIN, end.way);
  EXPECT_EQ(0.5, g_client.clock);
  EXPECT_EQ((std::vector<double>{0}), g_client.report_times);
  EXPECT_FALSE(slot_has("ran"));
  EXPECT_NE(0, kill(std::stoi(slot("pid")), 0)) << "the task still runs";
}

}  // namespace
