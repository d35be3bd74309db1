// End-to-end tests of kavri-slot, driving the runtime's test application.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/init_data_file.h"
#include "client/slot_setup.h"
#include "test_support/test_util.h"

using kavri_test::bin_path;
using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::run_program;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

// True once 'pid' no longer runs (a zombie has ended), within 'seconds'.
bool gone_within(int pid, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
      return true;
    }
    usleep(50000);
  }
  return false;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(KavriSlot, CommandLineErrors) {
  ScopedTempDir tmp;
  auto r = run_program({bin_path("kavri-slot"), tmp.file("nope")});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("kavri-slot: job directory " + tmp.file("nope") + " does not exist"));
  r = run_program({bin_path("kavri-slot"), "--timeline", "5:explode", tmp.path()});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("unknown action 'explode'"));
  r = run_program({bin_path("kavri-slot"), "--app", tmp.file("missing"), tmp.path()});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("is missing or not executable"));
  r = run_program({bin_path("kavri-slot"), "--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("usage: kavri-slot"));
}

TEST(KavriSlot, LaysOutTheSlotLikeTheClient) {
  ScopedTempDir tmp;
  std::string job = tmp.file("job");
  ASSERT_EQ(0, ::mkdir(job.c_str(), 0755));
  write_file(job + "/job.xml",
             "<job_desc><zip_output><zipfilename>out.zip</zipfilename>"
             "<filename>.*\\.txt</filename></zip_output></job_desc>\n");
  write_file(job + "/in&put.dat", "data");
  std::string slot = tmp.file("slot");
  std::string events = tmp.file("events.jsonl");
  auto r = run_program({bin_path("kavri-slot"), "--slot", slot, "--events", events, "--app",
                        bin_path("kavri-test-app"), job, "--", "--seconds", "0.5"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // Each job file is reached through a soft-link file; '&' is escaped.
  EXPECT_EQ("<soft_link>" + job + "/job.xml</soft_link>\n", read_file(slot + "/job.xml"));
  EXPECT_EQ("<soft_link>" + job + "/in&amp;put.dat</soft_link>\n", read_file(slot + "/in&put.dat"));
  // The output archive points outside the slot.
  EXPECT_EQ("<soft_link>" + slot + ".out/out.zip</soft_link>\n", read_file(slot + "/out.zip"));
  std::string init = read_file(slot + "/init_data.xml");
  EXPECT_NE(std::string::npos, init.find("<project_dir>" + job + "</project_dir>"));
  EXPECT_NE(std::string::npos, init.find("<shm_key>-1</shm_key>"));
  EXPECT_NE(std::string::npos, init.find("<client_pid>0</client_pid>"));
  EXPECT_EQ(std::string::npos, init.find("authenticator"));
  EXPECT_TRUE(file_exists(slot + "/kavri_mmap_file"));
  EXPECT_TRUE(file_exists(slot + "/kavri_finish_called"));
  std::string log = read_file(events);
  EXPECT_EQ(1, count(log, "\"event\":\"start\""));
  EXPECT_EQ(
      1,
      count(log, "\"event\":\"exit\",\"run\":1,\"status\":0,\"signal\":0,\"finish_called\":true"));
  EXPECT_NE(std::string::npos, log.find("\"event\":\"end\",\"status\":0}"));
  EXPECT_NE(std::string::npos, r.out.find("kavri-slot: run 1: application exited with status 0; "
                                          "kavri_finish_called"));
}

TEST(KavriSlot, TimelineRestartAndSystemVSegment) {
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"), "<job_desc/>\n");
  std::string slot = tmp.file("slot");
  std::string events = tmp.file("events.jsonl");
  // The first run is told to quit after a suspend and a resume; the
  // restarted run finishes on its own.
  auto r = run_program({bin_path("kavri-slot"), "--sysv", "--client-pid", "--restart", "3",
                        "--restart-delay", "0.2", "--timeline", "0.5:suspend,1:resume,1.5:quit",
                        "--slot", slot, "--events", events, "--app", bin_path("kavri-test-app"),
                        tmp.path(), "--", "--seconds", "1"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::string log = read_file(events);
  EXPECT_NE(std::string::npos, log.find("\"segment\":\"sysv\""));
  for (const char* msg : {"<suspend/>", "<resume/>", "<quit/>"}) {
    EXPECT_EQ(1, count(log, std::string("\"message\":\"") + msg + "\"")) << msg;
  }
  EXPECT_EQ(2, count(log, "\"event\":\"start\""));
  EXPECT_EQ(1, count(log, "\"run\":1,\"status\":0,\"signal\":0,\"finish_called\":false"));
  EXPECT_EQ(1, count(log, "\"run\":2,\"status\":0,\"signal\":0,\"finish_called\":true"));
  std::string init = read_file(slot + "/init_data.xml");
  EXPECT_EQ(std::string::npos, init.find("<client_pid>0</client_pid>"));
  EXPECT_EQ(std::string::npos, init.find("<shm_key>-1</shm_key>"));
  // The segment is removed when the session ends.
  std::size_t k = init.find("<shm_key>");
  ASSERT_NE(std::string::npos, k);
  int key = std::atoi(init.c_str() + k + 9);
  EXPECT_EQ(-1, shmget(key, 0, 0));
}

TEST(KavriSlot, ExitsWithTheApplicationsStatusAndReportsTemporaryExit) {
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"), "<job_desc/>\n");
  auto r = run_program({bin_path("kavri-slot"), "--slot", tmp.file("slot"), "--app",
                        bin_path("kavri-test-app"), tmp.path(), "--", "--seconds", "0.2",
                        "--finish-status", "3"});
  EXPECT_EQ(3, r.status);
  // A failed run points to the application's log.
  EXPECT_NE(std::string::npos,
            r.out.find("application exited with status 3; no finish marker; its log: " +
                       tmp.file("slot") + "/stderr.txt\n"))
      << r.out;
  r = run_program({bin_path("kavri-slot"), "--app", bin_path("kavri-test-app"), tmp.path(), "--",
                   "--temporary-exit"});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("kavri_temporary_exit (delay 77s: test reason)"));
  // Killing the application ends the run with 128 + the signal number.
  r = run_program({bin_path("kavri-slot"), "--timeline", "0.3:kill-app", "--app",
                   bin_path("kavri-test-app"), tmp.path()});
  EXPECT_EQ(128 + 9, r.status);
  EXPECT_NE(std::string::npos, r.out.find("application killed by signal 9"));
}

TEST(SlotSetup, OutputArchivesOfAJobFile) {
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"),
             "<job_desc><task><application>a</application></task>"
             "<zip_output><zipfilename>first.zip</zipfilename><zipfilename>out.zip</zipfilename>"
             "</zip_output><filename>not-this</filename></job_desc>");
  std::vector<std::string> names = job_output_archives(tmp.file("job.xml"));
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ("out.zip", names[0]);
  EXPECT_TRUE(job_output_archives(tmp.file("missing.xml")).empty());
}

// SIGINT or SIGTERM asks the application to quit, as a client that shuts
// down does. An application that has not ended within the grace is killed
// with every process it started; a second signal kills at once. The test
// application with the wrapper's options records the quit but does not
// act on it, and its child sleeps until it is killed.
TEST(KavriSlot, InterruptAsksTheApplicationToQuit) {
  struct Case {
    int sig;
    std::vector<std::string> app_args;
    int signals;
    const char* outcome;
  };
  const Case cases[] = {
      {SIGINT, {}, 1, "application exited with status 0; no finish marker"},
      {SIGTERM,
       {"--wrapper", "--spawn-child"},
       1,
       "the application did not end within 1s of the quit: killed the job (2 processes)"},
      {SIGINT,
       {"--wrapper", "--spawn-child"},
       2,
       "interrupted again: killed the job (2 processes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    SCOPED_TRACE(c.signals);
    ScopedTempDir tmp;
    write_file(tmp.file("job.xml"), "<job_desc/>\n");
    std::string out = tmp.file("out.txt");
    // The grace is short where one signal has to end a hanging job, and
    // long where the second signal must not wait for it.
    std::vector<std::string> argv = {bin_path("kavri-slot"),
                                     "--restart",
                                     "3",
                                     "--quit-grace",
                                     c.signals == 1 ? "1" : "30",
                                     "--slot",
                                     tmp.file("slot"),
                                     "--events",
                                     tmp.file("events.jsonl"),
                                     "--app",
                                     bin_path("kavri-test-app"),
                                     tmp.path(),
                                     "--"};
    argv.insert(argv.end(), c.app_args.begin(), c.app_args.end());
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    for (int i = 0; i < 100 && count(read_file(tmp.file("events.jsonl")), "\"status\"") == 0; ++i) {
      usleep(50000);  // the application runs and reports
    }
    for (int n = 0; n < c.signals; ++n) {
      if (n > 0) usleep(1500000);  // the quit is taken and not acted on
      kill(pid, c.sig);
    }
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(out);
    EXPECT_EQ(128 + c.sig, WEXITSTATUS(status)) << read_file(out);
    std::string text = read_file(out);
    EXPECT_NE(std::string::npos, text.find("asking the application to quit")) << text;
    EXPECT_NE(std::string::npos, text.find(c.outcome)) << text;
    // After the quit the user is told how to go on.
    EXPECT_NE(std::string::npos,
              text.find("the job has not finished; to restart it from its last checkpoint: " +
                        bin_path("kavri-slot") + " --slot " + tmp.file("slot") + " --quit-grace "))
        << text;
    EXPECT_EQ(1, count(read_file(tmp.file("events.jsonl")), "\"event\":\"start\""));
    EXPECT_EQ(1, count(read_file(tmp.file("events.jsonl")), "\"message\":\"<quit/>\""));
    // Nothing of the job is left.
    const std::size_t child = text.find("child pid=");
    if (!c.app_args.empty()) {
      ASSERT_NE(std::string::npos, child) << text;
      EXPECT_TRUE(gone_within(std::atoi(text.c_str() + child + 10), 2)) << text;
    }
  }
}

// "--slot" on a slot that kavri-slot set up before restarts the job as a
// client does: the slot's files stay as the job left them (an input it
// removed is not linked again), and the CPU and elapsed time of its last
// checkpoint reach the application through init_data.xml. A slot of
// another job is refused.
TEST(KavriSlot, RestartByHandIsAClientRestart) {
  ScopedTempDir tmp;
  ASSERT_EQ(0, ::mkdir(tmp.file("job").c_str(), 0755));
  write_file(tmp.file("job/job.xml"), "<job_desc/>\n");
  write_file(tmp.file("job/inputs.zip"), "not looked at");
  const std::string slot = tmp.file("deep/er/slot");  // parents made as needed
  const std::vector<std::string> common = {
      bin_path("kavri-slot"),    "--checkpoint-period", "1", "--slot", slot, "--app",
      bin_path("kavri-test-app")};
  std::vector<std::string> argv = common;
  argv.insert(argv.end(),
              {"--events", tmp.file("first.jsonl"), "--timeline", "3:quit", tmp.file("job")});
  auto r = run_program(argv);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_TRUE(file_exists(slot + "/inputs.zip"));
  // The job's last reported checkpoint, as the client saw it.
  const std::string first = read_file(tmp.file("first.jsonl"));
  const std::size_t last = first.rfind("\"event\":\"checkpoint\"");
  ASSERT_NE(std::string::npos, last) << first;
  const std::size_t cp = first.find("\"checkpoint_cpu_time\":", last);
  const double cpu = std::strtod(first.c_str() + cp + 22, nullptr);
  // As the wrapper does with an input archive it has unpacked.
  ASSERT_EQ(0, std::remove((slot + "/inputs.zip").c_str()));

  argv = common;
  argv.insert(argv.end(),
              {"--events", tmp.file("second.jsonl"), tmp.file("job"), "--", "--seconds", "0.5"});
  r = run_program(argv);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("restarting the job in this slot")) << r.out;
  EXPECT_FALSE(file_exists(slot + "/inputs.zip"));
  APP_INIT_DATA aid;
  FILE* f = std::fopen((slot + "/init_data.xml").c_str(), "r");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(0, parse_init_data_file(f, aid));
  std::fclose(f);
  EXPECT_NEAR(cpu, aid.wu_cpu_time, 1e-6);
  EXPECT_GE(aid.starting_elapsed_time, 1.0);  // checkpointed at one second or later
  EXPECT_LT(aid.starting_elapsed_time, 3.5);
  // The application reports the job's CPU time, earlier runs included.
  const std::string second = read_file(tmp.file("second.jsonl"));
  const std::size_t status = second.find("\"current_cpu_time\":");
  ASSERT_NE(std::string::npos, status) << second;
  EXPECT_GE(std::strtod(second.c_str() + status + 19, nullptr), cpu);

  ASSERT_EQ(0, ::mkdir(tmp.file("other").c_str(), 0755));
  write_file(tmp.file("other/job.xml"), "<job_desc/>\n");
  argv = common;
  argv.push_back(tmp.file("other"));
  r = run_program(argv);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("kavri-slot: slot " + slot + " holds the job of " +
                                          tmp.file("job") + "; give another slot"))
      << r.err;
}

namespace {

// The System V key of a slot is one that no other segment has: a segment
// that already holds the slot's first key (another session's, live) is
// neither taken over nor removed, and the session runs on a key of its own.
TEST(KavriSlot, SystemVKeyOfItsOwn) {
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"), "<job_desc/>\n");
  const std::string slot = tmp.file("slot");
  ASSERT_EQ(0, ::mkdir(slot.c_str(), 0755));
  const key_t taken = ftok(slot.c_str(), 'K');
  ASSERT_NE(-1, taken);
  const int other = shmget(taken, 8192, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_LE(0, other) << "a segment with the slot's key is left over";
  char* mem = static_cast<char*>(shmat(other, nullptr, 0));
  ASSERT_NE(reinterpret_cast<char*>(-1), mem);
  std::strcpy(mem, "another session's message");
  auto r = run_program({bin_path("kavri-slot"), "--sysv", "--slot", slot, "--app",
                        bin_path("kavri-test-app"), tmp.path(), "--", "--seconds", "1"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  const std::string init = read_file(slot + "/init_data.xml");
  const std::size_t k = init.find("<shm_key>");
  ASSERT_NE(std::string::npos, k);
  EXPECT_NE(taken, std::atoi(init.c_str() + k + 9));
  // The other segment is still there, untouched.
  EXPECT_EQ(other, shmget(taken, 0, 0));
  EXPECT_STREQ("another session's message", mem);
  shmdt(mem);
  shmctl(other, IPC_RMID, nullptr);
}

}  // namespace

// The chaos test's usage errors, and the two reasons it cannot run: a
// directory for its slots that holds something already, and a job whose
// reference run leaves nothing to compare.
TEST(KavriSlot, ChaosTestThatCannotRun) {
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"), "<job_desc/>\n");
  struct Usage {
    std::vector<std::string> args;
    const char* err;
  };
  const Usage usage[] = {
      {{"--chaos", "0"}, "option --chaos needs a number of runs from 1 to 1000, not '0'"},
      {{"--chaos", "2", "--seed", "x"}, "option --seed needs a whole number, not 'x'"},
      {{"--seed", "4"}, "--seed, --chaos-kinds, --compare and --compare-cmd go with --chaos"},
      {{"--chaos", "2", "--timeline", "1:quit"},
       "--timeline, --restart and --give-up-after do not go with --chaos"},
      {{"--chaos", "2", "--chaos-kinds", "kill,crash"}, "unknown interruption 'crash'"},
  };
  for (const Usage& u : usage) {
    SCOPED_TRACE(u.err);
    std::vector<std::string> argv = {bin_path("kavri-slot")};
    argv.insert(argv.end(), u.args.begin(), u.args.end());
    argv.push_back(tmp.path());
    const auto r = run_program(argv);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find(u.err)) << r.err;
  }
  ASSERT_EQ(0, ::mkdir(tmp.file("busy").c_str(), 0755));
  write_file(tmp.file("busy/something"), "");
  auto r = run_program({bin_path("kavri-slot"), "--chaos", "1", "--slot", tmp.file("busy"), "--app",
                        bin_path("kavri-test-app"), tmp.path()});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find(tmp.file("busy") + " is not empty")) << r.err;
  r = run_program({bin_path("kavri-slot"), "--chaos", "1", "--slot", tmp.file("new/runs"), "--app",
                   bin_path("kavri-test-app"), tmp.path(), "--", "--seconds", "0.2"});
  EXPECT_EQ(2, r.status) << r.out;
  EXPECT_NE(std::string::npos,
            r.err.find("kavri-slot: nothing to compare: the reference run made no output archive "
                       "and no --output file; name the results with --compare (or --output)"))
      << r.err;
  EXPECT_TRUE(file_exists(tmp.file("new/runs/reference/kavri_finish_called")));
}

// "--report" draws the session: an independent XML parser reads the
// picture, and each event of the log has its mark there at its time (the
// lines one point per status report, the shaded intervals both ends).
TEST(KavriSlot, ReportMarksEveryEvent) {
  if (kavri_test::python3().empty()) GTEST_SKIP() << "no python3";
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"), "<job_desc/>\n");
  auto r = run_program({bin_path("kavri-slot"),
                        "--quiet",
                        "--checkpoint-period",
                        "1",
                        "--restart",
                        "2",
                        "--restart-delay",
                        "0.2",
                        "--timeline",
                        "0.3:suspend,0.8:resume,1:stop-heartbeats,1.3:start-heartbeats,"
                        "1.9:kill-app,3:quit",
                        "--events",
                        tmp.file("events.jsonl"),
                        "--report",
                        tmp.file("run.svg"),
                        "--app",
                        bin_path("kavri-test-app"),
                        tmp.path(),
                        "--",
                        "--seconds",
                        "2.2"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const char* check = R"(
import json, sys
import xml.etree.ElementTree as ET
svg = ET.parse(sys.argv[1]).getroot()
ns = '{http://www.w3.org/2000/svg}'
marks = {}
for el in svg.iter():
    cls = el.get('class')
    if cls:
        marks.setdefault(cls, []).append(el)
def times(cls, attr='data-t'):
    return [m.get(attr) for m in marks.get(cls, [])]
events = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
problems = []
def want(cls, t, attr='data-t'):
    if ('%.3f' % t) not in times(cls, attr):
        problems.append('no %s mark (%s) at %.3f' % (cls, attr, t))
statuses = {}
run = 0
for e in events:
    kind = e['event']
    if kind == 'start':
        run = e['run']
        want('start', e['t'])
        if run > 1:
            want('restart', e['t'])
    elif kind == 'exit':
        want('exit', e['t'])
    elif kind == 'checkpoint':
        want('checkpoint', e['t'])
    elif kind == 'status':
        statuses[run] = statuses.get(run, 0) + 1
    elif kind == 'action':
        a = e['action']
        if a == 'suspend': want('suspended', e['t'])
        elif a == 'resume': want('suspended', e['t'], 'data-end')
        elif a == 'stop-heartbeats': want('no-heartbeats', e['t'])
        elif a == 'start-heartbeats': want('no-heartbeats', e['t'], 'data-end')
        elif a == 'kill-app': want('kill', e['t'])
        elif a == 'quit': want('quit', e['t'])
for cls in ('fraction', 'cpu'):
    for line in marks.get(cls, []):
        n = len(line.get('points').split())
        if n != statuses.get(int(line.get('data-run')), 0):
            problems.append('%s line of run %s: %d points' % (cls, line.get('data-run'), n))
    if len(marks.get(cls, [])) != len(statuses):
        problems.append('%d %s lines for %d runs' % (len(marks.get(cls, [])), cls, len(statuses)))
kinds = set(e['event'] for e in events)
for k in ('start', 'exit', 'checkpoint', 'status', 'action'):
    if k not in kinds:
        problems.append('the log has no %s event' % k)
print('\n'.join(problems))
)";
  const kavri_test::RunResult py = run_program(
      {kavri_test::python3(), "-c", check, tmp.file("run.svg"), tmp.file("events.jsonl")});
  EXPECT_EQ(0, py.status) << py.err;
  EXPECT_EQ("\n", py.out) << read_file(tmp.file("events.jsonl"));
  EXPECT_EQ(3, count(read_file(tmp.file("events.jsonl")), "\"event\":\"start\""));
}

// "--check" runs the wrapper's check of the job file and nothing else: no
// slot is made, the report and the verdict are the wrapper's. The job's
// programs are looked for in the job directory, which is also the
// project directory of "$PROJECT_DIR", as a session would find them.
TEST(KavriSlot, CheckOnly) {
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"),
             "<job_desc>\n<task><application>a</application>\n<wieght>2</wieght></task>\n"
             "</job_desc>\n");
  auto r = run_program({bin_path("kavri-slot"), "--check", tmp.path()});
  EXPECT_EQ(1, r.status) << r.err;
  const std::string job = tmp.file("job.xml");
  EXPECT_EQ(job + ":2: error: <application> a: " + tmp.file("a") +
                " does not exist; the job ends before its first task\n" + job +
                ":3: error: unknown element <wieght> in <task> is ignored; did you mean "
                "<weight>?\n" +
                job + ": 2 errors, 0 warnings\n",
            r.out);
  EXPECT_EQ(std::vector<std::string>{"job.xml"}, kavri_test::names_in(tmp.path()));
  write_file(tmp.file("a"), "#!/bin/sh\n");
  ASSERT_EQ(0, chmod(tmp.file("a").c_str(), 0755));
  write_file(tmp.file("job.xml"),
             "<job_desc><task><application>a</application></task>"
             "<task><application>$PROJECT_DIR/a</application></task></job_desc>\n");
  r = run_program({bin_path("kavri-slot"), "--check", tmp.path()});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(job + ": no problems found\n", r.out);
}
