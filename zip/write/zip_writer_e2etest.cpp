// The archive writer end to end: kavri-zip runs as its own process, and
// the archives it writes are read back with Python's zipfile and bsdtar.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support/test_util.h"
#include "zip/write/zip_reference_test_util.h"

namespace {

using kavri_test::RunResult;
using kavri_test::ScopedTempDir;

RunResult kzip(const ScopedTempDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {kavri_test::bin_path("kavri-zip")};
  argv.insert(argv.end(), args.begin(), args.end());
  return kavri_test::run_program(argv, dir.path(), "", env);
}

using kavri_test::names_in;

bool has_temporary(const std::string& path) {
  for (const std::string& n : names_in(path)) {
    if (n.rfind("zi", 0) == 0 && n.size() == 8) return true;
  }
  return false;
}

std::string random_bytes(std::size_t n, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(alphabet == 256 ? rng() & 0xFF : 'a' + rng() % alphabet);
  return s;
}

std::string text_bytes(std::size_t n, unsigned seed) {
  static const char* words[] = {"the",      "archive", "writer",  "packs", "job", "output",
                                "files",    "into",    "one",     "zip",   "for", "volunteer",
                                "machines", "and",     "results", "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 16];
    s += ' ';
  }
  s.resize(n);
  return s;
}

std::string internal_attributes(const std::string& archive) {
  RunResult r = kavri_test::run_program(
      {kavri_test::python3(), "-c",
       "import sys, zipfile\n"
       "print(' '.join('%s:%d:%d' % (i.filename, i.compress_type, i.internal_attr)"
       " for i in zipfile.ZipFile(sys.argv[1]).infolist()))",
       archive});
  return r.out;
}

}  // namespace

TEST(ZipWriter, Help) {
  ScopedTempDir dir;
  RunResult r = kzip(dir, {"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.rfind("usage: kavri-zip", 0));
}

// Fatal errors: the two-line message on standard output, the error's code
// as exit status, and neither an archive nor a temporary file left behind.
// Errors in the command line itself go to standard error instead, with the
// option named as typed and a pointer to --help.
TEST(ZipWriter, FatalErrorsPrintTheMessageAndLeaveNothing) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char* out;
    bool usage = false;  // the message goes to standard error, with the hint
  };
  const Case cases[] = {
      {{"-j9q", "out.zip"}, {}, 12, "\nzip error: Nothing to do! (out.zip)\n"},
      {{"-j9q", "out.zip", "missing", "a/none"}, {}, 12, "\nzip error: Nothing to do! (out.zip)\n"},
      {{"-j9q", "out", "missing"}, {}, 12, "\nzip error: Nothing to do! (out.zip)\n"},
      {{"-j9q", "out.zip", "a"}, {}, 12, "\nzip error: Nothing to do! (out.zip)\n"},  // a directory
      {{"-j9q", "out.zip", "a/x.dat", "b/x.dat"},
       {},
       16,
       "\nzip error: Invalid command arguments (cannot repeat names in zip file)\n"},
      {{"-j9q", "out.zip", "a/x.dat", "-x"},
       {},
       16,
       "\nzip error: Invalid command arguments (unsupported option: -x)\n",
       true},
      {{"--bogus", "out.zip", "a/x.dat"},
       {},
       16,
       "\nzip error: Invalid command arguments (unsupported option: --bogus)\n",
       true},
      {{"-", "out.zip", "a/x.dat"},
       {},
       16,
       "\nzip error: Invalid command arguments (unsupported option: -)\n",
       true},
      {{"-j9q", "out.zip", "a/x.dat"},
       {"ZIPOPT=-v"},
       16,
       "\nzip error: Invalid command arguments (unsupported option: -v)\n",
       true},
      {{"-j9q"}, {}, 16, "\nzip error: Invalid command arguments (no zip file name)\n", true},
      {{"-j9q", "b/..", "b/x.dat"},
       {},
       15,
       "zip I/O error: Is a directory\nzip error: Could not create output file (b/..)\n"},
      {{"-j9q", "nodir/out.zip", "a/x.dat"},
       {},
       15,
       "zip I/O error: No such file or directory\nzip error: Could not create output file "
       "(nodir/out.zip)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ScopedTempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("a").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(dir.file("b").c_str(), 0755));
    ASSERT_TRUE(kavri_test::write_file(dir.file("a/x.dat"), "one"));
    ASSERT_TRUE(kavri_test::write_file(dir.file("b/x.dat"), "two"));
    RunResult r = kzip(dir, c.args, c.env);
    EXPECT_EQ(c.status, r.status);
    if (c.usage) {
      EXPECT_EQ("", r.out);
      EXPECT_EQ(std::string(c.out) + "Try 'kavri-zip --help'\n", r.err);
    } else {
      EXPECT_EQ(c.out, r.out);
      EXPECT_EQ("", r.err);
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), names_in(dir.path()));
  }
}

