// The wrapper run end to end under kavri-slot: progress reports, the
// client's requests, restarts from the checkpoint, failing tasks, daemons
// and the outcomes of jobs that cannot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "wrapper/slot_job_test_util.h"

namespace {

using kavri_test::count_of;
using kavri_test::event_values;
using kavri_test::exits;
using kavri_test::file_exists;
using kavri_test::pid_in;
using kavri_test::process_alive;
using kavri_test::read_file;
using kavri_test::SLOT_RUN;
using kavri_test::SlotJob;
using kavri_test::wait_gone;
using kavri_test::write_file;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The line after the one of 'log' that holds 'text', from its prefix's
// end on (a blank, then the text); "" when there is none.
std::string line_after(const std::string& log, const std::string& text) {
  const std::size_t at = log.find(text);
  if (at == std::string::npos) return "";
  const std::size_t start = log.find('\n', at + text.size() - 1);
  if (start == std::string::npos) return "";
  const std::size_t end = log.find('\n', start + 1);
  const std::size_t prefix_end = log.find("):", start);
  if (end == std::string::npos || prefix_end > end) return "";
  return log.substr(prefix_end + 2, end + 1 - (prefix_end + 2));
}

bool contains_value(const std::vector<double>& v, double x) {
  return std::any_of(v.begin(), v.end(), [x](double y) { return std::fabs(x - y) < 1e-6; });
}

// A daemon that notes the termination signal in the slot.
const char* const daemon_body =
    "trap 'echo term > daemon_term; exit 0' TERM\n"
    "echo $$ > daemon.pid\n"
    "while :; do sleep 0.1; done\n";

// Two tasks of weights 1 and 3: the fraction rises through 0.25 and the
// second task's half-way point 0.625; the daemon runs beside them and is
// signalled at the end; the checkpoint counts both tasks.
TEST(Driver, WeightsProgressDaemonAndFinish) {
  SlotJob job;
  job.script("first.sh", "echo 1 > first_fd\n");
  job.script("second.sh",
             "echo 0.5 > second_fd\n"
             "test -e daemon.pid && echo daemon-was-running > order\n"
             "sleep 2.5\n");
  job.script("helper.sh", daemon_body);
  job.job_xml(R"(<job_desc>
  <task><application>helper.sh</application><daemon/></task>
  <task><application>first.sh</application><fraction_done_filename>first_fd</fraction_done_filename></task>
  <task><application>second.sh</application><weight>3</weight>
        <fraction_done_filename>second_fd</fraction_done_filename></task>
</job_desc>)");
  SLOT_RUN r = job.run();
  EXPECT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  std::vector<double> f = event_values(r, "status", "fraction_done");
  EXPECT_TRUE(contains_value(f, 0.625)) << r.wrapper_err;
  EXPECT_TRUE(contains_value(f, 0.25));
  EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
  ASSERT_FALSE(f.empty());
  EXPECT_DOUBLE_EQ(1.0, f.back());
  EXPECT_EQ("daemon-was-running\n", read_file(job.slot_file("order")));
  EXPECT_TRUE(wait_gone(pid_in(job.slot_file("daemon.pid")), 5));
  EXPECT_EQ("term\n", read_file(job.slot_file("daemon_term")));
  EXPECT_EQ(0, read_file(job.slot_file("wrapper_checkpoint.txt")).rfind("2 ", 0));
  ASSERT_EQ(1u, exits(r).size());
  EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":true"));
  EXPECT_TRUE(has(r.wrapper_err, " wrapper: starting\n"));
  EXPECT_TRUE(has(r.wrapper_err, " wrapper: running " + job.job_dir() + "/first.sh ()\n"));
  EXPECT_TRUE(has(r.wrapper_err, " called kavri_finish\n"));
}

