/*
 * Exercises the file primitives against real files in temporary directories and checks return
 * codes, file contents, modes and what is left behind. Tests that need a failing operation install
 * a ScopedRetryClock first, so the retry loops run on simulated time and their waits can be
 * counted or used to change the files. Cross-device cases need a directory under /dev/shm on
 * another device than the temp directory and are skipped without one. Helper objects undo their
 * effects in their destructors, so their order of declaration matters.
 */
#include "lib/filesys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lib/error_numbers.h"
#include "lib/filesys_test_hooks.h"
#include "test_support/test_util.h"

using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

// A directory on another file system than the temp dir, removed afterwards;
// empty path() when the machine has none.
class OtherFsDir {
 public:
  // Leaves path_ empty when either stat fails, when both directories have the same st_dev, or when
  // mkdtemp fails. mkdtemp writes the chosen name over the X's, so templ must be a writable array.
  explicit OtherFsDir(const std::string& near) {
    struct stat a, b;
    if (stat(near.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return;
    char templ[] = "/dev/shm/kavri_test.XXXXXX";
    if (mkdtemp(templ)) path_ = templ;
  }
  // The tests leave files inside, so a plain rmdir would fail. With an empty path_ nothing was
  // created and nothing is run.
  ~OtherFsDir() {
    if (!path_.empty()) kavri_test::run_program({"rm", "-rf", path_});
  }
  // Callers must test for empty before appending a name: "" + "/dst" would be a path in the root
  // directory.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Restores the working directory at the end of a test.
class CwdGuard {
 public:
  // An empty old_ records that the directory could not be read, and the destructor then restores
  // nothing.
  CwdGuard() {
    if (!getcwd(old_, sizeof old_)) old_[0] = '\0';
  }
  // A destructor cannot hand back a failure, and going on would run the later tests in the wrong
  // directory, so the process is stopped.
  ~CwdGuard() {
    if (old_[0] && chdir(old_) != 0) std::abort();
  }

 private:
  char old_[KAVRI_PATH_LEN];
};

}  // namespace

TEST(Filesys, PredicatesOnEachKindOfEntry) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("file"), "abc"));
  ASSERT_EQ(0, mkdir(tmp.file("dir").c_str(), 0700));
  // Relative link targets are resolved from the directory that holds the link, so "file" means the
  // sibling in the temp directory, whatever the working directory is.
  ASSERT_EQ(0, symlink("file", tmp.file("link_file").c_str()));
  ASSERT_EQ(0, symlink("dir", tmp.file("link_dir").c_str()));
  ASSERT_EQ(0, symlink("nowhere", tmp.file("dangling").c_str()));
  struct Case {
    const char* name;
    bool exists, or_symlink, file, dir, symlink, file_follow, dir_follow;
  };
  // The "dangling" row separates the two system calls: lstat finds the link, so or_symlink and
  // symlink are true, while stat fails on the missing target, so exists and both follow columns
  // are false.
  const Case cases[] = {
      {"file", true, true, true, false, false, true, false},
      {"dir", true, true, false, true, false, false, true},
      {"link_file", true, true, false, false, true, true, false},
      {"link_dir", true, true, false, false, true, false, true},
      {"dangling", false, true, false, false, true, false, false},
      {"missing", false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = tmp.file(c.name);
    EXPECT_EQ(c.exists, kavri_file_exists(p.c_str()));
    EXPECT_EQ(c.or_symlink, kavri_file_or_symlink_exists(p.c_str()));
    EXPECT_EQ(c.file, is_file(p.c_str()));
    EXPECT_EQ(c.dir, is_dir(p.c_str()));
    EXPECT_EQ(c.symlink, is_symlink(p.c_str()));
    EXPECT_EQ(c.file_follow, is_file_follow_symlinks(p.c_str()));
    EXPECT_EQ(c.dir_follow, is_dir_follow_symlinks(p.c_str()));
  }
}

TEST(Filesys, FileSize) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("f"), std::string(70000, 'x')));
  ASSERT_EQ(0, symlink("f", tmp.file("link").c_str()));
  double size = -1;
  EXPECT_EQ(0, file_size(tmp.file("f").c_str(), size));
  EXPECT_EQ(70000.0, size);
  // Reset before each call, so that a result left from the previous one cannot pass for a new one.
  size = -1;
  EXPECT_EQ(0, file_size(tmp.file("link").c_str(), size));  // follows the link
  EXPECT_EQ(70000.0, size);
  size = -1;
  // The -1 must survive: on failure the function returns before it assigns size.
  EXPECT_EQ(ERR_NOT_FOUND, file_size(tmp.file("missing").c_str(), size));
  EXPECT_EQ(-1.0, size);
}

