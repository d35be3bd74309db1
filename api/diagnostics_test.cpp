// api/diagnostics_test.cpp - standard-error files, trace lines, init-data
// settings and the crash handler. Each case runs in a child process in a
// slot directory of its own, since diagnostics redirect the process's
// standard streams and can be initialised only once.
#include "api/diagnostics.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "api/crash_report.h"
#include "lib/error_numbers.h"
#include "test_support/test_util.h"

using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

// Runs 'body' in a child process inside 'dir'; returns its exit status,
// or 128 + the signal that ended it.
int run_in_child(const ScopedTempDir& dir, const std::function<int()>& body) {
  // The fork gives the body its own copy of the diagnostics state and streams, so a case can
  // initialise, redirect or crash without affecting the test runner.
  pid_t pid = fork();
  if (pid == 0) {
    // A status of its own, apart from the small step numbers the bodies return.
    if (chdir(dir.path().c_str()) != 0) _exit(100);
    // _exit skips exit handlers and stdio flushing, so the child does not run the parent's
    // clean-up; a body must flush buffered output itself.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The 128 offset tells a handled crash from an unhandled one: the handler's exit gives 193,
  // while death by SIGSEGV (11) would give 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True when 'text' at 'pos' has the shape 'shape': 'a' a letter, '9' a
// digit, '_' a digit or a blank, any other character itself.
bool has_shape(const std::string& text, std::size_t pos, const char* shape) {
  for (; *shape; ++shape, ++pos) {
    if (pos >= text.size()) return false;
    unsigned char c = static_cast<unsigned char>(text[pos]);
    switch (*shape) {
      case 'a':
        if (!std::isalpha(c)) return false;
        break;
      case '9':
        if (!std::isdigit(c)) return false;
        break;
      case '_':
        if (!std::isdigit(c) && c != ' ') return false;
        break;
      default:
        if (c != static_cast<unsigned char>(*shape)) return false;
    }
  }
  return true;
}

// True when some position of 'text' has the shape 'shape'.
bool contains_shape(const std::string& text, const char* shape) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (has_shape(text, pos, shape)) return true;
  }
  return false;
}

// True when a line of 'text' ends with an address in brackets, "[0x" then
// lower-case hex digits then "]".
bool line_ends_with_address(const std::string& line) {
  if (line.size() < 5 || line.back() != ']') return false;
  std::size_t open = line.rfind("[0x");
  if (open == std::string::npos || open + 4 > line.size() - 1) return false;
  for (std::size_t i = open + 3; i + 1 < line.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(line[i])) ||
        std::isupper(static_cast<unsigned char>(line[i])))
      return false;
  }
  return true;
}

// True when two consecutive lines of 'text' each end with an address.
bool has_two_frame_lines(const std::string& text) {
  std::size_t start = 0;
  bool previous = false;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    bool current = line_ends_with_address(text.substr(start, end - start));
    if (previous && current) return true;
    previous = current;
    start = end + 1;
  }
  return false;
}

}  // namespace

TEST(Diagnostics, DefaultStartAppendsToStderrAndTraces) {
  ScopedTempDir dir;
  ASSERT_TRUE(write_file(dir.file("stderr.txt"), "old\n"));
  int rc = run_in_child(dir, [] {
    if (kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS) != 0) return 1;
    std::fprintf(stderr, "new\n");
    if (kavri_trace("hello %d", 5) <= 0) return 2;
    if (kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS) != ERR_INVALID_PARAM) return 3;
    if (!diagnostics_is_flag_set(DIAG_READ_INIT_DATA)) return 4;
    return 0;
  });
  EXPECT_EQ(0, rc);
  std::string err = read_file(dir.file("stderr.txt"));
  EXPECT_EQ(0u, err.find("old\nnew\n")) << err;
  const char* trace_line = "\n[aaa aaa _9 99:99:99 9999] TRACE: hello 5\n";
  ASSERT_GE(err.size(), std::strlen(trace_line)) << err;
  EXPECT_TRUE(has_shape(err, err.size() - std::strlen(trace_line), trace_line)) << err;
  EXPECT_FALSE(file_exists(dir.file("stderr.old")));
  EXPECT_FALSE(file_exists(dir.file("stdout.txt")));
}

