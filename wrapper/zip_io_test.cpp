// The wrapper's archive steps run in a scratch working directory: the
// initial file list, the choice of the names to pack, the output archive's
// place, and the exits of the failed steps.
#include "wrapper/zip_io.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/error_numbers.h"
#include "lib/filesys_test_hooks.h"
#include "lib/slot_files.h"
#include "regexp/regexp.h"
#include "test_support/test_util.h"
#include "wrapper/job_file.h"
#include "wrapper/wrapper_test_hooks.h"
#include "zip/kavri_zip.h"

namespace {

using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

std::vector<std::string> listing() {
  std::vector<std::string> names;
  DIR* d = ::opendir(".");
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Members of an archive, read with our extractor into a fresh directory.
std::vector<std::string> members(const std::string& archive, const std::string& into) {
  if (kavri_zip(ZIP_EXTRACT, archive, into) != 0) return {"<unreadable>"};
  DIR* d = ::opendir(into.c_str());
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return sorted(names);
}

class ZipIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, ::getcwd(cwd_, sizeof cwd_));
    ASSERT_EQ(0, ::mkdir(tmp_.file("wd").c_str(), 0755));
    ASSERT_EQ(0, ::chdir(tmp_.file("wd").c_str()));
    reset_wrapper_job_for_test();
  }
  void TearDown() override {
    reset_wrapper_job_for_test();
    ASSERT_EQ(0, ::chdir(cwd_));
  }
  void patterns(const std::vector<const char*>& texts) {
    for (const char* t : texts) {
      regexp* re = nullptr;
      ASSERT_EQ(0, re_comp_w(&re, t));
      wrapper_job().zip_patterns.emplace_back(re);
    }
  }
  ScopedTempDir tmp_;
  char cwd_[4096];
};

TEST(ZipIoInVector, ExactMatchOnly) {
  const std::vector<std::string> names = {"a.txt", "B", ""};
  EXPECT_TRUE(in_vector("a.txt", names));
  EXPECT_TRUE(in_vector("", names));
  EXPECT_FALSE(in_vector("b", names));
  EXPECT_FALSE(in_vector("a.tx", names));
  EXPECT_FALSE(in_vector("x", {}));
}

// The list holds every entry in listing order, hidden names and
// directories included, and is read back stripped of surrounding blanks.
TEST_F(ZipIo, InitialFileListWrittenAndRead) {
  std::vector<std::string> none = {"before"};
  read_initial_file_list(none);
  EXPECT_EQ(std::vector<std::string>{"before"}, none);

  for (const char* n : {"wrapper_checkpoint.txt", "input.dat", ".hidden", " padded "}) {
    ASSERT_TRUE(write_file(n, "x"));
  }
  ASSERT_EQ(0, ::mkdir("subdir", 0755));
  const std::vector<std::string> before = listing();
  ASSERT_EQ(0, get_initial_file_list());
  std::string want;
  for (const std::string& n : before) want += n + "\n";
  EXPECT_EQ(want, read_file(INITIAL_FILE_LIST));
  EXPECT_FALSE(kavri_test::file_exists(INITIAL_FILE_LIST_TEMP));

  std::vector<std::string> names = {"before"};
  read_initial_file_list(names);
  EXPECT_EQ(
      sorted({"before", ".hidden", "input.dat", "padded", "subdir", "wrapper_checkpoint.txt"}),
      sorted(names));
}

// New names that a pattern matches, each once, in listing order; names of
// the initial list never, even when rewritten; a matching directory is
// handed on like a file.
TEST_F(ZipIo, ZipInputsAreTheNewMatchingNames) {
  for (const char* n : {"pre_out.txt", "old.log"}) ASSERT_TRUE(write_file(n, "x"));
  ASSERT_EQ(0, get_initial_file_list());
  ASSERT_TRUE(write_file("pre_out.txt", "rewritten by a task"));
  for (const char* n : {"stdout.txt", "run.log", "other.dat", "OUT.TXT"}) {
    ASSERT_TRUE(write_file(n, "y"));
  }
  ASSERT_EQ(0, ::mkdir("outdir", 0755));
  patterns({"out", "log", "^run"});
  std::vector<std::string> names;
  get_zip_inputs(names);
  std::vector<std::string> want;
  for (const std::string& n : listing()) {
    if (n == "stdout.txt" || n == "run.log" || n == "outdir") want.push_back(n);
  }
  EXPECT_EQ(want, names);

  // Without patterns nothing is chosen; a pattern that matches every name
  // also takes the list itself, which appeared after it was recorded.
  wrapper_job().zip_patterns.clear();
  names.clear();
  get_zip_inputs(names);
  EXPECT_TRUE(names.empty());
  patterns({"."});
  get_zip_inputs(names);
  EXPECT_EQ(sorted({"stdout.txt", "run.log", "other.dat", "OUT.TXT", "outdir", INITIAL_FILE_LIST}),
            sorted(names));
}

