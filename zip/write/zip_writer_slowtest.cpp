// The archive writer on large inputs: a 100 MB file read back by the
// independent readers, and the real 4 GiB entry limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "test_support/test_util.h"
#include "zip/write/zip_reference_test_util.h"

namespace {

using kavri_test::RunResult;
using kavri_test::ScopedTempDir;

}  // namespace

// Text with repeats, random stretches and zero runs in turn, so that the
// entry has stored, fixed and dynamic blocks across many window slides.
TEST(ZipWriterSlow, HundredMegabyteFile) {
  ScopedTempDir dir;
  std::mt19937 rng(11);
  std::string data;
  data.reserve(100u << 20);
  std::string phrase = "volunteer computing result file, line ";
  while (data.size() < (100u << 20)) {
    switch (rng() % 3) {
      case 0:
        for (int i = 0; i < 2000; ++i) data += phrase + std::to_string(rng() % 100000) + "\n";
        break;
      case 1:
        for (int i = 0; i < 50000; ++i) data += static_cast<char>(rng());
        break;
      default:
        data.append(rng() % 100000, '\0');
    }
  }
  data.resize(100u << 20);
  ASSERT_TRUE(kavri_test::write_file(dir.file("big.dat"), data));
  RunResult r = kavri_test::run_program(
      {kavri_test::bin_path("kavri-zip"), "-j9q", "out.zip", "big.dat"}, dir.path());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const auto members = kavri_test::members_of(dir.path(), {"big.dat"});
  EXPECT_EQ("", kavri_test::python_check(dir.file("out.zip"), members));
  EXPECT_EQ("", kavri_test::bsdtar_check(dir.file("out.zip"), members));
}

// A file of 2^32 bytes (holes only) does not fit the 32-bit size fields:
// code 6 once the count passes 2^32 - 1, and nothing is left behind.
TEST(ZipWriterSlow, FourGibibyteFileOverflowsTheByteCount) {
  ScopedTempDir dir;
  const int fd = ::open(dir.file("huge").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::ftruncate(fd, off_t{1} << 32));
  ::close(fd);
  RunResult r = kavri_test::run_program(
      {kavri_test::bin_path("kavri-zip"), "-j9q", "out.zip", "huge"}, dir.path());
  EXPECT_EQ(6, r.status);
  EXPECT_EQ("\nzip error: Entry too big to split, read, or write (overflow in byte count)\n",
            r.out);
  EXPECT_FALSE(kavri_test::file_exists(dir.file("out.zip")));
}
