// The archive writer on several threads: whatever the thread count, the
// archive, the messages and the result are those of one thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support/test_util.h"
#include "zip/worker_pool.h"
#include "zip/write/zip_reference_test_util.h"

namespace {

using kavri_test::RunResult;
using kavri_test::ScopedTempDir;

std::string mixed_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  const unsigned kind = seed % 3;
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = kind == 0   ? static_cast<char>(rng())
           : kind == 1 ? static_cast<char>("abc de\n"[rng() % 7])
                       : static_cast<char>(i / 97);
  }
  return s;
}

RunResult kzip(const ScopedTempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kavri_test::bin_path("kavri-zip")};
  argv.insert(argv.end(), args.begin(), args.end());
  return kavri_test::run_program(argv, dir.path());
}

struct ZipRun {
  std::string archive;
  RunResult result;
};

// Runs kavri-zip "-j9" on 'listed' with 1, 8 and 3 threads.
std::vector<ZipRun> runs_of(const ScopedTempDir& dir, const std::string& stem,
                            const std::vector<std::string>& listed) {
  std::vector<ZipRun> runs;
  for (const char* threads : {"1", "8", "3"}) {
    // Reading a file may move its access time, which the entry records:
    // every run starts from the same times.
    std::vector<std::string> touch = {"/usr/bin/touch", "-d", "@1600000000"};
    for (const std::string& n : listed) {
      if (n[0] != '/' && n != "missing") touch.push_back(n);
    }
    EXPECT_EQ(0, kavri_test::run_program(touch, dir.path()).status);
    const std::string archive = stem + threads + ".zip";
    std::vector<std::string> args = {"-j9", "-T", threads, archive};
    args.insert(args.end(), listed.begin(), listed.end());
    runs.push_back({archive, kzip(dir, args)});
  }
  return runs;
}

void expect_same_outcome(const std::vector<ZipRun>& runs) {
  for (const ZipRun& r : runs) {
    SCOPED_TRACE(r.archive);
    EXPECT_EQ(runs[0].result.status, r.result.status);
    EXPECT_EQ(runs[0].result.out, r.result.out);
    EXPECT_EQ(runs[0].result.err, r.result.err);
  }
}

}  // namespace

// A corpus with every kind of entry among many small ones: empty,
// compressible, incompressible (stored whole), one beyond the size the
// workers buffer, a missing file, a directory, then (in a second corpus,
// whose times change from run to run) an unreadable file and one whose read
// fails. Not quiet, so the warnings show their order too.
TEST(ZipThreads, ArchiveAndMessagesDoNotDependOnTheThreadCount) {
  ScopedTempDir dir;
  std::vector<std::string> listed;
  for (unsigned i = 0; i < 120; ++i) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(kavri_test::write_file(dir.file(name), mixed_bytes((i * 977) % 40000, i)));
    listed.push_back(name);
  }
  ASSERT_TRUE(kavri_test::write_file(dir.file("empty"), ""));
  ASSERT_TRUE(kavri_test::write_file(dir.file("big"), std::string((17u << 20) + 5, 'z')));
  ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
  listed.insert(listed.begin() + 10, "empty");
  listed.insert(listed.begin() + 20, "missing");
  listed.insert(listed.begin() + 50, "big");
  listed.insert(listed.begin() + 60, "sub");

  const std::vector<ZipRun> runs = runs_of(dir, "t", listed);
  expect_same_outcome(runs);
  EXPECT_EQ(0, runs[0].result.status) << runs[0].result.out << runs[0].result.err;
  const std::string first = kavri_test::read_file(dir.file(runs[0].archive));
  ASSERT_FALSE(first.empty());
  for (const ZipRun& r : runs) {
    EXPECT_TRUE(first == kavri_test::read_file(dir.file(r.archive))) << r.archive;
  }
  std::vector<kavri_test::Member> members;
  for (const std::string& n : listed) {
    if (n != "missing" && n != "sub") members.push_back({n, dir.file(n)});
  }
  EXPECT_EQ("", kavri_test::python_check(dir.file(runs[1].archive), members));
  if (::access("/usr/bin/7z", X_OK) == 0) {
    RunResult t = kavri_test::run_program({"/usr/bin/7z", "t", "-bd", runs[1].archive}, dir.path());
    EXPECT_EQ(0, t.status) << t.out << t.err;
    EXPECT_NE(std::string::npos, t.out.find("Everything is Ok")) << t.out;
  }

  // Failures among the entries: the same warnings at the same places.
  ASSERT_TRUE(kavri_test::write_file(dir.file("secret"), "no read permission"));
  ASSERT_EQ(0, ::chmod(dir.file("secret").c_str(), 0200));
  std::vector<std::string> failing(listed.begin(), listed.begin() + 40);
  failing.erase(failing.begin() + 20);  // "missing": a warning only when noisy
  failing.insert(failing.begin() + 5, "/proc/self/mem");
  failing.insert(failing.begin() + 15, "secret");
  failing.insert(failing.begin() + 25, "/proc/self/mem");
  const std::vector<ZipRun> bad = runs_of(dir, "bad", failing);
  expect_same_outcome(bad);
  EXPECT_EQ(18, bad[0].result.status);
  EXPECT_NE(std::string::npos, bad[0].result.out.find("could not read input file: mem\n"))
      << bad[0].result.out;
}

TEST(ZipThreads, ThreadCounts) {
  EXPECT_EQ(0, zip_parse_thread_count(""));
  EXPECT_EQ(0, zip_parse_thread_count("0"));
  EXPECT_EQ(0, zip_parse_thread_count("4x"));
  EXPECT_EQ(0, zip_parse_thread_count("-3"));
  EXPECT_EQ(12, zip_parse_thread_count("12"));
  EXPECT_EQ(5u, zip_thread_count(5, 100));
  EXPECT_EQ(3u, zip_thread_count(8, 3));  // never more than the entries
  EXPECT_EQ(1u, zip_thread_count(8, 0));
  EXPECT_EQ(256u, zip_thread_count(100000, 100000));
  ::setenv("KAVRI_ZIP_THREADS", "6", 1);
  EXPECT_EQ(6u, zip_thread_count(0, 100));
  EXPECT_EQ(2u, zip_thread_count(2, 100));  // the option comes first
  ::setenv("KAVRI_ZIP_THREADS", "none", 1);
  EXPECT_LE(1u, zip_thread_count(0, 100));
  // A limit bounds every source of the count; below it they still choose.
  const unsigned processors = zip_thread_count(0, 100);
  zip_limit_threads(2);
  EXPECT_EQ(std::min(2u, processors), zip_thread_count(0, 100));
  EXPECT_EQ(2u, zip_thread_count(5, 100));
  EXPECT_EQ(1u, zip_thread_count(1, 100));
  ::setenv("KAVRI_ZIP_THREADS", "6", 1);
  EXPECT_EQ(2u, zip_thread_count(0, 100));
  ::setenv("KAVRI_ZIP_THREADS", "1", 1);
  EXPECT_EQ(1u, zip_thread_count(0, 100));
  zip_limit_threads(0);
  EXPECT_EQ(1u, zip_thread_count(0, 100));
  ::unsetenv("KAVRI_ZIP_THREADS");

  ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("a"), "a"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-j9q", "-T0", "out.zip", "a"}, {"-j9q", "out.zip", "a", "-T"}}) {
    RunResult r = kzip(dir, args);
    EXPECT_EQ(16, r.status);
    EXPECT_EQ(
        "\nzip error: Invalid command arguments (invalid thread count for -T)\n"
        "Try 'kavri-zip --help'\n",
        r.err);
  }
}
