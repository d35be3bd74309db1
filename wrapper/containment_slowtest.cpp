// The wrapper under kavri-slot, ended in every way a job ends, with a task
// that leaves a dozen escapers: background children, double-forked
// children in sessions of their own (one forked an instant before the
// end), a chain that keeps re-forking into new sessions, stopped children
// and a child that ignores the termination signal. Afterwards no process
// of the job remains, within two seconds of a SIGKILL of the wrapper (with
// or without a restart, suspended or not, and when the wrapper's whole
// process group is killed), and a process outside the job was not
// signalled. The cases that end the job in order wait out the ten seconds
// of grace that the child ignoring SIGTERM takes, so they are slow.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "wrapper/slot_job_test_util.h"

namespace {

using kavri_test::exits;
using kavri_test::is_event;
using kavri_test::json_number;
using kavri_test::process_alive;
using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::SLOT_RUN;
using kavri_test::SlotJob;
using kavri_test::wait_gone;

// Running processes whose command line holds 'marker'.
std::vector<int> processes_marked(const std::string& marker) {
  std::vector<int> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::string cmd = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmd.find(marker) != std::string::npos && process_alive(pid)) found.push_back(pid);
  }
  closedir(d);
  return found;
}

// Waits up to 'seconds' for every process marked 'marker' to be gone.
bool marked_gone_within(const std::string& marker, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (processes_marked(marker).empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A process of the test's own, outside the job, that notes every signal
// it can catch.
class Bystander {
 public:
  explicit Bystander(const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c",
            ("for s in TERM INT HUP USR1 CONT QUIT; do trap \"echo $s >> " + log +
             "\" $s; done; while :; do sleep 0.2; done")
                .c_str(),
            "containment-bystander", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Bystander() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const {
    std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat[close + 2] != 'T' && process_alive(pid_);
  }

 private:
  pid_t pid_ = -1;
};

struct END_CASE {
  const char* name;
  const char* task_tail;   // what the task does once its children run
  const char* task_extra;  // more elements of the task
  std::vector<std::string> slot_args;
  bool detached;   // the client dies: the run ends before the wrapper
  int status;      // kavri-slot's exit status
  bool restarted;  // the wrapper is started a second time in the slot
  bool crashed;    // the wrapper is killed outright
};

// The escapers: each kind of process a task may leave behind, all marked
// in their command lines by "$m".
const char* const ESCAPERS =
    "for i in 1 2 3; do sh -c 'while :; do sleep 0.2; done' $m-background & done\n"
    "for i in 1 2; do setsid sh -c 'sh -c \"while :; do sleep 0.2; done\" '$m'-session &' & done\n"
    "sh -c 'trap \"\" TERM; while :; do sleep 0.2; done' $m-stubborn &\n"
    "for i in 1 2; do sh -c 'kill -STOP $$; while :; do sleep 0.2; done' $m-stopped & done\n"
    // Each generation forks the next into a new session and exits.
    "cat > refork.sh <<'EOF'\n"
    "sleep 0.2; setsid sh ./refork.sh \"$1\" &\n"
    "EOF\n"
    "setsid sh ./refork.sh $m-refork &\n"
    // A new session every half second, to the last instant.
    "sh -c 'while :; do setsid sh -c \"sleep 5\" '$m'-late & sleep 0.5; done' $m-latefork &\n";

// The task's shell. On a restart in the same slot it counts what is left
// of the first run (the earlier run's processes must be gone before it
// runs) and ends well.
std::string task_script(const std::string& marker, const std::string& tail) {
  // "[r]" keeps the counting grep from matching its own command line.
  std::string pattern = marker.substr(0, marker.size() - 1) + "[" + marker.back() + "]";
  return "if [ -e first_run_done ]; then\n"
         "  grep -l '" +
         pattern +
         "' /proc/[0-9]*/cmdline 2>/dev/null | wc -l > left_at_restart\n"
         "  exit 0\n"
         "fi\n"
         "touch first_run_done\n"
         "m=" +
         marker + "\n" + ESCAPERS +
         "sleep 0.5\n"
         "touch escaped\n" +
         tail;
}

// Shown by the test's name alone.
void PrintTo(const END_CASE& c, std::ostream* os) { *os << c.name; }

class Containment : public ::testing::TestWithParam<END_CASE> {};

TEST_P(Containment, NothingOfTheJobRemains) {
  const END_CASE& c = GetParam();
  SlotJob job;
  const std::string marker = "containment-" + std::to_string(getpid()) + "-" + c.name;
  Bystander bystander(job.slot_file("../bystander.log"));
  job.script("task.sh", task_script(marker, c.task_tail));
  job.script("check.sh", "grep -l '" + marker.substr(0, marker.size() - 1) + "[" + marker.back() +
                             "]' /proc/[0-9]*/cmdline 2>/dev/null | wc -l > left_for_next_task\n");
  job.job_xml(std::string("<job_desc><task><application>task.sh</application>") + c.task_extra +
              "</task><task><application>check.sh</application></task></job_desc>");
  SLOT_RUN r = job.run(c.slot_args, {}, c.detached);
  EXPECT_EQ(c.status, r.status) << r.client_err << r.wrapper_err;
  if (c.detached) {
    int wrapper_pid = 0;
    for (const std::string& e : r.events) {
      if (is_event(e, "start")) wrapper_pid = static_cast<int>(json_number(e, "pid"));
    }
    EXPECT_TRUE(wait_gone(wrapper_pid, 30));
  }
  EXPECT_TRUE(kavri_test::file_exists(job.slot_file("escaped"))) << r.wrapper_err;
  // A crash is followed by the guardian's kill: two seconds at most.
  EXPECT_TRUE(marked_gone_within(marker, c.crashed ? 2 : 0)) << r.wrapper_err;
  EXPECT_TRUE(bystander.running());
  EXPECT_EQ("", read_file(job.slot_file("../bystander.log")));
  if (c.crashed) {
    EXPECT_NE(std::string::npos,
              r.wrapper_err.find("guardian of task.sh: the wrapper is gone; killing"))
        << r.wrapper_err;
  }
  if (c.restarted) {
    ASSERT_EQ(2u, exits(r).size()) << r.client_err;
    EXPECT_EQ("0\n", read_file(job.slot_file("left_at_restart"))) << r.client_err;
  }
  // A job that went on to its next task had nothing of the first left.
  const std::string next = read_file(job.slot_file("left_for_next_task"));
  if (!next.empty()) {
    EXPECT_EQ("0\n", next);
  }
  for (int pid : processes_marked(marker)) kill(pid, SIGKILL);
}

const char* const LOOP = "while :; do sleep 0.2; done\n";

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, Containment,
    ::testing::Values(
        END_CASE{"quit", LOOP, "", {"--timeline", "3:quit"}, false, 0, false, false},
        END_CASE{"abort", LOOP, "", {"--timeline", "3:abort"}, false, 0, false, false},
        END_CASE{"clientgone",
                 LOOP,
                 "",
                 {"--client-pid", "--timeline", "3:die"},
                 true,
                 128 + 9,
                 false,
                 false},
        END_CASE{"timelimit", LOOP, "<time_limit>2</time_limit>", {}, false, 0, false, false},
        END_CASE{"failed", "exit 3\n", "", {}, false, 195, false, false},
        END_CASE{"leftovers", "exit 0\n", "", {}, false, 0, false, false},
        END_CASE{"crash", LOOP, "", {"--timeline", "3:kill-app"}, false, 128 + 9, false, true},
        END_CASE{"crashsuspended",
                 LOOP,
                 "",
                 {"--timeline", "2:suspend,4:kill-app"},
                 false,
                 128 + 9,
                 false,
                 true},
        END_CASE{"crashrestart",
                 LOOP,
                 "",
                 {"--restart", "1", "--timeline", "3:kill-app"},
                 false,
                 0,
                 true,
                 true},
        END_CASE{"crashsuspendedrestart",
                 LOOP,
                 "",
                 {"--restart", "1", "--timeline", "2:suspend,4:kill-app"},
                 false,
                 0,
                 true,
                 true}),
    [](const ::testing::TestParamInfo<END_CASE>& info) { return std::string(info.param.name); });

// The client kills the wrapper's whole process group: the guardians are in
// groups of their own and end the job all the same. The wrapper runs
// standalone here, as the test's own child, in a group of its own.
TEST(ContainmentGroupKill, GuardiansOutliveTheWrappersGroup) {
  ScopedTempDir slot;
  const std::string marker = "containment-" + std::to_string(getpid()) + "-groupkill";
  kavri_test::write_file(slot.file("task.sh"), "#!/bin/sh\n" + task_script(marker, LOOP));
  chmod(slot.file("task.sh").c_str(), 0755);
  kavri_test::write_file(slot.file("job.xml"),
                         "<job_desc><task><application>task.sh</application></task></job_desc>");
  const std::string wrapper = kavri_test::bin_path("kavri-wrapper");
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(slot.path().c_str()) != 0) _exit(126);
    execl(wrapper.c_str(), "kavri-wrapper", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  for (int i = 0; i < 400 && !kavri_test::file_exists(slot.file("escaped")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(kavri_test::file_exists(slot.file("escaped")));
  ASSERT_FALSE(processes_marked(marker).empty());
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(marked_gone_within(marker, 2)) << read_file(slot.file("stderr.txt"));
  for (int p : processes_marked(marker)) kill(p, SIGKILL);
}

}  // namespace
