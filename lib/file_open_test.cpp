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

namespace {

// Input files are read only when regular: a FIFO (no writer: an ordinary
// open would wait for ever), a directory and a file over the size limit are
// refused at once, each with its own code.
TEST(FileOpen, OpenRegularRefusesAnythingElse) {
  ScopedTempDir dir;
  ASSERT_TRUE(write_file(dir.file("plain"), "12345"));
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0644));
  ASSERT_EQ(0, ::mkdir(dir.file("dir").c_str(), 0755));
  ASSERT_EQ(0, ::symlink(dir.file("fifo").c_str(), dir.file("link_to_fifo").c_str()));
  ASSERT_EQ(0, ::symlink(dir.file("plain").c_str(), dir.file("link_to_plain").c_str()));
  struct Case {
    const char* name;
    std::size_t max_len;
    int rc;
  };
  const Case cases[] = {
      {"plain", 0, 0},
      {"plain", 5, 0},
      {"plain", 4, ERR_FILE_TOO_BIG},
      {"link_to_plain", 5, 0},
      {"fifo", 0, ERR_INVALID_PARAM},
      {"link_to_fifo", 0, ERR_INVALID_PARAM},
      {"dir", 0, ERR_INVALID_PARAM},
      {"missing", 0, ERR_FOPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.max_len));
    FILE* f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(c.rc, kavri_fopen_regular(dir.file(c.name).c_str(), c.max_len, f));
    EXPECT_EQ(c.rc == 0, f != nullptr);
    if (f != nullptr) {
      char buf[8] = {};
      EXPECT_EQ(5u, std::fread(buf, 1, sizeof buf, f));
      EXPECT_EQ(FD_CLOEXEC, ::fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
      std::fclose(f);
    }
  }
}

// The caller's own files are never written through a symbolic link found
// in their place: the link is replaced by a new file, its target stays.
TEST(FileOpen, OwnFilesReplaceLinks) {
  ScopedTempDir dir;
  ASSERT_TRUE(write_file(dir.file("target"), "untouched"));
  for (const char* how : {"open_own_file", "fopen_new_file"}) {
    SCOPED_TRACE(how);
    const std::string own = dir.file("own");
    ::unlink(own.c_str());
    ASSERT_EQ(0, ::symlink(dir.file("target").c_str(), own.c_str()));
    if (std::string(how) == "open_own_file") {
      const int fd = open_own_file(own.c_str(), O_WRONLY | O_APPEND);
      ASSERT_LE(0, fd);
      ASSERT_EQ(3, ::write(fd, "new", 3));
      ::close(fd);
    } else {
      FILE* f = fopen_new_file(own.c_str());
      ASSERT_NE(nullptr, f);
      std::fputs("new", f);
      std::fclose(f);
    }
    struct stat st;
    ASSERT_EQ(0, ::lstat(own.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("new", kavri_test::read_file(own));
    EXPECT_EQ("untouched", kavri_test::read_file(dir.file("target")));
  }
  // A FIFO in the file's place (an open for writing would wait for a
  // reader) is replaced too.
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo_own").c_str(), 0644));
  const int fifo_fd = open_own_file(dir.file("fifo_own").c_str(), O_WRONLY | O_APPEND);
  ASSERT_LE(0, fifo_fd);
  ::close(fifo_fd);
  EXPECT_TRUE(kavri_test::file_exists(dir.file("fifo_own")));
  struct stat fifo_st;
  ASSERT_EQ(0, ::lstat(dir.file("fifo_own").c_str(), &fifo_st));
  EXPECT_TRUE(S_ISREG(fifo_st.st_mode));
  // A regular file of our own is appended to, not replaced.
  const int fd = open_own_file(dir.file("own").c_str(), O_WRONLY | O_APPEND);
  ASSERT_LE(0, fd);
  ASSERT_EQ(1, ::write(fd, "!", 1));
  ::close(fd);
  EXPECT_EQ("new!", kavri_test::read_file(dir.file("own")));
}

}  // namespace
