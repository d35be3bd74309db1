// A task's process started and watched from the test process itself, under
// the built wrapper as its guardian: exit statuses, argument vector,
// streams, environment and directory, the reasons of a failed exec, a
// command line at its limit, and the time limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "lib/error_numbers.h"
#include "test_support/test_util.h"
#include "wrapper/task.h"
#include "wrapper/task_process.h"

namespace {

using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

std::string write_script(const ScopedTempDir& dir, const std::string& name,
                         const std::string& body) {
  std::string path = dir.file(name);
  EXPECT_TRUE(write_file(path, "#!/bin/sh\n" + body));
  EXPECT_EQ(0, chmod(path.c_str(), 0755));
  return path;
}

// Polls until the task ends (at most 'seconds'); returns its wait status.
int wait_for(TASK& t, double seconds = 20) {
  int status = -12345;
  for (int i = 0; i < seconds * 50; ++i) {
    if (t.poll(status)) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "task did not end";
  return status;
}

// The state letter of /proc/<pid>/stat ('T' when stopped), or '?'.
char proc_state(int pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Running and not a zombie.
bool alive(int pid) { return kill(pid, 0) == 0 && proc_state(pid) != 'Z'; }

char* args0[] = {const_cast<char*>("wrapper"), nullptr};

// The grace a killed task gets here: the waits end as soon as the
// processes are gone.
constexpr double TEST_GRACE_SECONDS = 0.5;

TEST(TaskProcess, ExitStatuses) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    std::string body;
    std::string exec_dir;
    std::string stdin_name;
    int status;
  };
  const Case cases[] = {
      {"ok", "exit 0\n", "", "", 0},
      {"two", "exit 2\n", "", "", 0x200},
      {"killed", "kill -9 $$\n", "", "", 0x9},
      // exec_dir cannot be entered: the child ends with 1.
      {"nodir", "exit 0\n", dir.file("missing"), "", 0x100},
      // a stream that cannot be opened: the child ends with -108, seen as 148.
      {"nostdin", "exit 0\n", "", dir.file("missing/in.txt"), 148 << 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TASK t;
    t.application = write_script(dir, c.name, c.body);
    t.exec_dir = c.exec_dir;
    t.stdin_filename = c.stdin_name;
    ASSERT_EQ(0, t.run(1, args0));
    EXPECT_GT(t.pid, 0);
    EXPECT_EQ(c.status, wait_for(t));
  }
}

// A program that exec refuses: the child prints the system's reason, then
// a line with the task, the program's path and the usual cause in words,
// and ends with 108. The line names the program as exec looked for it: a
// relative path counts from the task's exec_dir.
TEST(TaskProcess, FailedExecSaysWhy) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("work").c_str(), 0755));
  ASSERT_TRUE(write_file(dir.file("plain"), "exit 0\n"));
  ASSERT_EQ(0, chmod(dir.file("plain").c_str(), 0644));
  ASSERT_TRUE(write_file(dir.file("garbage"), "\x7fnot a program\n"));
  ASSERT_EQ(0, chmod(dir.file("garbage").c_str(), 0755));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  struct Case {
    std::string application;
    std::string exec_dir;
    std::string err;
  };
  const Case cases[] = {
      {dir.file("plain"), "",
       "execv() failed: Permission denied\nP: task " + dir.file("plain") + ": its program " +
           dir.file("plain") +
           " could not be run: the file is not executable, or a directory on its path may not be "
           "searched, or its file system does not allow programs to run\n"},
      {dir.file("garbage"), "",
       "execv() failed: Exec format error\nP: task " + dir.file("garbage") + ": its program " +
           dir.file("garbage") +
           " could not be run: the file is neither a program for this machine nor a script that "
           "begins with #!\n"},
      // Found in the slot, missing from the exec_dir.
      {"plain", "work",
       "execv() failed: No such file or directory\nP: task plain: its program plain (no "
       "soft-link file of that name), looked up from the exec_dir work could not be run: the "
       "file, or the interpreter that its #! line names, does not exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    TASK t;
    t.application = c.application;
    t.exec_dir = c.exec_dir;
    t.stderr_filename = dir.file("err.txt");
    ::unlink(dir.file("err.txt").c_str());
    ASSERT_EQ(0, t.run(1, args0));
    EXPECT_EQ(ERR_EXEC & 0xff, WEXITSTATUS(wait_for(t)));
    EXPECT_EQ(c.err, kavri_test::without_log_prefixes(read_file(dir.file("err.txt"))));
  }
  ASSERT_EQ(0, chdir(cwd));
}