// What is added, in which order and under which name: missing files,
// directories, a repeated path and a file named like the archive are left
// out silently; a link is archived with its target's contents and mode.
TEST(ZipWriter, CollectsTheListedFilesInOrder) {
  ScopedTempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("target").c_str(), 0755));
  ASSERT_TRUE(kavri_test::write_file(dir.file("c.txt"), "third letter\n"));
  ASSERT_TRUE(kavri_test::write_file(dir.file("sub/a.bin"), random_bytes(5000, 1)));
  ASSERT_TRUE(kavri_test::write_file(dir.file("sub/b"), text_bytes(20000, 2)));
  ASSERT_TRUE(kavri_test::write_file(dir.file("sub/out.zip"), "not the archive"));
  ASSERT_TRUE(kavri_test::write_file(dir.file("target/real"), "linked contents"));
  ASSERT_EQ(0, ::chmod(dir.file("target/real").c_str(), 0640));
  ASSERT_EQ(0, ::symlink("target/real", dir.file("link").c_str()));

  RunResult r = kzip(dir, {"-j9q", "out.zip", "c.txt", "missing", "sub", "sub/a.bin", "sub/out.zip",
                           "link", "sub/b", "sub/a.bin"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_FALSE(has_temporary(dir.path()));
  const std::vector<kavri_test::Member> members = {{"c.txt", dir.file("c.txt")},
                                                   {"a.bin", dir.file("sub/a.bin")},
                                                   {"link", dir.file("link")},
                                                   {"b", dir.file("sub/b")}};
  EXPECT_EQ("", kavri_test::python_check(dir.file("out.zip"), members));
  EXPECT_EQ("", kavri_test::bsdtar_check(dir.file("out.zip"), members));
  // Text and binary as the compressor classified them; short and random
  // files are stored whole.
  EXPECT_EQ("c.txt:0:1 a.bin:0:0 link:0:1 b:8:1\n", internal_attributes(dir.file("out.zip")));
}

// Below level 9, names with the suffixes of compressed formats are stored
// without compression; level 9 compresses everything.
TEST(ZipWriter, SuffixesStoredBelowLevelNine) {
  struct Case {
    const char* option;
    const char* want;
  };
  const Case cases[] = {
      {"-jq", "inner.zip:0:0 INNER.ARJ:0:0 plain.txt:8:1\n"},
      {"-j9q", "inner.zip:8:1 INNER.ARJ:8:1 plain.txt:8:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ScopedTempDir dir;
    for (const char* name : {"inner.zip", "INNER.ARJ", "plain.txt"}) {
      ASSERT_TRUE(kavri_test::write_file(dir.file(name), text_bytes(5000, 7)));
    }
    RunResult r = kzip(dir, {c.option, "out.zip", "inner.zip", "INNER.ARJ", "plain.txt"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(c.want, internal_attributes(dir.file("out.zip")));
    EXPECT_EQ("", kavri_test::python_check(
                      dir.file("out.zip"),
                      kavri_test::members_of(dir.path(), {"inner.zip", "INNER.ARJ", "plain.txt"})));
  }
}

// Without -j the directory parts stay, cleaned of "." and ".." so that no
// name leads out of the directory it is extracted into.
TEST(ZipWriter, KeepsCleanDirectoryPartsWithoutJ) {
  ScopedTempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.file("d").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("w").c_str(), 0755));
  ASSERT_TRUE(kavri_test::write_file(dir.file("d/f.txt"), "in a directory\n"));
  // Run from w/ so that "../d" is a real path that climbs.
  RunResult r = kavri_test::run_program(
      {kavri_test::bin_path("kavri-zip"), "-q", "out.zip", "../d/f.txt", "../d"}, dir.file("w"));
  ASSERT_EQ(0, r.status) << r.out << r.err;
  RunResult names = kavri_test::run_program(
      {kavri_test::python3(), "-c",
       "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist())",
       dir.file("w/out.zip")});
  EXPECT_EQ("['d/f.txt', 'd/']\n", names.out);
  EXPECT_EQ("",
            kavri_test::bsdtar_check(dir.file("w/out.zip"), {{"d/f.txt", dir.file("d/f.txt")}}));
}

// A directory on the command line is not descended into: outside quiet
// mode the writer says that only its entry is stored (or, with -j, that it
// is left out); Python's zipfile sees what was stored.
TEST(ZipWriter, ListedDirectoryWarnsThatItsFilesAreNotAdded) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* names;  // as Python lists them
  };
  const Case cases[] = {
      {{"out.zip", "d"},
       "\tzip warning: storing the directory entry only (its files are not added): d/\n",
       "['d/']\n"},
      {{"-j", "out.zip", "d", "top.txt"},
       "\tzip warning: ignoring directory (its files are not added): d\n",
       "['top.txt']\n"},
      {{"-q", "out.zip", "d", "top.txt"}, "", "['d/', 'top.txt']\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ScopedTempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("d").c_str(), 0755));
    ASSERT_TRUE(kavri_test::write_file(dir.file("d/f.txt"), "inside\n"));
    ASSERT_TRUE(kavri_test::write_file(dir.file("top.txt"), "beside\n"));
    RunResult r = kzip(dir, c.args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
    RunResult names = kavri_test::run_program(
        {kavri_test::python3(), "-c",
         "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist())",
         dir.file("out.zip")});
    EXPECT_EQ(c.names, names.out);
  }
}

// Warnings appear only when the writer is not quiet; "ZIPOPT", or when it
// is blank "ZIP", supplies option words.
TEST(ZipWriter, OptionWordsFromTheEnvironment) {
  struct Case {
    std::vector<std::string> env;
    const char* out;
  };
  const char* warning = "\tzip warning: name not matched: missing\n";
  const Case cases[] = {
      {{}, warning},
      {{"ZIPOPT=-q"}, ""},
      {{"ZIPOPT=  ", "ZIP=-q"}, ""},
      {{"ZIP=\"-q\""}, ""},
      {{"ZIPOPT=-9", "ZIP=-q"}, warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "" : c.env.back());
    ScopedTempDir dir;
    ASSERT_TRUE(kavri_test::write_file(dir.file("a"), "a file\n"));
    RunResult r = kzip(dir, {"-j9", "out.zip", "a", "missing"}, c.env);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", kavri_test::python_check(dir.file("out.zip"),
                                           kavri_test::members_of(dir.path(), {"a"})));
  }
}