// Suspend and resume reach the task within about a second; with
// multi_process its child stops too; the time limit counts only the
// unsuspended seconds.
TEST(Driver, SuspendResumeMultiProcessAndTimeLimit) {
  SlotJob job;
  job.script("ticker.sh",
             "sh -c 'while kill -0 $PPID 2>/dev/null; do date +%s.%N >> child_ticks; sleep 0.1; "
             "done' &\n"
             "while :; do date +%s.%N >> ticks; sleep 0.1; done\n");
  job.job_xml(R"(<job_desc><task><application>ticker.sh</application>
      <multi_process>1</multi_process><time_limit>4</time_limit></task></job_desc>)");
  SLOT_RUN r = job.run({"--timeline", "2:suspend,5:resume"});
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  EXPECT_TRUE(has(r.wrapper_err, " task ticker.sh reached time limit 4\n")) << r.wrapper_err;
  for (const char* name : {"ticks", "child_ticks"}) {
    SCOPED_TRACE(name);
    std::vector<double> t;
    std::string text = read_file(job.slot_file(name));
    for (std::size_t p = 0; p < text.size();) {
      t.push_back(std::strtod(text.c_str() + p, nullptr));
      p = text.find('\n', p);
      if (p == std::string::npos) break;
      ++p;
    }
    ASSERT_GT(t.size(), 10u);
    double gap = 0;
    for (std::size_t i = 1; i < t.size(); ++i) gap = std::max(gap, t[i] - t[i - 1]);
    EXPECT_GT(gap, 2.0);  // stopped for about three seconds
    EXPECT_LT(gap, 4.5);
    // Five unsuspended polls plus the suspension.
    EXPECT_GT(t.back() - t.front(), 6.5);
  }
}

// Quit and abort, also while suspended: the task is killed and the wrapper
// exits with 0 at once, without the finish marker.
TEST(Driver, QuitAndAbort) {
  for (const char* timeline : {"2:quit", "2:abort", "1:suspend,3:quit"}) {
    SCOPED_TRACE(timeline);
    SlotJob job;
    job.script("loop.sh", "echo $$ > task.pid\nwhile :; do sleep 0.1; done\n");
    job.job_xml("<job_desc><task><application>loop.sh</application></task></job_desc>");
    SLOT_RUN r = job.run({"--timeline", timeline});
    EXPECT_EQ(0, r.status) << r.wrapper_err;
    ASSERT_EQ(1u, exits(r).size());
    EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":false"));
    EXPECT_FALSE(file_exists(job.slot_file("kavri_finish_called")));
    EXPECT_FALSE(has(r.wrapper_err, "called kavri_finish"));
    EXPECT_TRUE(wait_gone(pid_in(job.slot_file("task.pid")), 3));
    EXPECT_TRUE(has(r.wrapper_err, std::string(" wrapper: ") +
                                       (has(timeline, "abort") ? "abort" : "quit") +
                                       " request received; ending the task; the wrapper exits "
                                       "with status 0 and no finish\n"))
        << r.wrapper_err;
  }
}

