// api/runtime_e2etest.cpp - the test application driven from the client's
// side of a real slot: init data, segment, channel messages, exit statuses
// and marker files.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "api/client_side_test_util.h"
#include "lib/str_util.h"

using kavri_test::AppProcess;
using kavri_test::TestSlot;

namespace {

// Init data of a connected slot; no checkpoint falls due during a test.
APP_INIT_DATA connected_init_data(int shm_key) {
  APP_INIT_DATA aid;
  // With -1 the application looks for the mapped file in the slot; another value is taken as a
  // System V key.
  aid.shm_key = shm_key;
  aid.checkpoint_period = 1000;
  // The range 0 to 1 leaves a reported fraction as it is; tests of the mapping narrow the range
  // afterwards.
  aid.fraction_done_start = 0;
  aid.fraction_done_end = 1;
  bounded_copy(aid.app_name, "test_app");
  return aid;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Runs the application three times without init data, each time in a fresh slot so that marker
// files of one run cannot satisfy the checks of the next. The lock file must be gone after every
// kind of exit.
TEST(RuntimeE2E, StandaloneFinishAndTemporaryExit) {
  {
    TestSlot slot;
    AppProcess app;
    ASSERT_TRUE(app.start_app({"--seconds", "0.3"}, slot));
    EXPECT_EQ(0, app.wait_exit(20));
    EXPECT_TRUE(contains(app.output(), "init rc=0 standalone=1")) << app.output();
    std::string err = slot.read("stderr.txt");
    EXPECT_TRUE(contains(err, " Can't open init data file - running in standalone mode\n")) << err;
    EXPECT_TRUE(contains(err, " called kavri_finish\n")) << err;
    EXPECT_TRUE(slot.exists("kavri_finish_called"));
    EXPECT_EQ("", slot.read("kavri_finish_called"));
    EXPECT_FALSE(slot.exists("kavri_lockfile"));
  }
  {
    TestSlot slot;
    AppProcess app;
    // A non-zero finish status becomes the exit status and leaves no finish marker, so the marker
    // stands for a successful finish only.
    ASSERT_TRUE(app.start_app({"--seconds", "0.3", "--finish-status", "1"}, slot));
    EXPECT_EQ(1, app.wait_exit(20));
    EXPECT_FALSE(slot.exists("kavri_finish_called"));
    EXPECT_FALSE(slot.exists("kavri_lockfile"));
  }
  {
    TestSlot slot;
    AppProcess app;
    ASSERT_TRUE(app.start_app({"--temporary-exit"}, slot));
    EXPECT_EQ(0, app.wait_exit(20));
    // The exit status is 0 here as after a normal finish; this file, with the reason on its second
    // line, and the absent finish marker tell the two apart.
    EXPECT_EQ("77\ntest reason\n", slot.read("kavri_temporary_exit"));
    EXPECT_FALSE(slot.exists("kavri_finish_called"));
    EXPECT_FALSE(slot.exists("kavri_lockfile"));
  }
}

// Each case spoils one thing the application needs to reach the client. Initialisation must still
// return 0 and the run must end normally; only the message in stderr.txt tells which step failed.
TEST(RuntimeE2E, StandaloneWhenTheSegmentOrInitDataIsUnusable) {
  const std::string no_segment = " Can't set up shared mem: -1. Will run in standalone mode.\n";
  struct Case {
    const char* what;
    int shm_key;
    const char* mmap_file;  // contents of "kavri_mmap_file"; null: none
    bool broken_xml;
    std::string message;
  };
  const Case cases[] = {
      {"no mapped file", -1, nullptr, false, no_segment},
      {"mapped file too short", -1, "short", false, no_segment},
      {"no System V segment", 0x4d7e57, nullptr, false, no_segment},
      {"malformed init data", -1, nullptr, true,
       " Can't parse init data file - running in standalone mode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSlot slot;
    if (c.broken_xml) {
      // The text breaks off inside a closing tag, so the file exists but cannot be parsed.
      ASSERT_TRUE(kavri_test::write_file(slot.file("init_data.xml"), "<app_init_data><slot>1</sl"));
    } else {
      ASSERT_TRUE(slot.write_init_data(connected_init_data(c.shm_key)));
    }
    // Null makes no file at all, while "short" makes one of 5 bytes, far less than the segment's
    // eight channels of 1024 bytes each.
    if (c.mmap_file) {
      ASSERT_TRUE(kavri_test::write_file(slot.file("kavri_mmap_file"), c.mmap_file));
    }
    AppProcess app;
    ASSERT_TRUE(app.start_app({"--seconds", "0.2"}, slot));
    EXPECT_EQ(0, app.wait_exit(20));
    EXPECT_TRUE(contains(app.output(), "init rc=0 standalone=1")) << app.output();
    EXPECT_TRUE(contains(slot.read("stderr.txt"), c.message)) << slot.read("stderr.txt");
  }
}

TEST(RuntimeE2E, AutomaticStatusMapsTheFraction) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  APP_INIT_DATA aid = connected_init_data(-1);
  // The job covers the upper half of the range: a fraction of 0.5 maps to 0.5 + 0.5 * (1 - 0.5) =
  // 0.75, the value the last check expects.
  aid.fraction_done_start = 0.5;
  aid.fraction_done_end = 1;
  aid.wu_cpu_time = 100;
  ASSERT_TRUE(slot.write_init_data(aid));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--fraction", "0.5", "--fraction-after", "1.5"}, slot));
  ASSERT_TRUE(app.wait_for("init rc=0 standalone=0", 10)) << app.output();
  // The first report, about a second after start, comes before any fraction.
  std::string first = slot.receive(slot.shm()->status_out, 5);
  // Comparing only the leading digits leaves room for CPU time used in this run: any total from
  // 100 s to just under 101 s prints as 1.00...e+02.
  EXPECT_EQ(0u, first.find("<current_cpu_time>1.00")) << first;  // 100 s from earlier runs
  EXPECT_TRUE(contains(
      first, "</current_cpu_time>\n<checkpoint_cpu_time>1.000000e+02</checkpoint_cpu_time>\n"))
      << first;
  EXPECT_FALSE(contains(first, "fraction_done")) << first;
  std::string later;
  // Reports sent before the fraction was set are passed over; the loop stops at the first one that
  // has it, or after five tries.
  for (int i = 0; i < 5 && !contains(later, "fraction_done"); i++)
    later = slot.receive(slot.shm()->status_out, 5);
  EXPECT_TRUE(contains(later, "<fraction_done>7.500000e-01</fraction_done>\n")) << later;
}

TEST(RuntimeE2E, ExplicitStatusIsSentUnmapped) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_sysv_segment(1));
  // The segment has to be created first, since its key goes into the init data the application
  // reads at start.
  APP_INIT_DATA aid = connected_init_data(slot.sysv_key());
  // Makes a wrongly applied mapping visible: 0.5 would then be sent as 0.5 + 0.5 * (1 - 0.5) =
  // 0.75 instead of 5.000000e-01.
  aid.fraction_done_start = 0.5;
  ASSERT_TRUE(slot.write_init_data(aid));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--wrapper", "--report", "0.5"}, slot));
  ASSERT_TRUE(app.wait_for("init rc=0 standalone=0", 10)) << app.output();
  EXPECT_EQ(
      "<current_cpu_time>1.500000e+00</current_cpu_time>\n<checkpoint_cpu_time>1.000000e+00</"
      "checkpoint_cpu_time>\n"
      "<fraction_done>5.000000e-01</fraction_done>\n",
      slot.receive(slot.shm()->status_out, 5));
  // With the wrapper's options the timer thread sends nothing of its own.
  EXPECT_EQ("", slot.receive(slot.shm()->status_out, 1.5));
}