TEST(Filesys, DeleteFile) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("f"), "x"));
  ASSERT_TRUE(write_file(tmp.file("target"), "keep"));
  ASSERT_EQ(0, symlink("target", tmp.file("link").c_str()));
  ASSERT_EQ(0, symlink("nowhere", tmp.file("dangling").c_str()));

  ScopedRetryClock clock;
  // Success without any unlink: lstat finds no entry and the function returns at once.
  EXPECT_EQ(0, kavri_delete_file(tmp.file("missing").c_str()));
  EXPECT_EQ(0, kavri_delete_file(tmp.file("f").c_str()));
  EXPECT_EQ(0, kavri_delete_file(tmp.file("link").c_str()));
  EXPECT_EQ(0, kavri_delete_file(tmp.file("dangling").c_str()));
  EXPECT_EQ(0, clock.waits);  // none of them needed a retry

  EXPECT_FALSE(kavri_test::file_exists(tmp.file("f")));
  EXPECT_FALSE(kavri_test::file_exists(tmp.file("link")));
  EXPECT_FALSE(kavri_test::file_exists(tmp.file("dangling")));
  EXPECT_EQ("keep", read_file(tmp.file("target")));  // only the link went
}

// The retries end once KAVRI_FILE_RETRY_SECS have passed since the first
// failure, after waits of at most 2 s (the clock is the tests' own: no real
// time passes).
TEST(Filesys, DeleteFileGivesUpAfterRetrying) {
  ScopedTempDir tmp;
  const std::string dir = tmp.file("a_directory");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));  // unlink always refuses a directory
  // Cleared so that the comparison at the end proves this call filled it in.
  kavri_failed_file[0] = '\0';
  ScopedRetryClock clock;
  const double start = clock.now;
  EXPECT_EQ(ERR_UNLINK, kavri_delete_file(dir.c_str()));
  EXPECT_GT(clock.now - start, KAVRI_FILE_RETRY_SECS);
  // The elapsed time is checked after each wait. The last check that let the loop go on saw at
  // most 5 s, and one more wait adds at most 2 s, so the total is at most 7 s.
  EXPECT_LE(clock.now - start, KAVRI_FILE_RETRY_SECS + 2);
  // Two waits of at most 2 s make 4 s, which cannot exceed the 5 s limit, so at least a third is
  // needed.
  EXPECT_GE(clock.waits, 3);
  EXPECT_LE(clock.longest, 2.0);
  EXPECT_STREQ(dir.c_str(), kavri_failed_file);
}

// A step that fails at first and succeeds on a retry is success, whether
// renaming or deleting.
TEST(Filesys, RetriesSucceedOnceTheObstacleIsGone) {
  ScopedTempDir tmp;
  ScopedRetryClock clock;
  // The source appears during the second wait.
  clock.on_wait = [&] {
    if (clock.waits == 2) write_file(tmp.file("late"), "data");
  };
  // The first attempt and the one after wait 1 find no source; wait 2 creates it and the third
  // attempt succeeds, hence exactly two waits.
  EXPECT_EQ(0, kavri_rename(tmp.file("late").c_str(), tmp.file("moved").c_str()));
  EXPECT_EQ(2, clock.waits);
  EXPECT_EQ("data", read_file(tmp.file("moved")));

  // A directory in the way of the deletion is replaced by nothing during
  // the first wait.
  ASSERT_EQ(0, mkdir(tmp.file("d").c_str(), 0700));
  // The count still stands at 2 from the rename, and the clock is shared by both halves of the
  // test.
  clock.waits = 0;
  // Once the directory is gone the next unlink fails with ENOENT, which unlink_attempt counts as
  // success.
  clock.on_wait = [&] { rmdir(tmp.file("d").c_str()); };
  EXPECT_EQ(0, kavri_delete_file(tmp.file("d").c_str()));
  EXPECT_EQ(1, clock.waits);
}

