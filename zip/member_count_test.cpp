// The member count and names of archives written by an independent writer,
// with and without a comment after the end record or bytes before the
// archive, and of files that are no archive.
#include "zip/member_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/test_util.h"

namespace {

using kavri_test::ScopedTempDir;

// Python's zipfile builds the sample archives in a temporary directory, and both readers then run
// over them. Counts are checked first, then names, and last a copy of three.zip with one damaged
// header. The script uses relative names, so it must run in the directory that dir.file() refers
// to. Without Python the test is skipped.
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
                               "open('prefixed.zip', 'wb').write(b'X' * 100 + "
                               "open('three.zip', 'rb').read())\n"
                               "open('empty.zip', 'wb').close()\n"
                               "zipfile.ZipFile('none.zip', 'w').close()\n"},
                              dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_TRUE(kavri_test::write_file(dir.file("text.zip"), "not an archive at all"));
  EXPECT_EQ(3, zip_member_count(dir.file("three.zip")));
  // The member's data contains the end record's signature, and the 60002-byte comment pushes the
  // real record far from the end of the file. Searching backwards must still meet the real one
  // first.
  EXPECT_EQ(1, zip_member_count(dir.file("comment.zip")));
  // An archive without members still has an end record, so it gives 0; the zero-byte empty.zip
  // below has none and gives -1.
  EXPECT_EQ(0, zip_member_count(dir.file("none.zip")));
  EXPECT_EQ(-1, zip_member_count(dir.file("text.zip")));
  EXPECT_EQ(-1, zip_member_count(dir.file("empty.zip")));
  EXPECT_EQ(-1, zip_member_count(dir.file("missing.zip")));

  struct Case {
    const char* archive;
    bool ok;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"three.zip", true, {"a", "b/c", "d"}},
      {"prefixed.zip", true, {"a", "b/c", "d"}},
      {"comment.zip", true, {"x"}},
      {"none.zip", true, {}},
      {"text.zip", false, {}},
      {"missing.zip", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // Fresh for each case, since zip_member_names appends to what is there.
    std::vector<std::string> names;
    EXPECT_EQ(c.ok, zip_member_names(dir.file(c.archive), names));
    EXPECT_EQ(c.names, names);
  }
  // A central directory whose second header is damaged gives the names
  // before it.
  std::string cut = kavri_test::read_file(dir.file("three.zip"));
  // The inner find stops at the first central header; starting one byte later makes the outer find
  // reach the second.
  const std::size_t second = cut.find("PK\x01\x02", cut.find("PK\x01\x02") + 1);
  ASSERT_NE(std::string::npos, second);
  cut[second] = 'Q';
  ASSERT_TRUE(kavri_test::write_file(dir.file("cut.zip"), cut));
  std::vector<std::string> names;
  EXPECT_FALSE(zip_member_names(dir.file("cut.zip"), names));
  EXPECT_EQ(std::vector<std::string>{"a"}, names);
}

}  // namespace