TEST(Diagnostics, RedirectionModesAndArchives) {
  struct Case {
    int flags;
    int rc;
    const char* stderr_after;  // nullptr: stderr.txt keeps its old text
    const char* archive;       // nullptr: no stderr.old
  };
  const Case cases[] = {
      {DIAG_REDIRECT_STDERR_OVERWRITE | DIAG_ARCHIVE_STDERR, 0, "line\n", "old\n"},
      {DIAG_REDIRECT_STDERR | DIAG_ARCHIVE_STDERR, 0, "old\nline\n", "old\n"},
      {DIAG_REDIRECT_STDERR | DIAG_REDIRECT_STDERR_OVERWRITE, ERR_INVALID_PARAM, nullptr, nullptr},
      {DIAG_REDIRECT_STDOUT | DIAG_REDIRECT_STDOUT_OVERWRITE, ERR_INVALID_PARAM, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ScopedTempDir dir;
    ASSERT_TRUE(write_file(dir.file("stderr.txt"), "old\n"));
    int rc = run_in_child(dir, [&] {
      int r = kavri_init_diagnostics(c.flags);
      std::fprintf(stderr, "line\n");
      return r == c.rc ? 0 : 1;
    });
    EXPECT_EQ(0, rc);
    EXPECT_EQ(c.stderr_after ? c.stderr_after : "old\n", read_file(dir.file("stderr.txt")));
    EXPECT_EQ(c.archive != nullptr, file_exists(dir.file("stderr.old")));
    if (c.archive) {
      EXPECT_EQ(c.archive, read_file(dir.file("stderr.old")));
    }
  }

  // Standard output: overwritten, buffered, flushed at exit.
  ScopedTempDir dir;
  ASSERT_TRUE(write_file(dir.file("stdout.txt"), "old\n"));
  EXPECT_EQ(
      0, run_in_child(dir, [] {
        if (kavri_init_diagnostics(DIAG_REDIRECT_STDOUT_OVERWRITE | DIAG_TRACE_TO_STDOUT) != 0)
          return 1;
        kavri_trace("to stdout");
        std::fflush(stdout);
        return 0;
      }));
  EXPECT_NE(std::string::npos, read_file(dir.file("stdout.txt")).find("] TRACE: to stdout\n"));
  EXPECT_EQ(std::string::npos, read_file(dir.file("stdout.txt")).find("old"));
}

TEST(Diagnostics, NoTraceFlagPrintsNothing) {
  ScopedTempDir dir;
  EXPECT_EQ(0, run_in_child(dir, [] {
              if (kavri_init_diagnostics(DIAG_REDIRECT_STDERR) != 0) return 1;
              return kavri_trace("silent") == 0 ? 0 : 2;
            }));
  EXPECT_EQ("", read_file(dir.file("stderr.txt")));
}

TEST(Diagnostics, CyclingKeepsTheOldFileAsArchive) {
  ScopedTempDir dir;
  EXPECT_EQ(0, run_in_child(dir, [] {
              if (kavri_init_diagnostics(DIAG_REDIRECT_STDERR | DIAG_TRACE_TO_STDERR) != 0)
                return 1;
              diagnostics_set_max_file_sizes(0, 100);
              kavri_trace("%s", "short");
              if (diagnostics_cycle_logs() != 0) return 2;  // under the limit: nothing happens
              kavri_trace("%s", std::string(150, 'x').c_str());
              if (diagnostics_cycle_logs() != 0) return 3;
              std::fprintf(stderr, "after\n");
              return 0;
            }));
  std::string old_text = read_file(dir.file("stderr.old"));
  EXPECT_NE(std::string::npos, old_text.find("TRACE: short\n"));
  EXPECT_NE(std::string::npos, old_text.find(std::string(150, 'x')));
  EXPECT_EQ("after\n", read_file(dir.file("stderr.txt")));
}

TEST(Diagnostics, SettingsFromInitData) {
  ScopedTempDir dir;
  ASSERT_TRUE(write_file(dir.file("init_data.xml"),
                         "<app_init_data>\n<kavri_dir>/var/lib/kavri</kavri_dir>\n"
                         "<use_http_proxy/>\n<http_server_name>proxy</http_server_name>\n"
                         "<http_server_port>80</http_server_port>\n</app_init_data>\n"
                         "<symstore>after the end</symstore>\n"));
  EXPECT_EQ(0, run_in_child(dir, [] {
              if (kavri_init_diagnostics(DIAG_REDIRECT_STDERR) != 0) return 1;
              if (std::strcmp(diagnostics_get_kavri_dir(), "/var/lib/kavri") != 0) return 2;
              if (!diagnostics_is_proxy_enabled()) return 3;
              if (std::strcmp(diagnostics_get_proxy(), "proxy:80") != 0) return 4;
              if (diagnostics_get_symstore()[0] != '\0') return 5;  // read stops at the end tag
              diagnostics_set_symstore(std::string(300, 's').c_str());
              diagnostics_set_symstore("second");  // only while empty
              if (std::string(255, 's') != diagnostics_get_symstore()) return 6;
              if (diagnostics_get_kavri_install_dir()[0] != '\0') return 7;
              return 0;
            }));
}

TEST(CrashReport, SignalsThatReturnAndTheIgnoredOnes) {
  ScopedTempDir dir;
  // SIGPIPE prints its line and the program goes on.
  EXPECT_EQ(7, run_in_child(dir, [] {
              if (kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS) != 0) return 1;
              raise(SIGPIPE);
              kavri_catch_signal(SIGHUP);
              return 7;
            }));
  EXPECT_EQ("SIGPIPE: write on a pipe with no reader\nSIGHUP: terminal line hangup\n",
            read_file(dir.file("stderr.txt")));

  // A signal ignored before start-up stays ignored.
  ScopedTempDir dir2;
  EXPECT_EQ(0, run_in_child(dir2, [] {
              signal(SIGPIPE, SIG_IGN);
              if (kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS) != 0) return 1;
              raise(SIGPIPE);
              struct sigaction now;
              sigaction(SIGPIPE, nullptr, &now);
              return now.sa_handler == SIG_IGN ? 0 : 2;
            }));
  EXPECT_EQ("", read_file(dir2.file("stderr.txt")));
}