TEST(Filesys, RenameOnOneFileSystem) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("old"), "data"));
  ASSERT_TRUE(write_file(tmp.file("new"), "replaced"));
  // An existing destination file is replaced, as rename does, and is not an error.
  EXPECT_EQ(0, kavri_rename(tmp.file("old").c_str(), tmp.file("new").c_str()));
  EXPECT_FALSE(kavri_test::file_exists(tmp.file("old")));
  EXPECT_EQ("data", read_file(tmp.file("new")));
}

TEST(Filesys, RenameAcrossFileSystemsMovesTheFile) {
  ScopedTempDir tmp;
  OtherFsDir other(tmp.path());
  if (other.path().empty()) GTEST_SKIP() << "no second file system";
  // Names that a command line could mistake for options or split at blanks.
  for (const char* name : {"plain", "-f", "two words", "--help"}) {
    SCOPED_TRACE(name);
    const std::string from = tmp.file(name);
    const std::string to = other.path() + "/" + name;
    ASSERT_TRUE(write_file(from, std::string("content of ") + name));
    // Here rename refuses with EXDEV, so the result comes from the /bin/mv child. It succeeds on
    // the first attempt, which is why no simulated clock is needed.
    EXPECT_EQ(0, kavri_rename(from.c_str(), to.c_str()));
    EXPECT_FALSE(kavri_test::file_exists(from));
    EXPECT_EQ(std::string("content of ") + name, read_file(to));
  }
}

// A whole-file move across file systems: the destination holds either the
// whole file (with the source's mode) or what it held before; a copy that
// runs out of room leaves no partial file beside it.
TEST(Filesys, MoveWholeAcrossFileSystems) {
  ScopedTempDir dir;
  OtherFsDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << "no second file system (/dev/shm) here";
  // Longer than one 65536-byte piece: the copy loop makes four full reads and one of 37856 bytes.
  const std::string data(300000, 'd');
  ASSERT_TRUE(write_file(dir.file("src"), data));
  // mkostemp creates its file with mode 0600, so a 0640 destination shows that the source's mode
  // was carried over.
  ASSERT_EQ(0, chmod(dir.file("src").c_str(), 0640));
  const std::string dst = other.path() + "/dst";
  ASSERT_TRUE(write_file(dst, "old"));
  ASSERT_EQ(0, kavri_move_whole(dir.file("src").c_str(), dst.c_str()));
  EXPECT_EQ(data, kavri_test::read_file(dst));
  EXPECT_FALSE(kavri_test::file_exists(dir.file("src")));
  struct stat st;
  ASSERT_EQ(0, stat(dst.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  // The exact list also proves that the temporary ".dst.part" file was renamed and not left
  // behind.
  EXPECT_EQ(std::vector<std::string>{"dst"}, kavri_test::names_in(other.path()));

  // No room for the copy (file sizes capped at 64 KiB in the child).
  ASSERT_TRUE(write_file(dir.file("src"), data));
  ASSERT_TRUE(write_file(dst, "old"));
  // Runs in the child process that EXPECT_EXIT starts, so the signal setting and the size limit do
  // not reach the other tests.
  const auto move_without_room = [&] {
    // By default SIGXFSZ kills a process that writes past its limit; ignored, it lets the write
    // fail with EFBIG, which the copy loop can report.
    signal(SIGXFSZ, SIG_IGN);
    // The limit equals one piece: the first 65536 bytes are written and the second piece fails, so
    // a partial temporary file exists and has to be removed.
    struct rlimit small = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is passed to the parent as the exit status. _Exit skips exit handlers and static
    // destructors, which belong to the parent.
    std::_Exit(kavri_move_whole(dir.file("src").c_str(), dst.c_str()) == ERR_RENAME ? 0 : 1);
  };
  EXPECT_EXIT(move_without_room(), testing::ExitedWithCode(0), "");
  // The rename over dst is reached only after a complete, flushed copy, so the old content is
  // still there, and the source is unlinked only after that rename.
  EXPECT_EQ("old", kavri_test::read_file(dst));
  EXPECT_EQ(data, kavri_test::read_file(dir.file("src")));
  EXPECT_EQ(std::vector<std::string>{"dst"}, kavri_test::names_in(other.path()));
}

TEST(Filesys, RenameOfMissingFileFailsAfterRetrying) {
  ScopedTempDir tmp;
  ScopedRetryClock clock;
  const double start = clock.now;
  // A missing source gives ENOENT, not EXDEV, so each attempt ends at the rename and the move
  // utility is not started.
  EXPECT_EQ(ERR_RENAME, kavri_rename(tmp.file("missing").c_str(), tmp.file("new").c_str()));
  EXPECT_GT(clock.now - start, KAVRI_FILE_RETRY_SECS);
  EXPECT_LE(clock.now - start, KAVRI_FILE_RETRY_SECS + 2);
  EXPECT_GE(clock.waits, 3);
  EXPECT_LE(clock.longest, 2.0);
}

TEST(Filesys, RenameAcrossFileSystemsNeverMovesIntoADirectory) {
  ScopedTempDir tmp;
  OtherFsDir other(tmp.path());
  if (other.path().empty()) GTEST_SKIP() << "no second file system";
  const std::string target = other.path() + "/dir";
  ASSERT_EQ(0, mkdir(target.c_str(), 0700));
  ASSERT_TRUE(write_file(tmp.file("f"), "x"));
  ScopedRetryClock clock;
  // rename_attempt sees that the target is a directory and refuses before running /bin/mv, which
  // would have put the file at dir/f and exited with 0.
  EXPECT_EQ(ERR_RENAME, kavri_rename(tmp.file("f").c_str(), target.c_str()));
  EXPECT_EQ("x", read_file(tmp.file("f")));
  EXPECT_FALSE(kavri_test::file_exists(target + "/f"));
}

TEST(Filesys, TouchFile) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("existing"), "keep"));
  // The function returns as soon as it sees the file; opening it with "w" would have emptied it.
  EXPECT_EQ(0, kavri_touch_file(tmp.file("existing").c_str()));
  EXPECT_EQ("keep", read_file(tmp.file("existing")));
  EXPECT_EQ(0, kavri_touch_file(tmp.file("new").c_str()));
  EXPECT_TRUE(is_file(tmp.file("new").c_str()));
  EXPECT_EQ("", read_file(tmp.file("new")));
  // Plain -1, not one of the ERR_ codes.
  EXPECT_EQ(-1, kavri_touch_file(tmp.file("no_dir/new").c_str()));
}