// The archive goes to the physical path of the output's soft-link file and
// is made once: the archive made is recognized when packing comes again.
TEST_F(ZipIo, OutputArchiveGoesToItsPhysicalPath) {
  EXPECT_EQ(0, do_zip_outputs());  // none configured: nothing happens
  EXPECT_FALSE(kavri_test::file_exists(ZIP_OUTPUT_TEMP));

  const std::string physical = tmp_.file("res.zip");
  ASSERT_TRUE(write_file("res.zip", "<soft_link>" + physical + "</soft_link>\n"));
  ASSERT_EQ(0, get_initial_file_list());
  ASSERT_TRUE(write_file("result.out", "the result"));
  ASSERT_TRUE(write_file("ignored.dat", "z"));
  wrapper_job().zip_filename = "res.zip";
  patterns({"out$"});
  EXPECT_EQ(0, do_zip_outputs());
  EXPECT_FALSE(kavri_test::file_exists(ZIP_OUTPUT_TEMP));
  EXPECT_EQ(std::vector<std::string>{"result.out"}, members(physical, tmp_.file("x1")));
  EXPECT_EQ("the result", read_file(tmp_.file("x1/result.out")));

  ASSERT_TRUE(write_file("later.out", "new"));
  const std::string made = read_file(physical);
  EXPECT_EQ(0, do_zip_outputs());
  EXPECT_EQ(made, read_file(physical));
  EXPECT_FALSE(kavri_test::file_exists(ZIP_OUTPUT_TEMP));

  // Without a soft link the logical name is the physical path.
  wrapper_job().zip_filename = "plain.zip";
  EXPECT_EQ(0, do_zip_outputs());
  EXPECT_EQ(sorted({"later.out", "result.out"}), members("plain.zip", tmp_.file("x2")));

  // Only the archive the job made counts as made: one cut short anywhere
  // (or anything else there) is not the job's, and is left alone.
  const std::string whole = read_file("plain.zip");
  for (std::size_t keep : {std::size_t{0}, std::size_t{30}, whole.size() - 30, whole.size() - 1}) {
    SCOPED_TRACE(keep);
    ASSERT_TRUE(write_file("plain.zip", whole.substr(0, keep)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ERR_INVALID_PARAM, do_zip_outputs());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              err.find("output archive plain.zip: plain.zip is already there and "
                       "was not made by this job; not replaced, the job fails\n"))
        << err;
    EXPECT_EQ(whole.substr(0, keep), read_file("plain.zip"));
  }
}

// Input archives are unpacked in order through their soft-link files; a
// name not in the directory is skipped. In a client's slot (init data
// present) the links are deleted, the archives stay where they are;
// standalone, the names stay and are recorded. Either way nothing is
// unpacked again.
TEST_F(ZipIo, InputArchivesUnpackedInOrder) {
  ASSERT_EQ(0, ::mkdir(tmp_.file("src").c_str(), 0755));
  ASSERT_TRUE(write_file(tmp_.file("src/common.txt"), "first"));
  ASSERT_TRUE(write_file(tmp_.file("src/a.txt"), "a"));
  const std::vector<std::string> one = {tmp_.file("src/common.txt"), tmp_.file("src/a.txt")};
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, tmp_.file("one.zip"), &one));
  ASSERT_TRUE(write_file(tmp_.file("src/common.txt"), "second"));
  const std::vector<std::string> two = {tmp_.file("src/common.txt")};
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, tmp_.file("two.zip"), &two));
  for (const bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "standalone" : "in a client's slot");
    for (const std::string& n : listing()) {
      ASSERT_EQ(0, ::unlink(n.c_str()));
    }
    if (!standalone) {
      ASSERT_TRUE(write_file(INIT_DATA_FILE, "<app_init_data/>"));
    }
    ASSERT_TRUE(write_file("in1.zip", "<soft_link>" + tmp_.file("one.zip") + "</soft_link>\n"));
    ASSERT_TRUE(write_file("in2.zip", "<soft_link>" + tmp_.file("two.zip") + "</soft_link>\n"));
    EXPECT_EQ(!standalone, !unzip_keeps_archives());
    wrapper_job().unzip_filenames = {"in1.zip", "absent.zip", "in2.zip"};
    EXPECT_EQ(0, do_unzip_inputs());
    EXPECT_EQ("second", read_file("common.txt"));
    EXPECT_EQ("a", read_file("a.txt"));
    if (standalone) {
      EXPECT_EQ(sorted({"a.txt", "common.txt", "in1.zip", "in2.zip", UNPACKED_INPUTS_LIST}),
                sorted(listing()));
      EXPECT_EQ("in1.zip\nin2.zip\n", read_file(UNPACKED_INPUTS_LIST));
    } else {
      EXPECT_EQ(sorted({"a.txt", "common.txt", INIT_DATA_FILE}), sorted(listing()));
    }
    EXPECT_TRUE(kavri_test::file_exists(tmp_.file("one.zip")));
    // Nothing is left to unpack again.
    ASSERT_TRUE(write_file("common.txt", "changed"));
    EXPECT_EQ(0, do_unzip_inputs());
    EXPECT_EQ("changed", read_file("common.txt"));
  }
}