TEST(CrashReport, FaultPrintsReportAndExits193) {
  ScopedTempDir dir;
  int rc = run_in_child(dir, [] {
    if (kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS) != 0) return 1;
    // A real fault: a store into a page that allows no access.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    return 2;
  });
  EXPECT_EQ(KAVRI_SIGNAL_EXIT_CODE, rc);
  std::string err = read_file(dir.file("stderr.txt"));
  EXPECT_EQ(0u, err.find("SIGSEGV: segmentation violation\n\nCrashed executable name: /")) << err;
  EXPECT_NE(std::string::npos, err.find("\nbuilt using KAVRI library version 7.1.3\nMachine type "))
      << err;
  EXPECT_NE(std::string::npos,
            err.find(sizeof(void*) == 8 ? " (64-bit executable)\n" : " (32-bit executable)\n"));
  EXPECT_NE(std::string::npos, err.find("\nSystem version: "));
  EXPECT_TRUE(contains_shape(err, "\naaa aaa _9 99:99:99 9999\n\n")) << err;
  // One line per frame, each with its address.
  EXPECT_TRUE(has_two_frame_lines(err)) << err;
  EXPECT_EQ(err.size() - std::strlen("\nExiting...\n"), err.rfind("\nExiting...\n"));

  // Other signals: their own line; the exit code can be changed.
  ScopedTempDir dir2;
  EXPECT_EQ(50, run_in_child(dir2, [] {
              if (kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS) != 0) return 1;
              set_signal_exit_code(50);
              kavri_catch_signal(SIGUSR1);
              return 2;
            }));
  EXPECT_EQ(0u, read_file(dir2.file("stderr.txt")).find("unknown signal 10\n"));
}