TEST(RuntimeE2E, SuspendAndResumeHoldTheMainThread) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_sysv_segment(2));
  ASSERT_TRUE(slot.write_init_data(connected_init_data(slot.sysv_key())));
  AppProcess app;
  ASSERT_TRUE(app.start_app({}, slot));
  ASSERT_TRUE(app.wait_for("step 3\n", 10)) << app.output();
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<suspend/>"));
  // Gives the request time to take effect. Steps made in this half second are allowed, because the
  // count is taken only after it.
  app.pause_for(0.5);
  int held = app.steps();
  app.pause_for(1.5);
  EXPECT_EQ(held, app.steps()) << "the main thread must not run while suspended";
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<resume/>"));
  app.pause_for(2);
  // Asks for more than three further steps, so that a single step completed late does not pass for
  // a resumed main thread.
  EXPECT_GT(app.steps(), held + 3);
}

TEST(RuntimeE2E, SuspendInsideACriticalSectionWaitsForItsEnd) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--critical-at", "0", "--critical-for", "2"}, slot));
  ASSERT_TRUE(app.wait_for("critical begin\n", 10)) << app.output();
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<suspend/>"));
  // The section lasts 2 s. The two counts are taken about 0.8 s and 1.3 s after the request, both
  // before its end, so steps must still appear between them.
  app.pause_for(0.8);
  int during = app.steps();
  app.pause_for(0.5);
  EXPECT_GT(app.steps(), during) << "a critical section runs on";
  ASSERT_TRUE(app.wait_for("critical end\n", 5)) << app.output();
  // Steps made just after the section's end are tolerated; the count that must stay constant is
  // taken half a second later.
  app.pause_for(0.5);
  int held = app.steps();
  app.pause_for(1.5);
  EXPECT_EQ(held, app.steps()) << "the postponed suspension takes effect";
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<resume/>"));
  app.pause_for(2);
  EXPECT_GT(app.steps(), held + 3);
}

