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

#include "client/slot_setup.h"
#include "test_support/test_util.h"

using kavri_test::bin_path;
using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::run_program;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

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
  auto r = run_program({bin_path("kavri-slot"), "--app", bin_path("kavri-test-app"), tmp.path(),
                        "--", "--seconds", "0.2", "--finish-status", "3"});
  EXPECT_EQ(3, r.status);
  EXPECT_NE(std::string::npos, r.out.find("application exited with status 3; no finish marker"));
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
// down does, and waits for it; only a second signal kills it. The test
// application with the wrapper's options records the quit but does not
// act on it, so only the second signal ends it.
TEST(KavriSlot, InterruptAsksTheApplicationToQuit) {
  struct Case {
    int sig;
    std::vector<std::string> app_args;
    int signals;
    const char* outcome;
  };
  const Case cases[] = {
      {SIGINT, {}, 1, "application exited with status 0; no finish marker"},
      {SIGTERM, {}, 1, "application exited with status 0; no finish marker"},
      {SIGINT, {"--wrapper"}, 2, "application killed by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    SCOPED_TRACE(c.signals);
    ScopedTempDir tmp;
    write_file(tmp.file("job.xml"), "<job_desc/>\n");
    std::string out = tmp.file("out.txt");
    std::vector<std::string> argv = {
        bin_path("kavri-slot"),     "--restart", "3", "--events", tmp.file("events.jsonl"), "--app",
        bin_path("kavri-test-app"), tmp.path(),  "--"};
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
    EXPECT_EQ(1, count(read_file(tmp.file("events.jsonl")), "\"event\":\"start\""));
    EXPECT_EQ(1, count(read_file(tmp.file("events.jsonl")), "\"message\":\"<quit/>\""));
  }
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