// After a quit the restarted wrapper skips the finished task, runs the
// interrupted one again from its start and reports the recorded CPU time
// as its base.
TEST(Driver, RestartAfterQuit) {
  SlotJob job;
  job.script("spin.sh",
             "i=0; while [ $i -lt 400000 ]; do i=$((i+1)); done\n"
             "echo ran >> spin_runs\n");
  job.script("long.sh",
             "echo ran >> long_runs\n"
             "test -e second_time && { sleep 1.5; exit 0; }\n"
             "touch second_time\n"
             "while :; do touch long_ckpt; sleep 0.3; done\n");
  job.script("last.sh", "echo ran >> last_runs\n");
  job.job_xml(R"(<job_desc>
  <task><application>spin.sh</application></task>
  <task><application>long.sh</application><checkpoint_filename>long_ckpt</checkpoint_filename></task>
  <task><application>last.sh</application></task>
</job_desc>)");
  SLOT_RUN r = job.run({"--timeline", "6:quit", "--restart", "1"});
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  EXPECT_EQ("ran\n", read_file(job.slot_file("spin_runs")));
  EXPECT_EQ("ran\nran\n", read_file(job.slot_file("long_runs")));
  EXPECT_EQ("ran\n", read_file(job.slot_file("last_runs")));
  std::vector<std::string> ends = exits(r);
  ASSERT_EQ(2u, ends.size());
  EXPECT_TRUE(has(ends[0], "\"finish_called\":false"));
  EXPECT_TRUE(has(ends[1], "\"finish_called\":true"));

  // The reports of the second run start from the first task's CPU time.
  std::size_t second_start = 0;
  for (std::size_t i = 0, starts = 0; i < r.events.size(); ++i) {
    if (kavri_test::is_event(r.events[i], "start") && ++starts == 2) second_start = i;
  }
  ASSERT_GT(second_start, 0u);
  double base = -1;
  for (std::size_t i = second_start; i < r.events.size() && base < 0; ++i) {
    if (kavri_test::is_event(r.events[i], "status")) {
      base = kavri_test::json_number(r.events[i], "checkpoint_cpu_time");
      EXPECT_GE(kavri_test::json_number(r.events[i], "current_cpu_time"), base);
      // The first report comes from the second task, or (when that task
      // ended before the first poll, as the restarted one may) after it.
      double fraction = kavri_test::json_number(r.events[i], "fraction_done");
      EXPECT_TRUE(std::fabs(fraction - 1.0 / 3) < 1e-6 || std::fabs(fraction - 2.0 / 3) < 1e-6)
          << fraction;
    }
  }
  EXPECT_GT(base, 0.05);
  EXPECT_EQ(0, read_file(job.slot_file("wrapper_checkpoint.txt")).rfind("3 ", 0));
}

// A task that checkpoints every second: the wrapper's checkpoint is
// rewritten while it runs, with the count unchanged, and counts the task
// once it has ended.
TEST(Driver, CheckpointWhileRunning) {
  SlotJob job;
  job.script("steps.sh",
             "for i in 1 2 3 4; do\n"
             "  touch own_ckpt; sleep 1\n"
             "  stat -c '%Y %n' wrapper_checkpoint.txt >> seen 2>/dev/null\n"
             "  cat wrapper_checkpoint.txt >> seen 2>/dev/null\n"
             "done\n");
  job.job_xml(R"(<job_desc><task><application>steps.sh</application>
      <checkpoint_filename>own_ckpt</checkpoint_filename></task></job_desc>)");
  SLOT_RUN r = job.run();
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  std::string seen = read_file(job.slot_file("seen"));
  EXPECT_GE(count_of(seen, "wrapper_checkpoint.txt\n0 "), 2) << seen;
  EXPECT_EQ(0, count_of(seen, "\n1 ")) << seen;
  EXPECT_EQ(0, read_file(job.slot_file("wrapper_checkpoint.txt")).rfind("1 ", 0));
}

// The checkpoint file found at start: tasks it counts are skipped; one that
// holds garbage or a negative count runs everything.
TEST(Driver, CheckpointAtStart) {
  struct Case {
    const char* checkpoint;
    const char* runs;  // which of the three tasks ran
    double first_fraction;
    double first_checkpoint_cpu;
  };
  const Case cases[] = {
      {"2 10.5\n", "3", 2.0 / 3, 10.5},
      {"garbage\n", "123", 0, 0},
      {"-1 7\n", "123", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkpoint);
    SlotJob job;
    // Each task runs a moment, so that its first report is sent while it
    // runs rather than after its end.
    for (const char* n : {"1", "2", "3"}) {
      job.script(std::string("t") + n + ".sh",
                 std::string("printf ") + n + " >> runs; sleep 0.3\n");
    }
    job.job_xml(R"(<job_desc><task><application>t1.sh</application></task>
      <task><application>t2.sh</application></task>
      <task><application>t3.sh</application></task></job_desc>)");
    ASSERT_TRUE(write_file(job.slot_file("wrapper_checkpoint.txt"), c.checkpoint));
    SLOT_RUN r = job.run();
    EXPECT_EQ(0, r.status) << r.wrapper_err;
    EXPECT_EQ(c.runs, read_file(job.slot_file("runs")));
    std::vector<double> f = event_values(r, "status", "fraction_done");
    std::vector<double> cc = event_values(r, "status", "checkpoint_cpu_time");
    ASSERT_FALSE(f.empty());
    EXPECT_NEAR(c.first_fraction, f[0], 1e-6);
    EXPECT_NEAR(c.first_checkpoint_cpu, cc[0], 1e-6);
  }
}