// Drives one process through a series of requests. With the wrapper's options it notes them in its
// status record and prints that, but neither stops nor exits.
TEST(RuntimeE2E, WithoutActingDirectlyRequestsAreOnlyRecorded) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--wrapper"}, slot));
  ASSERT_TRUE(app.wait_for("init rc=0 standalone=0", 10)) << app.output();
  MSG_CHANNEL& control = slot.shm()->control_in;

  // A client may fill the whole buffer without a terminator: no request.
  control.full = 0;
  // Written into the buffer directly, because send_msg would cut the text to 1022 characters and
  // terminate it.
  std::memset(control.buf, 'x', sizeof control.buf);
  // Set last and with release ordering, so that a reader who sees the flag also sees the bytes
  // written before it.
  std::atomic_ref<unsigned char>(control.full).store(1, std::memory_order_release);
  ASSERT_TRUE(slot.send(control, "<suspend/><resume/>"));  // both at once: not suspended
  ASSERT_TRUE(slot.send(control, "<nonsense/>"));
  app.pause_for(0.5);
  // None of the three messages above may lead to a status line.
  EXPECT_FALSE(contains(app.output(), "status ")) << app.output();

  struct Step {
    const char* msg;
    const char* status;
  };
  // The rows build on each other and must keep their order: resume clears a suspension, but
  // nothing clears quit or abort. The last three rows stop before client_lost and reread, so those
  // fields are not compared there.
  const Step steps[] = {
      {"<suspend/>", "status suspended=1 quit=0 abort=0 client_lost=0 reread=0"},
      {"<resume/>", "status suspended=0 quit=0 abort=0 client_lost=0 reread=0"},
      {"<reread_app_info/>", "status suspended=0 quit=0 abort=0 client_lost=0 reread=1"},
      {"<quit/>", "status suspended=0 quit=1 abort=0"},
      {"<suspend/>", "status suspended=1 quit=1 abort=0"},  // quit stays set
      {"<abort/>", "status suspended=1 quit=1 abort=1"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.msg);
    // Remembers where the output ends before sending, so that a matching status line from an
    // earlier step is not taken for the answer to this one.
    std::size_t from = app.output().size();
    ASSERT_TRUE(slot.send(control, s.msg));
    EXPECT_TRUE(app.wait_for(s.status, 5, from)) << app.output().substr(from);
  }
  // The heartbeat channel: working-set size and network suspension.
  std::size_t from = app.output().size();
  ASSERT_TRUE(slot.send(slot.shm()->heartbeat_in,
                        "<heartbeat/><wss>1e6</wss><suspend_network>1</suspend_network>"));
  EXPECT_TRUE(app.wait_for("network_suspended=1 wss=1e+06", 5, from)) << app.output().substr(from);
  from = app.output().size();
  // A working-set size that is not a number is ignored and the old 1e+06 stays, whereas the
  // missing suspend_network element turns the network suspension off.
  ASSERT_TRUE(slot.send(slot.shm()->heartbeat_in, "<heartbeat/><wss>nan</wss>"));
  EXPECT_TRUE(app.wait_for("network_suspended=0 wss=1e+06", 5, from)) << app.output().substr(from);

  int steps_before = app.steps();
  app.pause_for(0.5);
  EXPECT_GT(app.steps(), steps_before) << "the application runs on";
  // Here -1 means that no exit was seen: even with quit and abort both recorded, the process is
  // still running.
  EXPECT_EQ(-1, app.wait_exit(0));
}

