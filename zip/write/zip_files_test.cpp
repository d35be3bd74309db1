// Names in the archive.
#include "zip/write/zip_files.h"

#include <gtest/gtest.h>

TEST(ZipFiles, NameInArchive) {
  struct Case {
    const char* path;
    int pathput;
    const char* want;
  };
  const Case cases[] = {
      {"a.txt", 0, "a.txt"},
      {"dir/sub/a.txt", 0, "a.txt"},
      {"/abs/a.txt", 0, "a.txt"},
      {"../../up/a.txt", 0, "a.txt"},
      {"dir/", 0, ""},  // a directory has no name with -j
      {"//host/share/x/y", 0, "y"},
      {"//host/share", 0, ""},  // nothing but the share prefix
      {"//host", 0, ""},
      {"./././a", 0, "a"},
      {"a b\xe9.txt", 0, "a b\xe9.txt"},  // bytes unchanged
      // Directory parts kept: never a name that climbs out of the target.
      {"dir/sub/a.txt", 1, "dir/sub/a.txt"},
      {"///abs//a.txt", 1, "abs/a.txt"},
      {"./x/./y", 1, "x/y"},
      {"../../etc/passwd", 1, "etc/passwd"},
      {"a/../../b", 1, "a/b"},
      {"//host/share/x/y", 1, "x/y"},
      {"dir/", 1, "dir/"},
      {"./", 1, ""},
      {"../", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, zip_name_in_archive(c.path, c.pathput));
  }
}
