// Directory file lists: which names match, how paths are formed, and the
// order they are sorted in.
#include "zip/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support/test_util.h"

namespace {

using kavri_test::ScopedTempDir;

TEST(FileList, NameMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything", true},
      {"*.*", "no_dot", true},
      {"", "x", true},
      {"out|.txt", "output.txt", true},
      {"out|.txt", "out.txt", true},
      {"out|.txt", ".txt.out", false},
      {"log", "a.log.old", true},
      {"log", "LOG", false},  // case-sensitive
      {"a*b", "aXb", false},  // no wildcards
      {"a*b", "xa*by", true},
      {"ab|b", "ab", true},    // the second part may overlap the first
      {"ab|ab", "ab", false},  // but must start after the first's start
      {"ab|ab", "abab", true},
      {"a|b|c", "abc", true},
      {"a|b|c", "acb", false},
      {"a|b|c|d", "abcd", true},  // any number of parts
      {"a|b|c|d", "abdc", false},
      {"out|", "out", true},  // an empty last part is found at the end
      {"|", "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(c.match, filelist_name_matches(c.name, c.pattern));
  }
  const std::string long_part(40, 'q');
  EXPECT_TRUE(filelist_name_matches("x" + long_part + "y.dat", long_part + "|.dat"));
  EXPECT_FALSE(filelist_name_matches(long_part.substr(1), long_part));
}

class FileListDir : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = tmp_.file("data");
    ASSERT_EQ(0, ::mkdir(data_.c_str(), 0755));
    for (const char* n : {"b.txt", "a.txt", "C.log", "output.txt", ".hidden"}) {
      ASSERT_TRUE(kavri_test::write_file(data_ + "/" + n, n));
    }
    ASSERT_EQ(0, ::mkdir((data_ + "/sub.txt").c_str(), 0755));
    ASSERT_EQ(0, ::symlink("a.txt", (data_ + "/link.txt").c_str()));
  }
  void set_time(const std::string& name, time_t t) {
    struct utimbuf u = {t, t};
    ASSERT_EQ(0, ::utime((data_ + "/" + name).c_str(), &u));
  }
  ScopedTempDir tmp_;
  std::string data_;
};

TEST_F(FileListDir, RegularFilesByName) {
  std::vector<std::string> list;
  ASSERT_TRUE(kavri_filelist(data_, "*", &list, FILELIST_BY_NAME | FILELIST_ASCENDING, true));
  const std::vector<std::string> want = {data_ + "/C.log", data_ + "/a.txt", data_ + "/b.txt",
                                         data_ + "/output.txt"};
  EXPECT_EQ(want, list);
  // One separator however the directory is written.
  ASSERT_TRUE(
      kavri_filelist(data_ + "/", "*.*", &list, FILELIST_BY_NAME | FILELIST_ASCENDING, true));
  EXPECT_EQ(want, list);
  ASSERT_TRUE(kavri_filelist(data_, "*", &list, FILELIST_BY_NAME | FILELIST_DESCENDING, true));
  EXPECT_EQ(std::vector<std::string>(want.rbegin(), want.rend()), list);
  ASSERT_TRUE(kavri_filelist(data_, ".txt", &list, FILELIST_BY_NAME | FILELIST_ASCENDING, true));
  EXPECT_EQ((std::vector<std::string>{data_ + "/a.txt", data_ + "/b.txt", data_ + "/output.txt"}),
            list);
}