TEST(RuntimeE2E, QuitAndAbortEndTheProcess) {
  struct Case {
    const char* msg;
    int status;
    bool backtrace;
  };
  // Quit exits with 0 and prints no report; abort exits with 194 and writes one to stderr.txt.
  // Neither counts as a finish, so no finish marker may appear.
  const Case cases[] = {{"<quit/>", 0, false}, {"<abort/>", 194, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    TestSlot slot;
    ASSERT_TRUE(slot.create_mmap_segment());
    ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
    AppProcess app;
    ASSERT_TRUE(app.start_app({}, slot));
    ASSERT_TRUE(app.wait_for("step 2\n", 10)) << app.output();
    // Proves that the lock file exists during the run; without this, its absence after the exit
    // would show nothing.
    EXPECT_TRUE(slot.exists("kavri_lockfile"));
    ASSERT_TRUE(slot.send(slot.shm()->control_in, c.msg));
    EXPECT_EQ(c.status, app.wait_exit(5)) << slot.read("stderr.txt");
    EXPECT_FALSE(slot.exists("kavri_finish_called"));
    EXPECT_FALSE(slot.exists("kavri_lockfile"));
    EXPECT_EQ(c.backtrace,
              contains(slot.read("stderr.txt"), "built using KAVRI library version 7.1.3\n"));
  }
}

TEST(RuntimeE2E, QuitDuringACriticalSectionWaitsForItsEnd) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--critical-at", "0", "--critical-for", "1.5"}, slot));
  ASSERT_TRUE(app.wait_for("critical begin\n", 10)) << app.output();
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<quit/>"));
  // The section lasts 1.5 s, so 0.8 s after the request the process must still be running.
  EXPECT_EQ(-1, app.wait_exit(0.8));
  EXPECT_EQ(0, app.wait_exit(5));
  // The exit status alone would not show whether the section was cut short; this line is printed
  // at its end.
  EXPECT_TRUE(contains(app.output(), "critical end\n")) << app.output();
}

TEST(RuntimeE2E, CrashPrintsTheReportAndExits193) {
  TestSlot slot;
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--crash-at", "0.2"}, slot));
  // The application's own exit status after its report. A process ended by the signal itself would
  // show as 128 + 11 = 139, in the way the SIGKILL case further down shows as 128 + SIGKILL.
  EXPECT_EQ(193, app.wait_exit(20));
  std::string err = slot.read("stderr.txt");
  EXPECT_TRUE(contains(err, "SIGSEGV: segmentation violation\n\nCrashed executable name: ")) << err;
  EXPECT_TRUE(contains(err, "kavri-test-app\nbuilt using KAVRI library version 7.1.3\n")) << err;
  EXPECT_TRUE(contains(err, "\nExiting...\n")) << err;
}