TEST(Filesys, Truncate) {
  ScopedTempDir tmp;
  const std::string f = tmp.file("f");
  ASSERT_TRUE(write_file(f, "0123456789"));
  EXPECT_EQ(0, kavri_truncate(f.c_str(), 4));
  EXPECT_EQ("0123", read_file(f));
  EXPECT_EQ(0, kavri_truncate(f.c_str(), 6));
  // The length is given because the text contains NUL bytes, at which a plain literal would end.
  // Extending a file fills the new part with zeros.
  EXPECT_EQ(std::string("0123\0\0", 6), read_file(f));
  // Each value is stopped by a different test: -1 by size >= 0 being false, 1e300 by the upper
  // bound of 9.2e18 although it is finite, and NaN because every ordered comparison with it is
  // false.
  for (double bad : {-1.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(ERR_TRUNCATE, kavri_truncate(f.c_str(), bad));
  }
  // Size 0 is valid, so this error comes from the truncate call itself.
  EXPECT_EQ(ERR_TRUNCATE, kavri_truncate(tmp.file("missing").c_str(), 0));
}

TEST(Filesys, MkdirAndRmdir) {
  ScopedTempDir tmp;
  const std::string d = tmp.file("d");
  // With this mask a bare mkdir with 0771 would give 0700, so the mode check below depends on the
  // chmod that follows it.
  const mode_t old_mask = umask(077);
  EXPECT_EQ(0, kavri_mkdir(d.c_str()));
  // umask can only be read by setting it, so this one call both restores the old mask and returns
  // the one kavri_mkdir left.
  const mode_t mask_after = umask(old_mask);
  EXPECT_EQ(077u, mask_after);  // the process's mask is left alone
  struct stat sb;
  ASSERT_EQ(0, stat(d.c_str(), &sb));
  EXPECT_EQ(0771u, sb.st_mode & 07777);  // the mask did not apply
  EXPECT_EQ(0, kavri_mkdir(d.c_str()));  // an existing directory is fine

  ASSERT_TRUE(write_file(tmp.file("file"), ""));
  // mkdir reports EEXIST here, but the entry is not a directory, so it does not count as already
  // made.
  EXPECT_EQ(ERR_MKDIR, kavri_mkdir(tmp.file("file").c_str()));
  // Only the last component is created; a missing parent is an error. kavri_make_dirs is the one
  // that builds a chain.
  EXPECT_EQ(ERR_MKDIR, kavri_mkdir(tmp.file("no/parent").c_str()));

  ASSERT_TRUE(write_file(d + "/inside", ""));
  EXPECT_EQ(ERR_RMDIR, kavri_rmdir(d.c_str()));  // not empty
  ASSERT_EQ(0, unlink((d + "/inside").c_str()));
  EXPECT_EQ(0, kavri_rmdir(d.c_str()));
  EXPECT_FALSE(kavri_test::file_exists(d));
  // Unlike kavri_delete_file, removing something that is already gone is an error.
  EXPECT_EQ(ERR_RMDIR, kavri_rmdir(d.c_str()));
}

TEST(Filesys, MakeDirsCreatesTheDirectoriesOfAFilePath) {
  ScopedTempDir tmp;
  const std::string a = tmp.file("a");
  ASSERT_EQ(0, mkdir(a.c_str(), 0700));
  EXPECT_EQ(0, kavri_make_dirs(a.c_str(), "b/c/file"));
  EXPECT_TRUE(is_dir((a + "/b").c_str()));
  EXPECT_TRUE(is_dir((a + "/b/c").c_str()));
  EXPECT_FALSE(kavri_test::file_exists(a + "/b/c/file"));
  // A component is created when a "/" follows it, so the trailing slash makes "d" a directory too.
  EXPECT_EQ(0, kavri_make_dirs(a.c_str(), "b/c/d/"));  // existing ones are fine
  EXPECT_TRUE(is_dir((a + "/b/c/d").c_str()));
  // Without a slash the loop does not run, and nothing is created.
  EXPECT_EQ(0, kavri_make_dirs(a.c_str(), "just_a_file"));
  EXPECT_FALSE(kavri_test::file_exists(a + "/just_a_file"));

  ASSERT_TRUE(write_file(a + "/plain", ""));
  // The first component fails because "plain" is a regular file, and the loop stops there, before
  // "x" is tried.
  EXPECT_EQ(ERR_MKDIR, kavri_make_dirs(a.c_str(), "plain/x/file"));
  EXPECT_FALSE(kavri_test::file_exists(a + "/plain/x"));
}

TEST(Filesys, MakeDirsRejectsPathsOverTheLimit) {
  const std::string dir(500, 'd');
  struct Case {
    std::size_t file_len;
    int rc;
  };
  // The lengths add up to 1023 (accepted; mkdir of the first component then
  // fails) and to 1024 (rejected before anything is tried).
  for (const Case c : {Case{523, ERR_MKDIR}, Case{524, ERR_BUFFER_OVERFLOW}}) {
    SCOPED_TRACE(c.file_len);
    std::string file(c.file_len, 'f');
    // Gives the name a first component, "f", that ends in a slash; without one the accepted case
    // would return 0 without calling mkdir.
    file[1] = '/';
    // "/nonexistent/" has 13 characters and replaces the first 13 of dir, so the directory part
    // stays 500 long: 500 + 523 = 1023 and 500 + 524 = 1024.
    EXPECT_EQ(c.rc, kavri_make_dirs(("/nonexistent/" + dir.substr(13)).c_str(), file.c_str()));
  }
}

TEST(Filesys, Chown) {
  ScopedTempDir tmp;
  const std::string f = tmp.file("f");
  ASSERT_TRUE(write_file(f, ""));
  struct stat sb;
  ASSERT_EQ(0, stat(f.c_str(), &sb));
  EXPECT_EQ(0, kavri_chown(tmp.file("missing").c_str(), 0));  // gid 0: nothing done
  EXPECT_EQ(ERR_CHOWN, kavri_chown(tmp.file("missing").c_str(), 12345));
  // kavri_chown skips gid 0, so a process in group 0 uses group 1 instead. Otherwise the process's
  // own group is used, which a file's owner may set without privilege.
  const unsigned gid = static_cast<unsigned>(getgid()) ? static_cast<unsigned>(getgid()) : 1;
  EXPECT_EQ(0, kavri_chown(f.c_str(), gid));
  struct stat after;
  ASSERT_EQ(0, stat(f.c_str(), &after));
  EXPECT_EQ(gid, after.st_gid);
  EXPECT_EQ(sb.st_uid, after.st_uid);  // the owner is kept
}

TEST(Filesys, CurrentDirectoryAndAbsolutePaths) {
  ScopedTempDir tmp;
  // Declared after tmp and so destroyed before it: the working directory is restored before the
  // temp directory goes away.
  CwdGuard guard;
  ASSERT_EQ(0, chdir(tmp.path().c_str()));
  char real[KAVRI_PATH_LEN];
  // getcwd returns a path with symbolic links resolved, which may differ from the path given to
  // chdir, so this is what the results are compared with.
  ASSERT_NE(nullptr, getcwd(real, sizeof real));

  char buf[KAVRI_PATH_LEN];
  kavri_getcwd(buf);
  EXPECT_STREQ(real, buf);

  // An empty name gives the directory alone, without a trailing slash.
  EXPECT_EQ(0, relative_to_absolute("", buf));
  EXPECT_STREQ(real, buf);
  EXPECT_EQ(0, relative_to_absolute("sub/file.txt", buf));
  EXPECT_EQ(std::string(real) + "/sub/file.txt", buf);

  // The name alone fills the whole buffer size, so with the directory and "/" in front the result
  // cannot fit.
  const std::string long_name(KAVRI_PATH_LEN, 'n');
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, relative_to_absolute(long_name.c_str(), buf));
  // snprintf keeps the first 1023 characters and the terminator, so the cut path still starts with
  // the current directory.
  EXPECT_EQ(KAVRI_PATH_LEN - 1, strlen(buf));
  EXPECT_EQ(0, strncmp(real, buf, strlen(real)));
}