// Jobs that cannot run as written, each with its outcome; a program that
// cannot run ends the job before the daemon or any task starts, with a
// line that says where it was looked for. ("JOB/" stands for the job
// directory.)
TEST(Driver, Failures) {
  std::string many_words;
  for (int i = 0; i < 255; ++i) many_words += "w ";
  struct Case {
    const char* name;
    std::string task;        // the inside of the task element
    const char* checkpoint;  // placed in the slot first, or null
    int status;
    std::string message;
    std::string detail = "";  // the line after the message, from its prefix's end
  };
  const std::string cannot_start = " task 1 of 3 cannot start, so no task is started: ";
  const Case cases[] = {
      {"exit code 2", "<application>ok.sh</application><command_line>2</command_line>", nullptr,
       195, " app exit status: 0x200\n"},
      {"killed by signal 9", "<application>ok.sh</application><command_line>kill</command_line>",
       nullptr, 195, " app exit status: 0x9\n"},
      {"missing program", "<application>nothere</application>", nullptr, 1,
       "application nothere missing\n",
       cannot_start + "its program nothere (no soft-link file of that name) does not exist\n"},
      {"no application", "<weight>2</weight>", nullptr, 1, "application  missing\n",
       cannot_start + "it names no <application>\n"},
      {"program not executable", "<application>plain.sh</application>", nullptr, 1,
       "application JOB/plain.sh missing\n",
       cannot_start +
           "its program JOB/plain.sh (named by the soft-link file plain.sh) is not executable "
           "(mode 0644)\n"},
      {"interpreter missing", "<application>lost.sh</application>", nullptr, 195,
       "execv() failed: No such file or directory\n",
       " task 1 of 3: its program JOB/lost.sh (named by the soft-link file lost.sh) could not be "
       "run: the file, or the interpreter that its #! line names, does not exist\n"},
      {"stdin cannot be opened",
       "<application>ok.sh</application><stdin_filename>no/such/file</stdin_filename>", nullptr,
       195, "Can't open no/such/file for stdin; exiting\n"},
      {"exec_dir cannot be entered",
       "<application>ok.sh</application><exec_dir>no/such/dir</exec_dir>", nullptr, 195,
       " chdir() to no/such/dir failed\n"},
      {"too many words",
       "<application>ok.sh</application><command_line>" + many_words + "</command_line>", nullptr,
       138, " wrapper: command line of ok.sh has more than 254 words\n"},
      {"application name too long", "<application>" + std::string(256, 'a') + "</application>",
       nullptr, 1, "application name longer than 255 characters: aaa",
       cannot_start + "its <application> is longer than 255 characters\n"},
      {"checkpoint count too large", "<application>ok.sh</application>", "4 0\n", 1,
       " Checkpoint file: ntasks_completed too large: 4 > 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    SlotJob job;
    job.script("ok.sh",
               "echo ran >> runs\n"
               "test \"$1\" = kill && kill -9 $$\n"
               "exit ${1:-0}\n");
    job.script("plain.sh", "exit 0\n", false);
    ASSERT_TRUE(write_file(job.job_dir() + "/lost.sh", "#!/no/such/shell\n"));
    ASSERT_EQ(0, ::chmod((job.job_dir() + "/lost.sh").c_str(), 0755));
    job.script("helper.sh", daemon_body);
    job.job_xml(
        "<job_desc><task><application>helper.sh</application><daemon>1</daemon></task>"
        "<task>" +
        c.task +
        "</task><task><application>ok.sh</application></task>"
        "<task><application>ok.sh</application></task></job_desc>");
    if (c.checkpoint != nullptr) {
      ASSERT_TRUE(write_file(job.slot_file("wrapper_checkpoint.txt"), c.checkpoint));
    }
    SLOT_RUN r = job.run();
    EXPECT_EQ(c.status, r.status) << r.wrapper_err;
    const auto in_job = [&](std::string text) {
      for (std::size_t at; (at = text.find("JOB/")) != std::string::npos;) {
        text.replace(at, 3, job.job_dir());
      }
      return text;
    };
    EXPECT_TRUE(has(r.wrapper_err, in_job(c.message))) << r.wrapper_err;
    if (!c.detail.empty()) {
      EXPECT_EQ(in_job(c.detail), line_after(r.wrapper_err, in_job(c.message))) << r.wrapper_err;
    }
    EXPECT_FALSE(file_exists(job.slot_file("kavri_finish_called")));
    // The later tasks never ran; the daemon has gone.
    EXPECT_LE(count_of(read_file(job.slot_file("runs")), "ran"), 1);
    EXPECT_TRUE(wait_gone(pid_in(job.slot_file("daemon.pid")), 5)) << r.wrapper_err;
    // kavri-slot's check of the job file before the start shows what it
    // found, and the job starts anyway.
    if (name == "application name too long") {
      EXPECT_TRUE(has(r.client_err,
                      "/job.xml:1: error: <application> is longer than 255 "
                      "characters; the task will not start\n"))
          << r.client_err;
      EXPECT_TRUE(has(r.client_err, "kavri-slot: the job file has errors; starting the job anyway"))
          << r.client_err;
    }
    // A task's end is told with its status decoded, and so is the status
    // in the closing line.
    const char* decoded = name == "exit code 2"          ? "exit 2"
                          : name == "killed by signal 9" ? "signal 9"
                                                         : nullptr;
    if (decoded != nullptr) {
      EXPECT_TRUE(has(r.wrapper_err,
                      std::string(" wrapper: task 1 of 3 ended: ") + decoded + ", CPU time "))
          << r.wrapper_err;
      EXPECT_TRUE(has(r.wrapper_err, std::string(" is ") + decoded + "\n")) << r.wrapper_err;
    }
  }
}

// setenv, exec_dir, quoting, append_cmdline_args, "--nthreads" and the
// redirected streams, seen by the task.
TEST(Driver, TaskEnvironmentAndArguments) {
  SlotJob job;
  std::string work = job.slot_file("work");
  job.script("show.sh",
             "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n"
             "/usr/bin/tr '\\0' '\\n' < /proc/$$/environ > env.txt\n"
             "/bin/pwd > pwd.txt\n"
             "read line; echo \"out: $line\"; echo \"err: $line\" >&2\n");
  job.job_xml(R"(<job_desc><task><application>show.sh</application>
      <exec_dir>$PROJECT_DIR/work</exec_dir>
      <setenv>THREADS=$NTHREADS</setenv><setenv>DIR=$PROJECT_DIR/x</setenv>
      <stdin_filename>in.txt</stdin_filename>
      <stdout_filename>out.txt</stdout_filename><stderr_filename>err.txt</stderr_filename>
      <command_line>-n $NTHREADS 'a b' "c 'd'"</command_line>
      <append_cmdline_args/></task></job_desc>)");
  ASSERT_EQ(0, mkdir(work.c_str(), 0755));
  ASSERT_TRUE(write_file(job.slot_file("in.txt"), "hello\n"));
  SLOT_RUN r = job.run({}, {"--nthreads", "4", "y z"});
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  EXPECT_EQ("[-n]\n[4]\n[a b]\n[c 'd']\n[--nthreads]\n[4]\n[y]\n[z]\n",
            read_file(work + "/args.txt"));
  EXPECT_EQ("THREADS=4\nDIR=./x\n", read_file(work + "/env.txt"));
  EXPECT_EQ(work + "\n", read_file(work + "/pwd.txt"));
  EXPECT_EQ("out: hello\n", read_file(job.slot_file("out.txt")));
  EXPECT_EQ("err: hello\n", read_file(job.slot_file("err.txt")));
  EXPECT_TRUE(has(r.wrapper_err, "(-n 4 'a b' \"c 'd'\" --nthreads 4 y z)\n")) << r.wrapper_err;
}

// "$PROJECT_DIR" in the application names the project's directory; tasks
// that all weigh 0 report a fraction of 0, never NaN; a checkpoint that
// cannot be written is skipped and the job goes on.
TEST(Driver, ProjectDirZeroWeightUnwritableCheckpoint) {
  SlotJob job;
  job.script("half.sh", "echo 0.5 > fd\nsleep 1.5\n");
  job.job_xml(R"(<job_desc><task><application>$PROJECT_DIR/half.sh</application>
      <weight>0</weight><fraction_done_filename>fd</fraction_done_filename></task></job_desc>)");
  ASSERT_EQ(0, mkdir(job.slot_file("wrapper_checkpoint.txt.tmp").c_str(), 0755));
  SLOT_RUN r = job.run();
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  EXPECT_TRUE(has(r.wrapper_err, " wrapper: running " + job.job_dir() + "/half.sh ()"));
  std::vector<double> f = event_values(r, "status", "fraction_done");
  ASSERT_GE(f.size(), 2u);
  for (double x : f) EXPECT_EQ(0, x);
  for (const std::string& e : r.events) EXPECT_FALSE(has(e, "nan")) << e;
  EXPECT_FALSE(file_exists(job.slot_file("wrapper_checkpoint.txt")));
}

}  // namespace