// Backslashes make the separator a backslash; the directory is still found.
TEST_F(FileListDir, BackslashDirectory) {
  ASSERT_EQ(0, ::mkdir(tmp_.file("work").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(tmp_.file("work/out").c_str(), 0755));
  ASSERT_TRUE(kavri_test::write_file(tmp_.file("work/out/r1"), "1"));
  ASSERT_TRUE(kavri_test::write_file(tmp_.file("work/out/r2"), "2"));
  const std::string dir = tmp_.path() + "\\work\\out";
  std::vector<std::string> list;
  for (const std::string& d : {dir, dir + "\\"}) {
    ASSERT_TRUE(kavri_filelist(d, "r", &list, FILELIST_BY_NAME | FILELIST_ASCENDING, true));
    EXPECT_EQ((std::vector<std::string>{dir + "\\r1", dir + "\\r2"}), list);
  }
  // Sorting by time finds the files too.
  struct utimbuf u = {100, 100};
  ASSERT_EQ(0, ::utime(tmp_.file("work/out/r2").c_str(), &u));
  ASSERT_TRUE(kavri_filelist(dir, "r", &list, FILELIST_BY_TIME | FILELIST_ASCENDING, true));
  EXPECT_EQ((std::vector<std::string>{dir + "\\r2", dir + "\\r1"}), list);
}

TEST_F(FileListDir, ByTime) {
  set_time("a.txt", 3000);
  set_time("b.txt", 1000);
  set_time("output.txt", 2000);
  std::vector<std::string> list;
  ASSERT_TRUE(kavri_filelist(data_, ".txt", &list, FILELIST_BY_TIME | FILELIST_ASCENDING, true));
  EXPECT_EQ((std::vector<std::string>{data_ + "/b.txt", data_ + "/output.txt", data_ + "/a.txt"}),
            list);
  ASSERT_TRUE(kavri_filelist(data_, ".txt", &list, FILELIST_BY_TIME, true));
  EXPECT_EQ((std::vector<std::string>{data_ + "/a.txt", data_ + "/output.txt", data_ + "/b.txt"}),
            list);
  // A path without a status sorts as time 0.
  list.push_back(data_ + "/gone");
  ASSERT_TRUE(kavri_filelist(data_, "b.", &list, FILELIST_BY_TIME | FILELIST_ASCENDING, false));
  EXPECT_EQ(data_ + "/gone", list.front());
  EXPECT_EQ(data_ + "/a.txt", list.back());
}

// Without clear, the old entries are sorted with the new ones; flags 0 give
// no order, so only the set is checked.
TEST_F(FileListDir, AppendAndUnsorted) {
  std::vector<std::string> list = {"zzz", "+first"};
  ASSERT_TRUE(kavri_filelist(data_, "b.txt", &list, FILELIST_BY_NAME | FILELIST_ASCENDING, false));
  EXPECT_EQ((std::vector<std::string>{"+first", data_ + "/b.txt", "zzz"}), list);
  ASSERT_TRUE(kavri_filelist(data_, "t", &list, 0, true));
  std::sort(list.begin(), list.end());
  EXPECT_EQ((std::vector<std::string>{data_ + "/a.txt", data_ + "/b.txt", data_ + "/output.txt"}),
            list);
  EXPECT_FALSE(StringVectorSort("a", "b"));
  EXPECT_FALSE(StringVectorSort("b", "a"));
}

// A null list returns false but keeps the flags; a directory that cannot be
// opened adds nothing and is not an error.
TEST_F(FileListDir, NullListAndMissingDirectory) {
  EXPECT_FALSE(kavri_filelist(data_, "*", nullptr, FILELIST_BY_NAME | FILELIST_DESCENDING, true));
  EXPECT_TRUE(StringVectorSort("b", "a"));
  EXPECT_FALSE(StringVectorSort("a", "b"));
  std::vector<std::string> list = {"kept"};
  EXPECT_TRUE(kavri_filelist(tmp_.file("none"), "*", &list, FILELIST_BY_NAME, false));
  EXPECT_EQ(std::vector<std::string>{"kept"}, list);
}

// Flag sets under which the comparator is no consistent order still give a
// permutation of the entries.
TEST_F(FileListDir, InconsistentOrdersKeepEveryEntry) {
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(kavri_test::write_file(data_ + "/n" + std::to_string(i), "x"));
    set_time("n" + std::to_string(i), 1000 + (i * 7919) % 300);
  }
  for (unsigned char flags :
       {static_cast<unsigned char>(FILELIST_BY_NAME | FILELIST_ASCENDING | FILELIST_DESCENDING),
        static_cast<unsigned char>(FILELIST_BY_NAME | FILELIST_BY_TIME | FILELIST_ASCENDING),
        static_cast<unsigned char>(FILELIST_BY_NAME | FILELIST_BY_TIME | FILELIST_DESCENDING)}) {
    SCOPED_TRACE(static_cast<int>(flags));
    std::vector<std::string> list;
    ASSERT_TRUE(kavri_filelist(data_, "n", &list, flags, true));
    std::sort(list.begin(), list.end());
    ASSERT_EQ(300u, list.size());
    EXPECT_EQ(300, std::unique(list.begin(), list.end()) - list.begin());
  }
}

}  // namespace