// A failed step prints its message and returns a non-zero result (the
// driver then ends the wrapper with status 1); the archive writer's own
// "nothing to do" still ends the process itself.
TEST_F(ZipIo, FailedStepsReportAndFail) {
  ASSERT_TRUE(write_file("bad.zip", "not an archive"));
  wrapper_job().unzip_filenames = {"bad.zip"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(9, do_unzip_inputs());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("kavri_unzip() error: 9\n")) << err;
  EXPECT_NE(std::string::npos, err.find("): status 9: no archive found")) << err;
  wrapper_job().unzip_filenames.clear();

  ASSERT_EQ(0, ::mkdir(INITIAL_FILE_LIST_TEMP, 0755));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_FOPEN, get_initial_file_list());
  EXPECT_EQ("kavri_fopen() error: -108\nP: error -108: fopen() failed\n",
            kavri_test::without_log_prefixes(testing::internal::GetCapturedStderr()));
  ASSERT_EQ(0, ::rmdir(INITIAL_FILE_LIST_TEMP));
  // A list that cannot be written whole (here: no room for a single
  // byte) is not moved into place.
  const auto list_without_room = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    const int rc = get_initial_file_list();
    struct stat st;
    const bool none_left =
        ::lstat(INITIAL_FILE_LIST, &st) != 0 && ::lstat(INITIAL_FILE_LIST_TEMP, &st) != 0;
    std::_Exit(rc == ERR_FWRITE && none_left ? 0 : 1);
  };
  // (The limit keeps the message from the death test's capture file too.)
  EXPECT_EXIT(list_without_room(), ::testing::ExitedWithCode(0), "");
  // A link left at the temporary name is replaced, never written through.
  ASSERT_TRUE(write_file(tmp_.file("outside"), "untouched"));
  ASSERT_EQ(0, ::symlink(tmp_.file("outside").c_str(), INITIAL_FILE_LIST_TEMP));
  ASSERT_EQ(0, get_initial_file_list());
  EXPECT_EQ("untouched", read_file(tmp_.file("outside")));
  EXPECT_NE(std::string::npos, read_file(INITIAL_FILE_LIST).find("wrapper_checkpoint.txt\n"));
  ASSERT_EQ(0, ::unlink(INITIAL_FILE_LIST));

  // Nothing to pack: the writer ends the process with its own status.
  ASSERT_EQ(0, get_initial_file_list());
  wrapper_job().zip_filename = "out.zip";
  patterns({"nothing-has-this-name"});
  EXPECT_EXIT(do_zip_outputs(), ::testing::ExitedWithCode(12), "");
  EXPECT_FALSE(kavri_test::file_exists("out.zip"));

  // A file the writer cannot open (a socket) gives its result 18.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_LE(0, sock);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "sock_out");
  ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  wrapper_job().zip_patterns.clear();
  patterns({"out"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(18, do_zip_outputs());
  err = kavri_test::without_log_prefixes(testing::internal::GetCapturedStderr());
  ::close(sock);
  const std::string last =
      "kavri_zip() failed: 18\nP: status 18: File not found or no read permission\n";
  EXPECT_TRUE(err.size() >= last.size() &&
              err.compare(err.size() - last.size(), last.size(), last) == 0)
      << err;
}

// The moves are retried for a few seconds before they fail (on the tests'
// clock, which takes no real time).
TEST_F(ZipIo, FailedListMoveFails) {
  ASSERT_EQ(0, ::mkdir(INITIAL_FILE_LIST, 0755));
  ASSERT_TRUE(write_file(std::string(INITIAL_FILE_LIST) + "/in_the_way", ""));
  ScopedRetryClock clock;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_RENAME, get_initial_file_list());
  EXPECT_EQ("kavri_rename() error: -109\nP: error -109: rename() failed\n",
            kavri_test::without_log_prefixes(testing::internal::GetCapturedStderr()));
}

TEST_F(ZipIo, FailedArchiveMoveFails) {
  ASSERT_TRUE(write_file("new.out", "data"));
  ASSERT_TRUE(
      write_file("res.zip", "<soft_link>" + tmp_.file("missing/res.zip") + "</soft_link>\n"));
  wrapper_job().zip_filename = "res.zip";
  patterns({"out"});
  ScopedRetryClock clock;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_RENAME, do_zip_outputs());
  EXPECT_EQ("failed to rename temp.zip: -109\nP: error -109: rename() failed\n",
            kavri_test::without_log_prefixes(testing::internal::GetCapturedStderr()));
}

}  // namespace