// A file that fails to open or to read is never lost silently: a warning
// on standard error (also when quiet) and result 18; the other files are
// in the archive.
TEST(ZipWriter, UnreadableFilesGiveWarningAndResult18) {
  ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("good"), text_bytes(3000, 3)));
  // Reading the process's own memory at offset 0 fails with EIO.
  RunResult r = kzip(dir, {"-j9q", "out.zip", "good", "/proc/self/mem"});
  EXPECT_EQ(18, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("\nzip warning: Input/output error\n", r.err);
  std::vector<kavri_test::Member> members = {{"good", dir.file("good")},
                                             {"mem", dir.file("empty")}};
  ASSERT_TRUE(kavri_test::write_file(dir.file("empty"), ""));
  EXPECT_EQ("", kavri_test::bsdtar_check(dir.file("out.zip"), members));

  // Not quiet: the warnings name the files. /proc/self/status has the
  // size 0 in its status but yields text: the entry holds what was read.
  r = kzip(dir, {"-j9", "out3.zip", "/proc/self/mem", "/proc/self/status", "good"});
  EXPECT_EQ(18, r.status);
  EXPECT_EQ(
      "\tzip warning: could not read input file: mem\n"
      "\tzip warning:  file size changed while zipping /proc/self/status\n",
      r.out);
  EXPECT_EQ("\nzip warning: Input/output error\n", r.err);
  RunResult check =
      kavri_test::run_program({kavri_test::python3(), "-c",
                               "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                               "print(z.testzip(), [(i.filename, i.file_size > 0) for i in "
                               "z.infolist()], z.read('status')[:5])",
                               dir.file("out3.zip")});
  EXPECT_EQ("None [('mem', False), ('status', True), ('good', True)] b'Name:'\n", check.out)
      << check.err;

  if (::geteuid() != 0) {
    ASSERT_TRUE(kavri_test::write_file(dir.file("secret"), "no read permission"));
    ASSERT_EQ(0, ::chmod(dir.file("secret").c_str(), 0200));
    r = kzip(dir, {"-j9q", "out2.zip", "secret", "good"});
    EXPECT_EQ(18, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("zip warning: Permission denied\n", r.err);
    EXPECT_EQ("", kavri_test::python_check(dir.file("out2.zip"), {{"good", dir.file("good")}}));
  }
}

// The finished archive has the mode of a new file under the creation
// mask, not the temporary file's 0600.
TEST(ZipWriter, ArchiveModeFollowsTheCreationMask) {
  for (const char* mask : {"027", "002", "077"}) {
    SCOPED_TRACE(mask);
    ScopedTempDir dir;
    ASSERT_TRUE(kavri_test::write_file(dir.file("a"), "a"));
    RunResult r = kavri_test::run_program(
        {"/bin/sh", "-c", std::string("umask ") + mask + "; exec \"$0\" -j9q out.zip a",
         kavri_test::bin_path("kavri-zip")},
        dir.path());
    ASSERT_EQ(0, r.status) << r.out << r.err;
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file("out.zip").c_str(), &st));
    EXPECT_EQ(0666 & ~std::stoi(mask, nullptr, 8), static_cast<int>(st.st_mode & 07777));
  }
}

// An archive already at the path is replaced only when the new one is
// complete: a plain file is renamed over, a symbolic link or a file with
// other hard links receives the new contents.
TEST(ZipWriter, ReplacesAnExistingArchive) {
  for (const char* kind : {"file", "symlink", "hardlink"}) {
    SCOPED_TRACE(kind);
    ScopedTempDir dir;
    ASSERT_TRUE(kavri_test::write_file(dir.file("a"), "new contents\n"));
    ASSERT_TRUE(kavri_test::write_file(dir.file("real.zip"), "old archive"));
    const std::string kind_s = kind;
    const std::string real = dir.file("real.zip"), out = dir.file("out.zip");
    const int rc = kind_s == "file"      ? ::rename(real.c_str(), out.c_str())
                   : kind_s == "symlink" ? ::symlink("real.zip", out.c_str())
                                         : ::link(real.c_str(), out.c_str());
    ASSERT_EQ(0, rc);
    RunResult r = kzip(dir, {"-j9q", "out.zip", "a", "out.zip"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_FALSE(has_temporary(dir.path()));
    EXPECT_EQ("", kavri_test::python_check(dir.file("out.zip"),
                                           kavri_test::members_of(dir.path(), {"a"})));
    struct stat st;
    ASSERT_EQ(0, ::lstat(dir.file("out.zip").c_str(), &st));
    EXPECT_EQ(kind_s == "symlink", S_ISLNK(st.st_mode));
    if (kind_s != "file") {
      EXPECT_EQ(kavri_test::read_file(dir.file("out.zip")),
                kavri_test::read_file(dir.file("real.zip")));
    }
  }
}

// The independent readers agree with the writer on inputs that reach every
// path of the compressor and the records: empty, six bytes (stored whole),
// text, binary, incompressible, long runs, data across the 64 KiB window,
// blocks ended by the 32767-symbol limit.
TEST(ZipWriter, ReferenceReadersAgreeOnMixedInputs) {
  ScopedTempDir dir;
  std::string window = random_bytes(1000, 9);
  std::string across;
  while (across.size() < 300000)
    across += window + random_bytes(29000 + across.size() % 7000, across.size());
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7) % 251 ^ (i >> 9));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"six.txt", "hello\n"},
      {"text.txt", text_bytes(150000, 4)},
      {"binary.bin", binary},
      {"random.bin", random_bytes(300000, 5)},
      {"zeros", std::string(100000, '\0')},
      {"window.bin", across},
      {"letters.txt",
       random_bytes(200000, 6, 16)},  // literals only: blocks end at the symbol limit
      {"one", "x"},
  };
  std::vector<std::string> args = {"-j9q", "out.zip"};
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(kavri_test::write_file(dir.file(name), bytes));
    args.push_back(name);
    names.push_back(name);
  }
  RunResult r = kzip(dir, args);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(
      "", kavri_test::python_check(dir.file("out.zip"), kavri_test::members_of(dir.path(), names)));
  EXPECT_EQ(
      "", kavri_test::bsdtar_check(dir.file("out.zip"), kavri_test::members_of(dir.path(), names)));
  const std::string attrs = internal_attributes(dir.file("out.zip"));
  EXPECT_NE(std::string::npos, attrs.find("empty:0:0 six.txt:0:1 text.txt:8:1 ")) << attrs;
  EXPECT_NE(std::string::npos, attrs.find(" zeros:8:0 ")) << attrs;
}