TEST(Filesys, FilesystemInfo) {
  ScopedTempDir tmp;
  double total = -1, free = -1;
  EXPECT_EQ(0, get_filesystem_info(total, free, tmp.path().c_str()));
  EXPECT_GT(total, 0);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, total);

  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_STATFS, get_filesystem_info(total, free, tmp.file("missing").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this tests for the prefix that perror
  // prints before the error text.
  EXPECT_EQ(0u, err.rfind("statvfs: ", 0)) << err;
}

TEST(Filesys, CopyBytesOwnerAndMode) {
  ScopedTempDir tmp;
  // Several 64 KiB blocks and a partial one, with every byte value.
  std::string data;
  // 200000 bytes are three blocks of 65536 and one of 3392. As 7 is odd, i * 7 takes every value
  // modulo 256 within each run of 256, NUL included, and i / 256 shifts the next run by one.
  for (int i = 0; i < 200000; i++) data.push_back(static_cast<char>(i * 7 + i / 256));
  const std::string src = tmp.file("src");
  ASSERT_TRUE(write_file(src, data));
  ASSERT_EQ(0, chmod(src.c_str(), 0640));
  ASSERT_TRUE(write_file(tmp.file("dst"), std::string(300000, 'o')));  // longer: replaced
  EXPECT_EQ(0, kavri_copy(src.c_str(), tmp.file("dst").c_str()));
  EXPECT_EQ(data, read_file(tmp.file("dst")));
  struct stat sb;
  ASSERT_EQ(0, stat(tmp.file("dst").c_str(), &sb));
  // Opening an existing file with "w" keeps its mode, so 0640 must come from the fchmod.
  EXPECT_EQ(0640u, sb.st_mode & 07777);

  // Through a symbolic link the copy gets the mode of the file, not of the link.
  ASSERT_EQ(0, symlink("src", tmp.file("link").c_str()));
  EXPECT_EQ(0, kavri_copy(tmp.file("link").c_str(), tmp.file("via_link").c_str()));
  ASSERT_EQ(0, stat(tmp.file("via_link").c_str(), &sb));
  EXPECT_EQ(0640u, sb.st_mode & 07777);
  EXPECT_TRUE(is_file(tmp.file("via_link").c_str()));

  ASSERT_TRUE(write_file(tmp.file("empty"), ""));
  // The first fread returns 0 without an error flag, which ends the loop as a normal end of file.
  EXPECT_EQ(0, kavri_copy(tmp.file("empty").c_str(), tmp.file("empty_copy").c_str()));
  EXPECT_TRUE(is_file(tmp.file("empty_copy").c_str()));
  EXPECT_EQ("", read_file(tmp.file("empty_copy")));
}