// With the stack used up, a signal handler has no room left on it. The report can appear only if
// the handler runs on a separate stack.
TEST(RuntimeE2E, StackOverflowStillPrintsTheReport) {
  TestSlot slot;
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--overflow-at", "0.2"}, slot));
  EXPECT_EQ(193, app.wait_exit(20));
  std::string err = slot.read("stderr.txt");
  EXPECT_TRUE(contains(err, "SIGSEGV: segmentation violation\n\nCrashed executable name: ")) << err;
  EXPECT_TRUE(contains(err, "\nExiting...\n")) << err;
}

TEST(RuntimeE2E, CheckpointsFollowThePeriodAndTheMinimum) {
  TestSlot slot;
  APP_INIT_DATA aid;  // no segment: checkpoints need none
  aid.checkpoint_period = 1;
  ASSERT_TRUE(slot.write_init_data(aid));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--min-checkpoint", "2"}, slot));
  ASSERT_TRUE(app.wait_for("checkpoint at", 10)) << app.output();
  // Waits for the end of the line, so that the number is not parsed while only part of it has
  // arrived.
  ASSERT_TRUE(app.wait_for("\n", 1, app.output().find("checkpoint at")));
  // "checkpoint at" has 13 characters and a space follows, so the time starts at offset 14.
  double first = std::atof(app.output().c_str() + app.output().find("checkpoint at") + 14);
  // Stays below 2 to allow for timing slack, yet well above what a 1 s period would give.
  EXPECT_GE(first, 1.7);  // the minimum of 2 s wins over the period of 1 s
  EXPECT_LT(first, 3.5);
  EXPECT_TRUE(slot.exists("checkpoint.txt"));
}

TEST(RuntimeE2E, ParallelModeSupervisesTheWorker) {
  // The worker finishes by itself: the supervisor finishes with its status.
  {
    TestSlot slot;
    ASSERT_TRUE(slot.create_mmap_segment());
    ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
    AppProcess app;
    ASSERT_TRUE(app.start_app({"--parallel", "--seconds", "0.5"}, slot));
    EXPECT_EQ(0, app.wait_exit(20));
    EXPECT_TRUE(slot.exists("kavri_finish_called"));
    EXPECT_FALSE(slot.exists("kavri_lockfile"));
  }
  // Quit: the worker is killed, the supervisor exits 0.
  {
    TestSlot slot;
    ASSERT_TRUE(slot.create_mmap_segment());
    ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
    AppProcess app;
    ASSERT_TRUE(app.start_app({"--parallel"}, slot));
    ASSERT_TRUE(app.wait_for("step 2\n", 10)) << app.output();
    // The number after the four characters "pid=" is the id of the process doing the steps; the
    // check below shows that it is not the one the test started.
    int worker = std::atoi(app.output().c_str() + app.output().find("pid=") + 4);
    EXPECT_NE(app.pid(), worker);
    EXPECT_FALSE(slot.receive(slot.shm()->status_out, 3).empty()) << "the worker reports status";
    ASSERT_TRUE(slot.send(slot.shm()->control_in, "<quit/>"));
    // The quit is sent to the supervisor's segment; its exit with 0 leaves no finish marker, so
    // the job is not taken as done.
    EXPECT_EQ(0, app.wait_exit(5));
    EXPECT_FALSE(slot.exists("kavri_finish_called"));
  }
  // A worker ended by a signal: the supervisor finishes with 193, no marker.
  {
    TestSlot slot;
    ASSERT_TRUE(slot.create_mmap_segment());
    ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
    AppProcess app;
    ASSERT_TRUE(app.start_app({"--parallel"}, slot));
    ASSERT_TRUE(app.wait_for("step 2\n", 10)) << app.output();
    int worker = std::atoi(app.output().c_str() + app.output().find("pid=") + 4);
    // SIGKILL cannot be caught, so the worker has no chance to clean up; the supervisor must
    // notice the death and remove the lock file.
    ASSERT_EQ(0, kill(worker, SIGKILL));
    EXPECT_EQ(193, app.wait_exit(10));
    EXPECT_FALSE(slot.exists("kavri_finish_called"));
    EXPECT_FALSE(slot.exists("kavri_lockfile"));
  }
}

