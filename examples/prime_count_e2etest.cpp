// The sample worker: its count, its progress files, and resuming from a
// checkpoint.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "test_support/test_util.h"

namespace {

using kavri_test::read_file;
using kavri_test::run_program;
using kavri_test::RunResult;
using kavri_test::ScopedTempDir;

// Runs the prime-count program in a scratch directory and checks its exit status, its messages and
// the files it leaves. The counting tests share one helper that fixes the file names and the
// label, so a ckpt.txt put in the directory beforehand is the checkpoint that run reads. The
// argument and help tests start the program directly.
RunResult count(const ScopedTempDir& dir, const std::string& from, const std::string& to) {
  return run_program(
      {kavri_test::bin_path("prime-count"), "--from", from, "--to", to, "--output", "out.txt",
       "--checkpoint", "ckpt.txt", "--fraction-done", "fd.txt", "--label", "a b"},
      dir.path());
}

TEST(PrimeCount, CountsAndRecordsProgress) {
  ScopedTempDir dir;
  const RunResult r = count(dir, "0", "1000000");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("a b: 78498 primes in [0, 1000000)\n", read_file(dir.file("out.txt")));
  // The third number is where counting would go on; here it equals the end of the range, so
  // nothing is left to do.
  EXPECT_EQ("0 1000000 1000000 78498\n", read_file(dir.file("ckpt.txt")));
  EXPECT_EQ("1.0000\n", read_file(dir.file("fd.txt")));
  // Ranges that do not start at a block boundary, and tiny ones.
  for (const auto& [from, to, want] :
       {std::tuple{"999983", "1000004", "a b: 2 primes in [999983, 1000004)\n"},
        std::tuple{"0", "3", "a b: 1 primes in [0, 3)\n"},
        std::tuple{"7", "7", "a b: 0 primes in [7, 7)\n"}}) {
    // A new directory for each range, so out.txt can't be left over from another. 999983 and
    // 1000003 are both prime, so a count of 2 shows that the lower bound is included.
    ScopedTempDir d;
    ASSERT_EQ(0, count(d, from, to).status);
    EXPECT_EQ(want, read_file(d.file("out.txt")));
  }
}

TEST(PrimeCount, ResumesFromItsCheckpoint) {
  ScopedTempDir dir;
  // Halfway through: 41538 primes below 500000.
  ASSERT_TRUE(kavri_test::write_file(dir.file("ckpt.txt"), "0 1000000 500000 41538\n"));
  RunResult r = count(dir, "0", "1000000");
  ASSERT_EQ(0, r.status);
  // The total alone would not prove a resume, since a run from 0 also ends at 78498; this message
  // does.
  EXPECT_NE(std::string::npos, r.out.find("resuming at 500000 with 41538 primes counted")) << r.out;
  EXPECT_EQ("a b: 78498 primes in [0, 1000000)\n", read_file(dir.file("out.txt")));

  // A checkpoint of another range, or a damaged one, is not used.
  for (const char* other : {"0 2000000 500000 41538\n", "0 1000000\n", "0 1000000 2000000 1\n"}) {
    SCOPED_TRACE(other);
    // Replaces the finished checkpoint of the run before, which matches the range and would be
    // resumed. The three texts have another upper bound, two fields instead of four, and a
    // position beyond the end.
    ASSERT_TRUE(kavri_test::write_file(dir.file("ckpt.txt"), other));
    r = count(dir, "0", "1000000");
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(std::string::npos, r.out.find("resuming")) << r.out;
    EXPECT_EQ("a b: 78498 primes in [0, 1000000)\n", read_file(dir.file("out.txt")));
  }
}

TEST(PrimeCount, BadArguments) {
  ScopedTempDir dir;
  const std::string bin = kavri_test::bin_path("prime-count");
  for (const auto& args :
       {std::vector<std::string>{bin}, std::vector<std::string>{bin, "--from", "1", "--to", "5"},
        std::vector<std::string>{bin, "--from", "x", "--to", "5", "--output", "o"},
        std::vector<std::string>{bin, "--from", "9", "--to", "5", "--output", "o"},
        std::vector<std::string>{bin, "--from", "1", "--to", "5", "--output"},
        std::vector<std::string>{bin, "--bogus", "1"}}) {
    const RunResult r = run_program(args, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("usage: prime-count")) << r.err;
  }
  // These arguments are valid, so the run gets as far as writing its output; the missing directory
  // then gives 2, not 1.
  const RunResult r =
      run_program({bin, "--from", "1", "--to", "5", "--output", "no/such/dir/o"}, dir.path());
  EXPECT_EQ(2, r.status);
}

TEST(PrimeCount, HelpAndVersion) {
  ScopedTempDir dir;
  const std::string bin = kavri_test::bin_path("prime-count");
  RunResult r = run_program({bin, "--help"}, dir.path());
  EXPECT_EQ(0, r.status);
  // Position 0 means the output begins with this text.
  EXPECT_EQ(0u, r.out.find("usage: prime-count")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("exit status")) << r.out;
  r = run_program({bin, "--version"}, dir.path());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.find("prime-count (KAVRI) ")) << r.out;
  // Neither option may leave a file behind.
  EXPECT_TRUE(kavri_test::names_in(dir.path()).empty());
}

}  // namespace
