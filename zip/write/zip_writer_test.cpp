// The archive writer called in this process with a request: its results
// and fatal statuses, each with the message it prints and without a file
// left behind, and the archives read back with Python's zipfile.
#include "zip/write/zip_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support/sample_data.h"
#include "test_support/test_util.h"
#include "zip/write/zip_reference_test_util.h"
#include "zip/write/zip_test_hooks.h"

namespace {

using kavri_test::names_in;
using kavri_test::ScopedTempDir;

std::string bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// The request of the system's own use ("-j9q").
ZIP_REQUEST packing(const std::string& archive, const std::vector<std::string>& files) {
  ZIP_REQUEST r;
  r.archive = archive;
  r.files = files;
  r.level = 9;
  r.keep_paths = false;
  r.quiet = true;
  return r;
}

struct Outcome {
  int status;
  std::string out;  // standard output, where the fatal messages go
  std::string err;
};

Outcome write_archive(const ZIP_REQUEST& request) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = zip_write(request);
  std::fflush(stdout);
  std::fflush(stderr);
  Outcome o{status, testing::internal::GetCapturedStdout(), ""};
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

}  // namespace

// The writer keeps no state from one call to the next.
TEST(ZipWriter, TwoCallsInOneProcess) {
  ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("a"), bytes(kavri_sample::english_text(70000, 1))));
  ASSERT_TRUE(kavri_test::write_file(dir.file("b"), bytes(kavri_sample::random_bytes(100, 2))));
  const Outcome one = write_archive(packing(dir.file("one.zip"), {dir.file("a"), dir.file("b")}));
  const Outcome two = write_archive(packing(dir.file("two.zip"), {dir.file("b")}));
  EXPECT_EQ(0, one.status);
  EXPECT_EQ(0, two.status);
  EXPECT_EQ("", one.out + one.err + two.out + two.err);
  EXPECT_EQ("", kavri_test::python_check(dir.file("one.zip"),
                                         kavri_test::members_of(dir.path(), {"a", "b"})));
  EXPECT_EQ(
      "", kavri_test::python_check(dir.file("two.zip"), kavri_test::members_of(dir.path(), {"b"})));
}

// Entries and archives beyond the 32-bit fields: the run ends with code 6
// before a field could overflow, and nothing is left behind. The limits are
// lowered to reach this with a small file.
TEST(ZipWriter, SizeLimitsEndTheRun) {
  ScopedTempDir dir;
  // Random bytes are stored whole: 30 + 4 + 28 header bytes, 4000 data
  // bytes, a 46 + 4 + 24 byte central header and the 22-byte end record.
  ASSERT_TRUE(kavri_test::write_file(dir.file("data"), bytes(kavri_sample::random_bytes(4000, 8))));
  const std::uint64_t total = 62 + 4000 + 74 + 22;
  const std::string overflow =
      "\nzip error: Entry too big to split, read, or write (overflow in byte count)\n";
  struct Case {
    const char* what;
    std::string file;
    std::uint64_t entry_limit, archive_limit;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"entry over the limit", dir.file("data"), 3999, 0, 6, overflow},
      // A file that outgrows the limit while it is read (its status says 0).
      {"entry grows over the limit", "/proc/self/status", 100, 0, 6, overflow},
      {"archive over the limit", dir.file("data"), 0, total - 1, 6,
       "\nzip error: Entry too big to split, read, or write (seek wrap - zip file too big to "
       "write)\n"},
      {"archive at the limit", dir.file("data"), 4000, total, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zip_set_limits_for_test(c.entry_limit, c.archive_limit);
    const Outcome o = write_archive(packing(dir.file("out.zip"), {c.file}));
    zip_set_limits_for_test(0, 0);
    EXPECT_EQ(c.status, o.status);
    EXPECT_EQ(c.out, o.out);
    EXPECT_EQ("", o.err);
    if (c.status != 0) {
      EXPECT_EQ((std::vector<std::string>{"data"}), names_in(dir.path()));
    }
  }
  EXPECT_EQ("", kavri_test::python_check(dir.file("out.zip"),
                                         kavri_test::members_of(dir.path(), {"data"})));
  EXPECT_EQ(total, kavri_test::read_file(dir.file("out.zip")).size());
}

// The end record counts at most 65535 entries: a longer list is refused
// before anything is written.
TEST(ZipWriter, TooManyEntries) {
  ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("data"), "same contents"));
  std::vector<std::string> files;
  for (int i = 0; i < 65536; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "l%05d", i);
    ASSERT_EQ(0, ::symlink("data", dir.file(name).c_str()));
    files.push_back(dir.file(name));
  }
  const Outcome o = write_archive(packing(dir.file("out.zip"), files));
  EXPECT_EQ(6, o.status);
  EXPECT_EQ("\nzip error: Entry too big to split, read, or write (too many entries for zip file)\n",
            o.out);
  EXPECT_FALSE(kavri_test::file_exists(dir.file("out.zip")));
  EXPECT_EQ(65537u, names_in(dir.path()).size());  // the links and the data only
}

// Output that the file system refuses (here: beyond a file size limit)
// ends the run, and the temporary file is deleted. A failure after the last
// entry, inside the stream's buffer, surfaces when the archive is closed.
TEST(ZipWriter, WriteErrorsEndTheRun) {
  ScopedTempDir dir;
  ASSERT_TRUE(
      kavri_test::write_file(dir.file("big"), bytes(kavri_sample::random_bytes(100000, 3))));
  // Stored whole: 30 + 5 + 28 header bytes and 3000 data bytes.
  ASSERT_TRUE(
      kavri_test::write_file(dir.file("small"), bytes(kavri_sample::random_bytes(3000, 4))));
  const std::string write_error =
      "zip I/O error: File too large\nzip error: Output file write failure (write error on zip "
      "file)\n";
  struct Case {
    const char* file;
    rlim_t limit;
    int status;
  };
  const Case cases[] = {{"big", 1000, 14}, {"small", 1000, 14}, {"small", 3100, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.limit));
    // The limit holds for this process's writes only while the writer runs:
    // the captured output stays far below it.
    struct rlimit old;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    const struct rlimit lim = {c.limit, old.rlim_max};
    void (*old_xfsz)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &lim));
    const Outcome o = write_archive(packing(dir.file("out.zip"), {dir.file(c.file)}));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_xfsz);
    EXPECT_EQ(c.status, o.status);
    if (c.status == 14) {
      EXPECT_EQ(write_error, o.out);
    } else {
      // The temporary file's name: "zi" and six characters, beside the archive.
      const std::string want =
          "zip I/O error: File too large\nzip error: Temporary file failure (" + dir.path() + "/zi";
      EXPECT_EQ(want, o.out.substr(0, want.size()));
      EXPECT_EQ(want.size() + 6 + 2, o.out.size()) << o.out;
      EXPECT_EQ(")\n", o.out.substr(o.out.size() - 2));
    }
    EXPECT_EQ((std::vector<std::string>{"big", "small"}), names_in(dir.path()));
  }
}