// A supervisor killed outright (a crash, the client's SIGKILL) takes its
// worker with it: left running, the worker would go on writing the slot's
// files beside the restarted job.
TEST(RuntimeE2E, ParallelWorkerDiesWithItsSupervisor) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--parallel"}, slot));
  ASSERT_TRUE(app.wait_for("step 2\n", 10)) << app.output();
  int worker = std::atoi(app.output().c_str() + app.output().find("pid=") + 4);
  ASSERT_GT(worker, 0);
  ASSERT_NE(app.pid(), worker);
  ASSERT_EQ(0, kill(app.pid(), SIGKILL));
  // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(128 + SIGKILL, app.wait_exit(5));
  bool gone = false;
  // The worker is not a child of the test and cannot be waited for, so its state is polled: 100
  // times 20 ms, about two seconds.
  for (int i = 0; i < 100 && !gone; i++) {
    std::string stat = kavri_test::read_file("/proc/" + std::to_string(worker) + "/stat");
    // The command name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the last one is searched for; the state letter follows after one space.
    std::size_t close = stat.rfind(')');
    // An unreadable entry means the process has been reaped. 'Z' is a zombie, which no longer runs
    // and only waits for its parent to collect it.
    gone = close == std::string::npos || stat[close + 2] == 'Z';
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone);
}

namespace {

// Returns the state letter from /proc, or '?' when there is no complete entry, as for a process
// that is gone.
char process_state(int pid) {
  std::string stat = kavri_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

bool wait_state(int pid, bool stopped, double timeout) {
  // Polls 50 times per second of timeout, 20 ms apart: a timeout of 5 gives 250 tries.
  for (int i = 0; i < timeout * 50; i++) {
    char st = process_state(pid);
    // When a running process is wanted, '?' does not count, so a child that has vanished is not
    // taken for one that was continued.
    if ((st == 'T') == stopped && (stopped || st != '?')) return true;
    usleep(20000);
  }
  return false;
}

}  // namespace

TEST(RuntimeE2E, ManagedDescendantsFollowTheApplication) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--manage-descendants", "--spawn-child"}, slot));
  ASSERT_TRUE(app.wait_for("child pid=", 10)) << app.output();
  // The rest of the line must have arrived before the pid is parsed, or its last digits could be
  // missing.
  ASSERT_TRUE(app.wait_for("\n", 2, app.output().find("child pid=")));
  int child = std::atoi(app.output().c_str() + app.output().find("child pid=") + 10);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<suspend/>"));
  EXPECT_TRUE(wait_state(child, true, 5)) << "the child is stopped with the application";
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<resume/>"));
  EXPECT_TRUE(wait_state(child, false, 5)) << "and continued with it";
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<quit/>"));
  EXPECT_EQ(0, app.wait_exit(5)) << slot.read("stderr.txt");
  // The child got SIGTERM; once its parent is gone it is reaped elsewhere.
  bool gone = false;
  // Allows up to 250 * 20 ms = 5 s, since the child may end some time after the application does.
  for (int i = 0; i < 250 && !gone; i++) {
    char st = process_state(child);
    gone = st == '?' || st == 'Z';
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone);
}

TEST(RuntimeE2E, QuitWhileSuspendedEndsTheProcess) {
  // The main thread is held in its signal handler while suspended; a quit
  // must still end the process without waiting for a resume.
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.write_init_data(connected_init_data(-1)));
  AppProcess app;
  ASSERT_TRUE(app.start_app({}, slot));
  ASSERT_TRUE(app.wait_for("step 2\n", 10)) << app.output();
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<suspend/>"));
  // Lets the suspension take hold first, so that the quit meets a main thread that is already
  // held.
  app.pause_for(0.5);
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<quit/>"));
  // No resume is ever sent, so an exit within 3 s can come only from the quit.
  EXPECT_EQ(0, app.wait_exit(3)) << slot.read("stderr.txt");
  // The lock file must be removed on this path too, although the main thread never returned to its
  // own work.
  EXPECT_FALSE(slot.exists("kavri_lockfile"));
}