TEST(ZipWriter, TwoThousandSmallFiles) {
  ScopedTempDir dir;
  std::vector<std::string> args = {"-j9q", "out.zip"};
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.dat", i);
    ASSERT_TRUE(
        kavri_test::write_file(dir.file(name), text_bytes(static_cast<std::size_t>(i % 300), i)));
    args.push_back(name);
    names.push_back(name);
  }
  RunResult r = kzip(dir, args);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(
      "", kavri_test::python_check(dir.file("out.zip"), kavri_test::members_of(dir.path(), names)));
  EXPECT_EQ(
      "", kavri_test::bsdtar_check(dir.file("out.zip"), kavri_test::members_of(dir.path(), names)));
}

// The program under a file-size limit of 1 MiB (ulimit -f, as a client or
// an administrator may set it): the archive's writes past it fail, and the
// run ends with the write error, status 14, its temporary file removed, at
// one thread as at eight.
TEST(ZipWriter, AFileSizeLimitEndsTheRunWithAWriteError) {
  ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("big"), random_bytes(3000000, 5)));
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    RunResult r = kavri_test::run_program(
        {"/bin/sh", "-c", "ulimit -f 1024; exec \"$0\" \"$@\"", kavri_test::bin_path("kavri-zip"),
         "-T", threads, "-j9q", "out.zip", "big"},
        dir.path());
    EXPECT_EQ(14, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("zip error: Output file write failure")) << r.out;
    EXPECT_EQ(std::vector<std::string>{"big"}, names_in(dir.path()));
  }
}

// An interrupt ends the run with status 9 and the "aborting" message, and
// the temporary file is deleted.
TEST(ZipWriter, SignalEndsTheRunAndDeletesTheTemporary) {
  ScopedTempDir dir;
  // 3 GiB of holes: the writer is busy for seconds, without using the disk.
  const int fd = ::open(dir.file("big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::ftruncate(fd, off_t{3} << 30));
  ::close(fd);
  const std::string out = dir.file("stdout");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    if (::chdir(dir.path().c_str()) != 0) _exit(120);
    const std::string prog = kavri_test::bin_path("kavri-zip");
    ::execl(prog.c_str(), prog.c_str(), "-j9q", "out.zip", "big", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!has_temporary(dir.path()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(has_temporary(dir.path()));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(9, WEXITSTATUS(status));
  EXPECT_EQ("\n\nzip error: Interrupted (aborting)\n", kavri_test::read_file(out));
  EXPECT_EQ((std::vector<std::string>{"big", "stdout"}), names_in(dir.path()));
}
