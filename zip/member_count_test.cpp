// The member count of archives written by an independent writer, with and
// without a comment after the end record, and of files that are no archive.
#include "zip/member_count.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/test_util.h"

namespace {

using kavri_test::ScopedTempDir;

TEST(MemberCount, AnnouncedByTheEndRecord) {
  if (kavri_test::python3().empty()) GTEST_SKIP() << "no python3";
  ScopedTempDir dir;
  const kavri_test::RunResult r =
      kavri_test::run_program({kavri_test::python3(), "-c",
                               "import zipfile\n"
                               "with zipfile.ZipFile('three.zip', 'w') as z:\n"
                               "    for n in ('a', 'b/c', 'd'): z.writestr(n, n * 100)\n"
                               "with zipfile.ZipFile('comment.zip', 'w') as z:\n"
                               "    z.writestr('x', 'PK\\x05\\x06 inside a member')\n"
                               "    z.comment = b'PK' + b'c' * 60000\n"
                               "open('empty.zip', 'wb').close()\n"
                               "zipfile.ZipFile('none.zip', 'w').close()\n"},
                              dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_TRUE(kavri_test::write_file(dir.file("text.zip"), "not an archive at all"));
  EXPECT_EQ(3, zip_member_count(dir.file("three.zip")));
  EXPECT_EQ(1, zip_member_count(dir.file("comment.zip")));
  EXPECT_EQ(0, zip_member_count(dir.file("none.zip")));
  EXPECT_EQ(-1, zip_member_count(dir.file("text.zip")));
  EXPECT_EQ(-1, zip_member_count(dir.file("empty.zip")));
  EXPECT_EQ(-1, zip_member_count(dir.file("missing.zip")));
}

}  // namespace