namespace {

// A task whose work is done by short-lived children: three it waits for,
// and one orphaned by a double fork, which the wrapper reaps. A checkpoint
// written while the task still runs counts their CPU time, though none of
// them is alive any more.
TEST(Driver, CheckpointCountsEndedChildren) {
  SlotJob job;
  job.script("burn.sh",
             "i=0; while [ $i -lt 150000 ]; do i=$((i+1)); done\n"
             "mode=$1; set -- $(cat /proc/$$/stat); shift 13\n"
             "test \"$mode\" = orphan && echo $(( $1 + $2 )) > orphan_ticks\n"
             "exit 0\n");
  job.script("work.sh",
             "D=$(dirname \"$0\")\n"
             "touch own_ckpt\n"
             "for k in 1 2 3; do sh \"$D/burn.sh\" waited; done\n"
             "(sh \"$D/burn.sh\" orphan &)\n"
             "while [ ! -s orphan_ticks ]; do sleep 0.05; done\n"
             "set -- $(cat /proc/$$/stat); shift 15\n"
             "echo $(( $1 + $2 + $(cat orphan_ticks) )) > expected_ticks\n"
             "sleep 1.2; touch own_ckpt; sleep 2.5\n"
             "cat wrapper_checkpoint.txt > seen\n");
  job.job_xml(R"(<job_desc><task><application>work.sh</application>
      <checkpoint_filename>own_ckpt</checkpoint_filename></task></job_desc>)");
  SLOT_RUN r = job.run();
  EXPECT_EQ(0, r.status) << r.wrapper_err;
  const double expected = std::atof(read_file(job.slot_file("expected_ticks")).c_str()) / 100;
  ASSERT_GT(expected, 0.3) << "the children did burn CPU time";
  const std::string seen = read_file(job.slot_file("seen"));
  ASSERT_EQ(0u, seen.rfind("0 ", 0)) << seen;
  EXPECT_GE(std::atof(seen.c_str() + 2), expected * 0.95) << seen;
}

}  // namespace
