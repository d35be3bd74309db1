/*
 * Runs the directory functions against real files in a temporary directory that each test creates
 * for itself. The two ways of listing are checked on the same set of names, since they differ in
 * whether hidden entries are returned. Size and removal are checked on nested trees with symbolic
 * links, where following a link would give a wrong total or delete a file outside the tree.
 */
#include "lib/dir_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "lib/error_numbers.h"
#include "lib/filesys.h"
#include "test_support/test_util.h"

using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

// A directory with hidden and visible files and a subdirectory.
void make_listing(const ScopedTempDir& tmp) {
  // "..double" begins like the parent entry but is an ordinary name, so it catches a filter that
  // looks only at the first two characters.
  for (const char* name : {"a", "b.txt", ".hidden", "..double"}) {
    ASSERT_TRUE(write_file(tmp.file(name), name));
  }
  ASSERT_EQ(0, mkdir(tmp.file("sub").c_str(), 0700));
}

}  // namespace

TEST(DirScanner, SkipsEveryNameBeginningWithDot) {
  ScopedTempDir tmp;
  make_listing(tmp);
  DirScanner scanner(tmp.path());
  std::set<std::string> names;
  std::string name;
  while (scanner.scan(name)) names.insert(name);
  // Compared as a set because the system decides the order of entries.
  EXPECT_EQ((std::set<std::string>{"a", "b.txt", "sub"}), names);
  EXPECT_FALSE(scanner.scan(name));  // stays at the end

  DirScanner missing(tmp.file("missing"));
  name = "unchanged";
  EXPECT_FALSE(missing.scan(name));
  EXPECT_EQ("unchanged", name);
}

TEST(DirScanner, DirScanYieldsHiddenNamesButNotDotEntries) {
  ScopedTempDir tmp;
  make_listing(tmp);
  DIRREF d = dir_open(tmp.path().c_str());
  ASSERT_NE(nullptr, d);
  std::set<std::string> names;
  char buf[256];
  while (dir_scan(buf, d, sizeof buf) == 0) names.insert(buf);
  EXPECT_EQ(ERR_READDIR, dir_scan(buf, d, sizeof buf));
  dir_close(d);
  EXPECT_EQ((std::set<std::string>{"a", "b.txt", ".hidden", "..double", "sub"}), names);

  EXPECT_EQ(nullptr, dir_open(tmp.file("missing").c_str()));
  // A null handle gives the same code as the end of a directory, so a scan loop over a directory
  // that failed to open simply ends.
  EXPECT_EQ(ERR_READDIR, dir_scan(buf, nullptr, sizeof buf));
  dir_close(nullptr);
}

TEST(DirScanner, DirScanCutsLongNamesAndAcceptsNoBuffer) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("abcdefgh"), ""));
  ASSERT_TRUE(write_file(tmp.file("zz"), ""));
  DIRREF d = dir_open(tmp.path().c_str());
  ASSERT_NE(nullptr, d);
  std::vector<std::string> names;
  char buf[4];
  EXPECT_EQ(0, dir_scan(nullptr, d, 0));  // skips one entry without copying
  while (dir_scan(buf, d, sizeof buf) == 0) names.push_back(buf);
  dir_close(d);
  // Two files less the skipped one. Either may come first, so the name left is "abcdefgh" cut to
  // three characters or "zz", which fits.
  ASSERT_EQ(1u, names.size());
  EXPECT_TRUE(names[0] == "abc" || names[0] == "zz") << names[0];
}

TEST(DirScanner, DirSizeCountsRegularFilesOnly) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("f1"), std::string(100, 'x')));
  ASSERT_TRUE(write_file(tmp.file(".hidden"), std::string(7, 'x')));  // counted too
  ASSERT_EQ(0, mkdir(tmp.file("sub").c_str(), 0700));
  ASSERT_TRUE(write_file(tmp.file("sub/f2"), std::string(1000, 'x')));
  ASSERT_EQ(0, mkdir(tmp.file("sub/deeper").c_str(), 0700));
  ASSERT_TRUE(write_file(tmp.file("sub/deeper/f3"), std::string(10000, 'x')));
  // Neither links to files nor links to directories are counted.
  ASSERT_EQ(0, symlink("f1", tmp.file("link_file").c_str()));
  // Following this link would count the 11000 bytes under sub a second time.
  ASSERT_EQ(0, symlink("sub", tmp.file("link_dir").c_str()));

  double size = -1;
  EXPECT_EQ(0, dir_size(tmp.path().c_str(), size, true));
  // 100 + 7 + 1000 + 10000; without recursion only the 100 and 7 at the top remain.
  EXPECT_EQ(11107.0, size);
  EXPECT_EQ(0, dir_size(tmp.path().c_str(), size, false));
  EXPECT_EQ(107.0, size);
  EXPECT_EQ(ERR_OPENDIR, dir_size(tmp.file("missing").c_str(), size, true));
  // The 107 of the previous call must not survive a failed open.
  EXPECT_EQ(0.0, size);
}

TEST(DirScanner, CleanOutDirKeepsTheDirectoryAndNeverFollowsLinks) {
  ScopedTempDir tmp;
  const std::string victim = tmp.file("victim");
  ASSERT_EQ(0, mkdir(victim.c_str(), 0700));
  ASSERT_TRUE(write_file(victim + "/precious", "keep"));

  const std::string d = tmp.file("d");
  ASSERT_EQ(0, mkdir(d.c_str(), 0700));
  ASSERT_TRUE(write_file(d + "/f", "x"));
  ASSERT_TRUE(write_file(d + "/.hidden", "x"));
  ASSERT_EQ(0, mkdir((d + "/sub").c_str(), 0700));
  // A nested directory: rmdir removes only empty directories, so sub can go only after its own
  // contents have.
  ASSERT_EQ(0, mkdir((d + "/sub/empty").c_str(), 0700));
  ASSERT_TRUE(write_file(d + "/sub/g", "x"));
  ASSERT_EQ(0, symlink(victim.c_str(), (d + "/link_to_dir").c_str()));
  // The target does not exist, so a test that follows links would find nothing here; the link
  // itself must still be removed for d to end up empty.
  ASSERT_EQ(0, symlink("nowhere", (d + "/dangling").c_str()));

  EXPECT_EQ(0, clean_out_dir(d.c_str()));
  // Checked before is_dir_empty, which also returns true for a directory that no longer exists.
  EXPECT_TRUE(is_dir(d.c_str()));
  EXPECT_TRUE(is_dir_empty(d.c_str()));
  EXPECT_EQ("keep", kavri_test::read_file(victim + "/precious"));

  EXPECT_EQ(0, clean_out_dir(tmp.file("missing").c_str()));
}

TEST(DirScanner, IsDirEmpty) {
  ScopedTempDir tmp;
  EXPECT_TRUE(is_dir_empty(tmp.path().c_str()));
  EXPECT_TRUE(is_dir_empty(tmp.file("missing").c_str()));
  ASSERT_TRUE(write_file(tmp.file(".h"), ""));
  EXPECT_FALSE(is_dir_empty(tmp.path().c_str()));  // a hidden entry counts
}