TEST(Filesys, CopyFailures) {
  ScopedTempDir tmp;
  ASSERT_TRUE(write_file(tmp.file("dst"), "keep"));
  // The source is opened first, so this failure comes before the destination is opened with "w".
  EXPECT_EQ(ERR_FOPEN, kavri_copy(tmp.file("missing").c_str(), tmp.file("dst").c_str()));
  EXPECT_EQ("keep", read_file(tmp.file("dst")));  // not emptied
  EXPECT_EQ(ERR_FOPEN, kavri_copy(tmp.file("dst").c_str(), tmp.file("no_dir/x").c_str()));

  // The same file under two names is left as it is.
  ASSERT_EQ(0, symlink("dst", tmp.file("alias").c_str()));
  // stat follows the alias to the same device and inode as the open source, so the function
  // returns before "w" would empty the file.
  EXPECT_EQ(0, kavri_copy(tmp.file("dst").c_str(), tmp.file("alias").c_str()));
  EXPECT_EQ(0, kavri_copy(tmp.file("dst").c_str(), tmp.file("dst").c_str()));
  EXPECT_EQ("keep", read_file(tmp.file("dst")));

  // A read error is not passed off as a complete copy.
  ASSERT_EQ(0, mkdir(tmp.file("dir").c_str(), 0700));
  // A directory can be opened for reading, but reading from it fails, so only the ferror check
  // tells this from an empty file.
  EXPECT_EQ(ERR_FREAD, kavri_copy(tmp.file("dir").c_str(), tmp.file("from_dir").c_str()));

  // /dev/full refuses every write; the data may be buffered until the close.
  if (kavri_file_exists("/dev/full")) {
    // Four bytes fit in the stdio buffer, so fwrite succeeds and fflush reports the failure. Owner
    // and mode are then left alone, since they are set only after a successful flush.
    EXPECT_EQ(ERR_FWRITE, kavri_copy(tmp.file("dst").c_str(), "/dev/full"));
  }
}