// A command line that does not fit the argument text (4095 characters)
// is refused like one with too many words, rather than cut: a cut word
// would hand the program other arguments than the job names. The longest
// line that fits reaches the program whole.
TEST(TaskProcess, CommandLineTooLongIsRefused) {
  ScopedTempDir dir;
  TASK t;
  t.application = write_script(dir, "len.sh", "printf %s \"${#1}\" > " + dir.file("len") + "\n");
  t.command_line = std::string(4096, 'x');
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, t.run(1, args0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find(" wrapper: command line of " + t.application +
                                        " longer than 4095 characters\n"))
      << err;
  EXPECT_EQ(0, t.pid);
  t.command_line = std::string(4095, 'x');
  ASSERT_EQ(0, t.run(1, args0));
  EXPECT_EQ(0, wait_for(t));
  EXPECT_EQ("4095", read_file(dir.file("len")));
}

TEST(TaskProcess, ArgumentsStreamsEnvironmentDirectory) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("work").c_str(), 0755));
  ASSERT_TRUE(write_file(dir.file("in.txt"), "line from stdin\n"));
  ASSERT_TRUE(write_file(dir.file("out.txt"), "old\n"));
  TASK t;
  t.application = write_script(dir, "show.sh",
                               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n"
                               "/usr/bin/tr '\\0' '\\n' < /proc/$$/environ > env.txt\n"
                               "/bin/pwd > pwd.txt\n"
                               "read line; echo \"got $line\"\n"
                               "echo oops >&2\n");
  t.command_line = "a 'b c' \"d e\" \"\"";
  t.append_cmdline_args = true;
  t.exec_dir = dir.file("work");
  t.env_vars = {"FOO=bar", "EMPTY="};
  t.stdin_filename = dir.file("in.txt");
  t.stdout_filename = dir.file("out.txt");
  t.stderr_filename = dir.file("err.txt");
  char* argv[] = {const_cast<char*>("wrapper"), const_cast<char*>("x"), const_cast<char*>("y z"),
                  nullptr};
  ASSERT_EQ(0, t.run(3, argv));
  EXPECT_EQ("a 'b c' \"d e\" \"\" x y z", t.command_line);
  EXPECT_EQ(0, wait_for(t));
  EXPECT_EQ("[a]\n[b c]\n[d e]\n[]\n[x]\n[y]\n[z]\n", read_file(dir.file("work/args.txt")));
  EXPECT_EQ("FOO=bar\nEMPTY=\n", read_file(dir.file("work/env.txt")));
  EXPECT_EQ(dir.file("work") + "\n", read_file(dir.file("work/pwd.txt")));
  EXPECT_EQ("old\ngot line from stdin\n", read_file(dir.file("out.txt")));  // appended
  EXPECT_EQ("oops\n", read_file(dir.file("err.txt")));
}

// Without setenv entries the task inherits the wrapper's environment; its
// priority is the weakest and no signal is blocked or ignored.
TEST(TaskProcess, InheritedEnvironmentPriorityAndSignals) {
  ScopedTempDir dir;
  setenv("KAVRI_TASK_TEST_VAR", "inherited", 1);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  void (*old_handler)(int) = signal(SIGUSR1, SIG_IGN);
  TASK t;
  t.application = write_script(dir, "env.sh",
                               "echo \"$KAVRI_TASK_TEST_VAR\" > var.txt\n"
                               "cut -d' ' -f19 /proc/$$/stat > nice.txt\n"
                               // Read by the shell itself: while it forks a
                               // helper the shell blocks signals for a moment.
                               "while read -r k v; do case $k in SigBlk:|SigIgn:)"
                               " printf '%s\\t%s\\n' \"$k\" \"$v\";; esac;"
                               " done < /proc/$$/status > sig.txt\n");
  t.exec_dir = dir.path();
  ASSERT_EQ(0, t.run(1, args0));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGUSR1, old_handler);
  EXPECT_EQ(0, wait_for(t));
  EXPECT_EQ("inherited\n", read_file(dir.file("var.txt")));
  EXPECT_EQ("19\n", read_file(dir.file("nice.txt")));
  EXPECT_EQ("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n",
            read_file(dir.file("sig.txt")));
}

// The time limit ends the task at the first poll past it, with status 0;
// its CPU time counts.
TEST(TaskProcess, TimeLimit) {
  ScopedTempDir dir;
  TASK t;
  t.application = write_script(dir, "busy.sh", "while :; do :; done\n");
  t.time_limit = 10;
  ASSERT_EQ(0, t.run(1, args0));
  // Until it has used some CPU time, however busy the machine is.
  for (int i = 0; i < 1000 && t.cpu_time() < 0.15; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int status = -1;
  t.elapsed_time = 10;  // not yet past the limit
  EXPECT_FALSE(t.poll(status, TEST_GRACE_SECONDS));
  t.elapsed_time = 11;
  EXPECT_TRUE(t.poll(status, TEST_GRACE_SECONDS));
  EXPECT_EQ(0, status);
  EXPECT_FALSE(alive(t.pid));
  EXPECT_GT(t.exit_cpu_time, 0.1);
}

}  // namespace
