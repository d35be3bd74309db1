// A read of the archive that fails ends the extraction there: the process
// ends with "error:  zipfile read error" and status 3, and nothing is
// printed or made after the failure, whether a member's header or its data
// could not be read, on one thread or on several. The failure is a real
// one: in a child process of the test, a system-call filter makes the
// kernel refuse the archive reads at the offsets of the second member (and,
// in some cases, the mapping of the archive, so that the data is read too).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/sample_data.h"
#include "test_support/test_util.h"
#include "zip/extract/unzip.h"
#include "zip/extract/unzip_test_util.h"
#include "zip/kavri_zip.h"

namespace {

using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::ScopedTempDir;

constexpr std::uint32_t ARG_LOW = 0;  // the low half of an argument comes first
constexpr std::uint32_t ARG_HIGH = 4;

constexpr std::uint32_t arg_at(int n, std::uint32_t half) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args)) + 8u * n + half;
}

// Makes the kernel refuse, for this process and the threads it starts
// later, every pread of an offset in [from, to) with EIO and, when
// 'refuse_mapping', every mapping of a file with ENODEV. False when the
// system does not filter system calls.
bool refuse_reads(std::uint32_t from, std::uint32_t to, bool refuse_mapping) {
  const std::uint32_t mapping = refuse_mapping ? SECCOMP_RET_ERRNO | ENODEV : SECCOMP_RET_ALLOW;
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 0, 6),  // else to the mapping
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_at(3, ARG_HIGH)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 8),  // an offset past 4 GiB: allowed
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_at(3, ARG_LOW)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, from, 0, 6),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, to, 5, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_at(4, ARG_LOW)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xFFFFFFFFu, 1, 0),  // no file: allowed
      BPF_STMT(BPF_RET | BPF_K, mapping),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool system_filters_calls() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(refuse_reads(0, 0, false) ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Extracts an archive of three members of 'size' incompressible bytes
// whose second member cannot be read, in each of the cases below; with
// 'in_first', the reads fail from within the first member's data on.
void expect_read_error_ends_run(std::size_t size, bool in_first) {
  ScopedTempDir dir;
  // Three members of incompressible data, each longer than the tail that
  // the end record is searched in, so that only the reads of the second
  // member's blocks fail.
  const std::vector<std::string> names = {"a", "b", "c"};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::vector<unsigned char> bytes = kavri_sample::random_bytes(size, 7 + i);
    ASSERT_TRUE(
        kavri_test::write_file(dir.file(names[i]), std::string(bytes.begin(), bytes.end())));
    files.push_back(dir.file(names[i]));
  }
  const std::string archive = dir.file("three.zip");
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, archive, &files));
  const std::string zip = read_file(archive);
  const std::uint32_t second = kavri_test::get32(zip, kavri_test::central_at(zip, 1) + 42);
  const std::uint32_t third = kavri_test::get32(zip, kavri_test::central_at(zip, 2) + 42);
  constexpr std::uint32_t BLOCK = 8192;
  std::uint32_t from = second / BLOCK * BLOCK;  // the block holding its header
  if (in_first) {
    const unsigned name_len = static_cast<unsigned char>(zip[26]) |
                              static_cast<unsigned>(static_cast<unsigned char>(zip[27])) << 8;
    const unsigned extra_len = static_cast<unsigned char>(zip[28]) |
                               static_cast<unsigned>(static_cast<unsigned char>(zip[29])) << 8;
    from = 30 + name_len + extra_len + static_cast<std::uint32_t>(size / 2);
  }
  const std::uint32_t to = third / BLOCK * BLOCK;

  struct Case {
    const char* threads;
    bool refuse_mapping;  // the data is read, not mapped: the first member's end fails too
  };
  const Case cases[] = {{"1", false}, {"1", true}, {"4", false}, {"4", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("threads ") + c.threads + (c.refuse_mapping ? ", read" : ", mapped"));
    const std::string out =
        dir.file(std::string("out") + c.threads + (c.refuse_mapping ? "r" : "m"));
    EXPECT_EXIT(
        {
          if (!refuse_reads(from, to, c.refuse_mapping)) std::_Exit(120);
          std::_Exit(100 + unzip_command({"unzip", "-oq", "-T", c.threads, archive, "-d", out}));
        },
        testing::ExitedWithCode(3), testing::Eq("error:  zipfile read error\n"));
    EXPECT_TRUE(file_exists(out + "/a"));
    if (in_first) {
      EXPECT_FALSE(read_file(dir.file("a")) == read_file(out + "/a"));  // cut
    } else if (!c.refuse_mapping) {
      EXPECT_TRUE(read_file(dir.file("a")) == read_file(out + "/a"));  // whole
    }
    EXPECT_FALSE(file_exists(out + "/b"));
    EXPECT_FALSE(file_exists(out + "/c"));
  }
}

TEST(UnzipReadError, EndsTheProcessWithNothingAfterIt) {
  if (!system_filters_calls()) GTEST_SKIP() << "no system-call filters here";
  // Members of 100,000 bytes, whose data is taken from the mapping of the
  // archive, and of 1.1 MB, which are read in pieces of their own (and
  // fail in the middle of the first).
  for (const std::size_t size : {std::size_t{100000}, std::size_t{1100000}}) {
    SCOPED_TRACE("members of " + std::to_string(size) + " bytes");
    expect_read_error_ends_run(size, false);
    if (size > 1000000) expect_read_error_ends_run(size, true);
  }
}

}  // namespace