TEST(Filesys, ReadFileMalloc) {
  ScopedTempDir tmp;
  const std::string f = tmp.file("f");
  ASSERT_TRUE(write_file(f, "0123456789"));
  struct Case {
    std::size_t max_len;
    bool tail;
    const char* want;
  };
  // A limit equal to the size (10) or above it (20) reads everything, even with tail. For a limit
  // of 4 with tail the read starts at 10 - 4 = 6 and gives "6789".
  const Case cases[] = {
      {0, false, "0123456789"}, {0, true, "0123456789"}, {10, true, "0123456789"},
      {20, true, "0123456789"}, {4, false, "0123"},      {4, true, "6789"},
      {1, true, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max_len << (c.tail ? " tail" : " head"));
    char* buf = nullptr;
    ASSERT_EQ(0, read_file_malloc(f.c_str(), buf, c.max_len, c.tail));
    EXPECT_STREQ(c.want, buf);
    free(buf);
    // Starts non-empty to show that the old text is replaced, not appended to.
    std::string s = "old";
    EXPECT_EQ(0, read_file_string(f.c_str(), s, c.max_len, c.tail));
    EXPECT_EQ(c.want, s);
  }

  ASSERT_TRUE(write_file(tmp.file("empty"), ""));
  std::string s = "old";
  // For size 0 the buffer is one byte, holding just the terminator.
  EXPECT_EQ(0, read_file_string(tmp.file("empty").c_str(), s));
  EXPECT_EQ("", s);

  // Stays null through both failures below, because buf is assigned only after a successful read.
  char* untouched = nullptr;
  EXPECT_EQ(ERR_NOT_FOUND, read_file_malloc(tmp.file("missing").c_str(), untouched));
  EXPECT_EQ(nullptr, untouched);
  s = "old";
  // Here the string does change on failure: it is cleared before the file is looked at.
  EXPECT_EQ(ERR_NOT_FOUND, read_file_string(tmp.file("missing").c_str(), s));
  EXPECT_EQ("", s);
  ASSERT_EQ(0, mkdir(tmp.file("dir").c_str(), 0700));
  // stat and opening work on a directory, so the failure comes at the read, after the buffer was
  // allocated; the function frees it itself.
  EXPECT_EQ(ERR_FREAD, read_file_malloc(tmp.file("dir").c_str(), untouched));
  EXPECT_EQ(nullptr, untouched);
}
