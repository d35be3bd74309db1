// lib/file_open_test.cpp - opening files and resolving logical names.
#include "lib/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "lib/error_numbers.h"
#include "test_support/test_util.h"

namespace {

using kavri_test::ScopedTempDir;
using kavri_test::write_file;

TEST(FileOpen, OpensCloseOnExec) {
  ScopedTempDir dir;
  std::string path = dir.file("f.txt");
  EXPECT_EQ(nullptr, kavri_fopen(path.c_str(), "r"));  // missing: at once
  FILE* w = kavri_fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, w);
  EXPECT_NE(0, fcntl(fileno(w), F_GETFD) & FD_CLOEXEC);
  fputs("data", w);
  fclose(w);
  FILE* r = kavri_fopen(path.c_str(), "r");
  ASSERT_NE(nullptr, r);
  EXPECT_NE(0, fcntl(fileno(r), F_GETFD) & FD_CLOEXEC);
  fclose(r);
  EXPECT_EQ(nullptr, kavri_fopen(dir.file("no/such/dir").c_str(), "w"));
}

// The runtime's timer thread opens files while the main thread forks tasks:
// a stream must be close-on-exec from the moment it exists, or a fork in
// between hands an inheritable descriptor to the task.
TEST(FileOpen, NoInheritableDescriptorWhileAnotherThreadForks) {
  ScopedTempDir dir;
  std::string path = dir.file("f.txt");
  ASSERT_TRUE(write_file(path, "x"));
  struct stat target;
  ASSERT_EQ(0, stat(path.c_str(), &target));
  // Two threads opening for appending (no status check first), so that a
  // stream is often young when the fork comes.
  std::atomic<bool> stop{false};
  auto open_close = [&] {
    while (!stop) {
      if (FILE* f = kavri_fopen(path.c_str(), "a")) fclose(f);
    }
  };
  std::thread opener1(open_close);
  std::thread opener2(open_close);
  // A few thousand forks show the fault; a build whose forks are slow
  // (sanitizers) stops after two seconds.
  int leaks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int i = 0; i < 3000 && leaks == 0 && std::chrono::steady_clock::now() < deadline; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      // The child checks its copy of every descriptor for the file.
      for (int fd = 3; fd < 256; fd++) {
        struct stat sb;
        if (fstat(fd, &sb) == 0 && sb.st_ino == target.st_ino && sb.st_dev == target.st_dev &&
            !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) {
          _exit(1);
        }
      }
      _exit(0);
    }
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) leaks++;
  }
  stop = true;
  opener1.join();
  opener2.join();
  EXPECT_EQ(0, leaks);
}

TEST(FileOpen, ResolveFilename) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    const char* content;  // null: no file of that name
    const char* want;     // "" means the logical name itself
  };
  const Case cases[] = {
      {"missing", nullptr, ""},
      {"plain", "just data\n", ""},
      {"link", "<soft_link>/proj/app_1.0</soft_link>\n", "/proj/app_1.0"},
      {"blanks", "<soft_link>  /proj/x y \t</soft_link>", "/proj/x y"},
      {"entities", "<soft_link>/p/a&amp;b</soft_link>", "/p/a&b"},
      {"second_line", "\n<soft_link>/p/q</soft_link>\n", ""},
      {"no_close", "<soft_link>/p/q\n", ""},
      {"prefix", "junk <soft_link>/p/r</soft_link>", "/p/r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string logical = dir.file(c.name);
    if (c.content) {
      ASSERT_TRUE(write_file(logical, c.content));
    }
    std::string want = *c.want ? c.want : logical;
    char buf[1024];
    EXPECT_EQ(0, kavri_resolve_filename(logical.c_str(), buf, sizeof buf));
    EXPECT_EQ(want, buf);
    std::string s = "old";
    EXPECT_EQ(0, kavri_resolve_filename_s(logical.c_str(), s));
    EXPECT_EQ(want, s);
  }
}

TEST(FileOpen, ResolveSymlinkFifoAndLimits) {
  ScopedTempDir dir;
  std::string target = dir.file("target");
  ASSERT_TRUE(write_file(target, "<soft_link>/elsewhere</soft_link>"));
  std::string link = dir.file("sym");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  char buf[1024];
  EXPECT_EQ(0, kavri_resolve_filename(link.c_str(), buf, sizeof buf));
  EXPECT_EQ(link, buf);  // the link itself does the resolving

  std::string fifo = dir.file("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(0, kavri_resolve_filename(fifo.c_str(), buf, sizeof buf));  // no hang
  EXPECT_EQ(fifo, buf);

  // Results are cut to len - 1 bytes.
  char small[6];
  EXPECT_EQ(0, kavri_resolve_filename(target.c_str(), small, sizeof small));
  EXPECT_STREQ("/else", small);
  EXPECT_EQ(0, kavri_resolve_filename("abcdefgh", small, sizeof small));
  EXPECT_STREQ("abcde", small);

  // The string form copies a long logical name whole.
  std::string long_name(1500, 'n');
  std::string s;
  EXPECT_EQ(0, kavri_resolve_filename_s(long_name.c_str(), s));
  EXPECT_EQ(long_name, s);

  EXPECT_EQ(ERR_NULL, kavri_resolve_filename(nullptr, buf, sizeof buf));
  EXPECT_EQ(ERR_NULL, kavri_resolve_filename_s(nullptr, s));
  EXPECT_EQ(ERR_NULL, kavri_resolve_filename("x", buf, 0));
}

}  // namespace
