// kavri-unzip on damaged, hostile and unusual archives and command lines:
// every case ends with its message and status, nothing crashes, and
// nothing lands outside the extraction root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "zip/crc32.h"
#include "zip/extract/unzip.h"
#include "zip/extract/unzip_test_util.h"

using kavri_test::central_at;
using kavri_test::end_record_at;
using kavri_test::get32;
using kavri_test::put16;
using kavri_test::put32;
using kavri_test::read_file;
using kavri_test::run_python;
using kavri_test::run_unzip;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

namespace fs = std::filesystem;

// small.zip: hello.txt (stored, 6 bytes), data.txt (deflated), d/ and
// d/f.txt, all from a Unix host.
const char* const SMALL_ARCHIVE = R"PY(
with zipfile.ZipFile('small.zip', 'w') as z:
    for name, data, method in [('hello.txt', b'hello\n', zipfile.ZIP_STORED),
                               ('data.txt', b'some data, ' * 500, zipfile.ZIP_DEFLATED),
                               ('d/', b'', zipfile.ZIP_STORED),
                               ('d/f.txt', b'in d\n', zipfile.ZIP_DEFLATED)]:
        zi = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
        zi.create_system = 3
        zi.external_attr = (0o40755 << 16 | 0x10) if name.endswith('/') else 0o100644 << 16
        zi.compress_type = method
        z.writestr(zi, data)
)PY";

// An archive of the given members: (name, data, unix mode) in Python syntax.
std::string archive_script(const std::string& file, const std::string& members) {
  return "with zipfile.ZipFile('" + file +
         "', 'w') as z:\n"
         "    for name, data, mode in [" +
         members +
         "]:\n"
         "        zi = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))\n"
         "        zi.create_system = 3\n"
         "        zi.external_attr = mode << 16\n"
         "        zi.compress_type = zipfile.ZIP_DEFLATED\n"
         "        z.writestr(zi, data)\n";
}

// All paths below 'root', relative to it.
std::set<std::string> list_tree(const std::string& root) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    names.insert(it->path().lexically_relative(root).string());
  }
  return names;
}

class UnzipHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto py = run_python(dir_.path(), SMALL_ARCHIVE);
    ASSERT_EQ(0, py.status) << py.err;
    small_ = read_file(dir_.file("small.zip"));
  }
  // Writes 'bytes' as bad.zip and extracts it quietly into out/.
  kavri_test::RunResult extract(const std::string& bytes) {
    write_file(dir_.file("bad.zip"), bytes);
    return run_unzip(dir_.path(), {"-oq", "-d", "out", "bad.zip"});
  }
  // Only the archives, the script and out/ may exist in the test directory.
  void expect_nothing_outside() {
    for (const std::string& name : list_tree(dir_.path())) {
      if (name.rfind("out", 0) == 0 || name.find(".zip") != std::string::npos ||
          name == "make_archive.py" || name == "outside") {
        continue;
      }
      ADD_FAILURE() << "unexpected " << name;
    }
  }
  ScopedTempDir dir_;
  std::string small_;
};

const std::string NOT_FOUND_TEXT =
    "  End-of-central-directory signature not found.  Either this file is not\n"
    "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
    "  latter case the central directory and zipfile comment will be found on\n"
    "  the last disk(s) of this archive.\n";

const std::string TRANSFER_CHECK =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode, byte for byte and not as text)\n";

}  // namespace

TEST_F(UnzipHostile, ArchiveNamesAndRetries) {
  write_file(dir_.file("junk"), "this is not an archive at all, just some text\n");
  auto r = run_unzip(dir_.path(), {"-oq", "junk"});
  EXPECT_EQ(9, r.status);
  EXPECT_EQ("[junk]\n" + NOT_FOUND_TEXT +
                "unzip:  cannot find zipfile directory in one of junk or\n"
                "        junk.zip, and cannot find junk.ZIP, period.\n",
            r.err);

  r = run_unzip(dir_.path(), {"-oq", "nothere"});
  EXPECT_EQ(9, r.status);
  EXPECT_EQ("unzip:  cannot find or open nothere, nothere.zip or nothere.ZIP.\n", r.err);

  // "small" is found as small.zip.
  r = run_unzip(dir_.path(), {"-oq", "-d", "out", "small"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("hello\n", read_file(dir_.file("out/hello.txt")));

  // A pattern processes every match; directories are counted apart.
  ASSERT_TRUE(fs::create_directory(dir_.file("dir.zip")));
  fs::copy_file(dir_.file("small.zip"), dir_.file("second.zip"));
  r = run_unzip(dir_.path(), {"-oq", "-d", "out2", "*.zip"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("2 archives were successfully processed.\n1 \"zipfile\" was a directory.\n", r.err);
  EXPECT_EQ("in d\n", read_file(dir_.file("out2/d/f.txt")));
  r = run_unzip(dir_.path(), {"-oq", "nomatch*.zip"});
  EXPECT_EQ(9, r.status);
  EXPECT_EQ("No zipfiles found.\n", r.err);

  // A FIFO (which nobody writes) and a device are not archives: refused at
  // once, without a read, as an archive that cannot be opened.
  ASSERT_EQ(0, ::mkfifo(dir_.file("pipe").c_str(), 0600));
  for (const char* archive : {"pipe", "/dev/zero"}) {
    SCOPED_TRACE(archive);
    r = run_unzip(dir_.path(), {"-oq", archive});
    EXPECT_EQ(9, r.status);
    EXPECT_EQ(std::string("error:  cannot open zipfile [ ") + archive +
                  " ]\n        not a regular file\nunzip:  cannot find or open " + archive + ", " +
                  archive + ".zip or " + archive + ".ZIP.\n",
              r.err);
  }
}

TEST_F(UnzipHostile, CommandLineErrors) {
  // Every usage error names what is wrong as typed and points to --help.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-d", "a", "-d", "b", "small.zip"},
       "error:  -d option used more than once (only one exdir allowed)\n"},
      {{"-oqd"}, "error:  must specify directory to which to extract with -d option\n"},
      {{"-o", std::string(16225, 'x')},
       "error:  command line parameter #2 exceeds internal size limit\n"},
      {{"--bogus", "small.zip"}, "error:  unknown option --bogus\n"},
      {{"-ox", "small.zip"}, "error:  unknown option -x\n"},
      {{"-l", "-t", "small.zip"}, "error:  -l and -t cannot be used together\n"},
      {{}, "error:  no zipfile name given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = run_unzip(dir_.path(), c.args);
    EXPECT_EQ(10, r.status);
    EXPECT_EQ(c.err + "Try 'kavri-unzip --help'\n", r.err);
    EXPECT_EQ("", r.out);
  }
  // Words from the environment come first; a quoted word keeps its blanks.
  auto r = run_unzip(dir_.path(), {"small.zip"}, {"UNZIP=-o -q -d \"with blank\""});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("hello\n", read_file(dir_.file("with blank/hello.txt")));
  r = run_unzip(dir_.path(), {"-d", "fromopt/a/b", "small.zip"}, {"UNZIP=  ", "UNZIPOPT=-oq"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("hello\n", read_file(dir_.file("fromopt/a/b/hello.txt")));
  // Empty words after the archive (as the entry points pass them) are
  // ignored: everything goes to the current directory.
  ASSERT_TRUE(fs::create_directory(dir_.file("cwd")));
  r = run_unzip(dir_.file("cwd"), {"-oq", "../small.zip", "", "", ""});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((std::set<std::string>{"hello.txt", "data.txt", "d", "d/f.txt"}),
            list_tree(dir_.file("cwd")));
  // Names after the archive select members; a pattern that selects nothing
  // leaves nothing processed.
  r = run_unzip(dir_.path(), {"-oq", "small.zip", "d/*", "-dsel"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((std::set<std::string>{"d", "d/f.txt"}), list_tree(dir_.file("sel")));
  r = run_unzip(dir_.path(), {"-oq", "-d", "sel2", "small.zip", "nothing*"});
  EXPECT_EQ(11, r.status);
  // Without -o an existing file is kept.
  write_file(dir_.file("sel/d/f.txt"), "mine");
  r = run_unzip(dir_.path(), {"-q", "-d", "sel", "small.zip", "d/f.txt"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("   skipping: sel/d/f.txt  (file exists; use -o to overwrite)\n", r.err);
  EXPECT_EQ("mine", read_file(dir_.file("sel/d/f.txt")));
  // An extraction root that is a file cannot be made.
  r = run_unzip(dir_.path(), {"-oq", "-d", "small.zip", "small.zip"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "checkdir:  cannot create extraction directory: small.zip\n           Not a directory\n",
      r.err);
}

TEST_F(UnzipHostile, MemberProblems) {
  std::size_t c0 = central_at(small_, 0);
  std::size_t l0 = get32(small_, c0 + 42);
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    std::string err;
  };
  std::vector<Case> cases;
  {
    std::string b = small_;  // wrong CRC in both headers of hello.txt
    put32(b, c0 + 16, 0x12345678);
    put32(b, l0 + 14, 0x12345678);
    cases.push_back(
        {"bad crc", b, 2, "hello.txt               bad CRC 363a3020  (should be 12345678)\n"});
  }
  {
    std::string b = small_;  // the stored member claims one byte more
    put32(b, c0 + 24, 7);
    put32(b, l0 + 22, 7);
    cases.push_back({"stored sizes", b, 1,
                     "hello.txt:  ucsize 7 <> csize 6 for STORED entry\n"
                     "         continuing with \"compressed\" size value\n"});
  }
  {
    std::string b = small_;  // every member encrypted: each one named once
    for (int i = 0; i < 4; ++i) {
      std::size_t c = central_at(b, i);
      b[c + 8] = static_cast<char>(b[c + 8] | 1);
    }
    cases.push_back({"encrypted", b, 81,
                     "   skipping: hello.txt               encrypted (not supported)\n"
                     "   skipping: data.txt                encrypted (not supported)\n"
                     "   skipping: d/                      encrypted (not supported)\n"
                     "   skipping: d/f.txt                 encrypted (not supported)\n"});
  }
  {
    std::string b = small_;  // an unknown method
    put16(b, c0 + 10, 12);
    cases.push_back({"method 12", b, 81,
                     "   skipping: hello.txt               unsupported compression method 12\n"});
  }
  {
    std::string b = small_;  // the local header holds another name
    b[l0 + 30] = 'j';
    cases.push_back({"name mismatch", b, 1,
                     "bad.zip:  mismatching \"local\" filename (jello.txt),\n"
                     "         continuing with \"central\" filename version\n"});
  }
  {
    std::string b = small_;  // data.txt starts with a block of type 3
    std::size_t l1 = get32(b, central_at(b, 1) + 42);
    b[l1 + 30 + 8] = 0x07;
    cases.push_back(
        {"bad deflate data", b, 2, "  error:  invalid compressed data to inflate data.txt\n"});
  }
  {
    std::string b = small_;  // the first local header lies beyond the end
    put32(b, c0 + 42, 0x00FFFFF0);
    cases.push_back({"offset past end", b, 3, "file #1:  bad zipfile offset (EOF):  16777200\n"});
  }
  {
    std::string b = small_;  // the second entry points into the first member's data
    put32(b, central_at(b, 1) + 42, 40);
    cases.push_back(
        {"offset into data", b, 2, "file #2:  bad zipfile offset (local header sig):  40\n"});
  }
  {
    std::string b = small_;  // data.txt decodes from hello.txt's header: overlap
    put32(b, central_at(b, 1) + 42, 0);
    cases.push_back({"overlap", b, 2, ""});
  }
  {
    std::string b = small_;  // the end record claims 65535 entries
    put16(b, end_record_at(b) + 8, 0xFFFF);
    put16(b, end_record_at(b) + 10, 0xFFFF);
    cases.push_back(
        {"huge count", b, 3,
         "error:  expected central file header signature not found (file #5).\n" + TRANSFER_CHECK});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.file("out"));
    auto r = extract(c.bytes);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (std::string(c.what) != "overlap") {
      EXPECT_EQ(c.err, r.err);
    }
    // Members other than the damaged one are still extracted.
    if (c.status != 81) {
      EXPECT_EQ("in d\n", read_file(dir_.file("out/d/f.txt")));
    }
  }
  expect_nothing_outside();
}

TEST_F(UnzipHostile, DamagedArchivesNeverEscapeOrCrash) {
  // Truncations at every 7th byte and single-bit flips at every 5th byte:
  // each run ends with a defined status and writes only under out/.
  const std::set<int> allowed = {0, 1, 2, 3, 9, 11, 51, 81};
  for (std::size_t cut = 0; cut < small_.size(); cut += 7) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    auto r = extract(small_.substr(0, cut));
    EXPECT_TRUE(allowed.count(r.status)) << r.status << r.err;
  }
  for (std::size_t at = 0; at < small_.size(); at += 5) {
    SCOPED_TRACE("flip at " + std::to_string(at));
    std::string b = small_;
    b[at] = static_cast<char>(b[at] ^ (1 << (at % 8)));
    auto r = extract(b);
    EXPECT_TRUE(allowed.count(r.status)) << r.status << r.err;
  }
  expect_nothing_outside();
}

TEST_F(UnzipHostile, PathsStayUnderTheRoot) {
  auto py = run_python(dir_.path(),
                       archive_script("paths.zip",
                                      "('../evil.txt', b'1', 0o100644), ('/abs.txt', b'2', "
                                      "0o100644), ('a/./b.txt', b'3', 0o100644),"
                                      "('a/..', b'4', 0o100644), ('x/../../y.txt', b'5', "
                                      "0o100644), ('./dotfirst', b'6', 0o100644),"
                                      "('c/.', b'7', 0o100644), ('ver.txt;12', b'8', 0o100644), "
                                      "('ctl\\x01name', b'9', 0o100644),"
                                      "(('d' * 200 + '/') * 5 + 'f' * 100, b'10', 0o100644)"));
  ASSERT_EQ(0, py.status) << py.err;
  auto r = run_unzip(dir_.path(), {"-oq", "-d", "out", "paths.zip"});
  EXPECT_EQ(1, r.status);
  std::string dirs;
  std::set<std::string> dir_set;
  for (int i = 0; i < 5; ++i) {
    dirs += std::string(200, 'd');
    dir_set.insert(dirs);
    dirs += "/";
  }
  // The name is cut to 1023 bytes when read, the path to 1023 bytes.
  std::string cut_name = dirs + std::string(18, 'f');
  std::string full = "out/" + dirs + std::string(14, 'f');
  EXPECT_EQ(
      "warning:  filename too long--truncating.\n"
      "[ " +
          cut_name +
          " ]\n"
          "warning:  stripped absolute path spec from /abs.txt\n"
          "checkdir warning:  path too long; truncating\n"
          "                   out/" +
          cut_name +
          "\n"
          "                -> " +
          full + "\n",
      r.err);
  const std::set<std::string> want = {"evil.txt", "abs.txt", "a",           "a/b.txt", "a/__",
                                      "x",        "x/y.txt", "dotfirst",    "c",       "c/_",
                                      "ver.txt",  "ctlname", full.substr(4)};
  std::set<std::string> got = list_tree(dir_.file("out"));
  for (const std::string& d : dir_set) EXPECT_EQ(1u, got.erase(d)) << d;
  EXPECT_EQ(want, got);
  EXPECT_EQ("10", read_file(dir_.file(full)));
  EXPECT_EQ("5", read_file(dir_.file("out/x/y.txt")));
  expect_nothing_outside();
}

TEST_F(UnzipHostile, DirectoryEntriesSetModesOnlyOnNewDirectories) {
  auto py = run_python(dir_.path(),
                       archive_script("dirs.zip",
                                      "('early/', b'', 0o40500), ('early/f', b'1', 0o100644), "
                                      "('late/f', b'2', 0o100644), ('late/', b'', 0o40500)"));
  ASSERT_EQ(0, py.status) << py.err;
  auto r = run_unzip(dir_.path(), {"-oq", "-d", "out", "dirs.zip"});
  EXPECT_EQ(0, r.status) << r.err;
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(0500u, kavri_test::file_mode(dir_.file("out/early")) & 07777);
  EXPECT_EQ(0777u & ~mask, kavri_test::file_mode(dir_.file("out/late")) & 07777);
  EXPECT_EQ("1", read_file(dir_.file("out/early/f")));
  EXPECT_EQ("2", read_file(dir_.file("out/late/f")));
}

TEST_F(UnzipHostile, SymbolicLinksAreNeverFollowed) {
  ASSERT_TRUE(fs::create_directory(dir_.file("outside")));
  // A link to outside the root, then a member under the link's name.
  auto py =
      run_python(dir_.path(),
                 archive_script("links.zip",
                                "('l', b'../outside', 0o120777), ('l/x.txt', b'through', 0o100644),"
                                "('abs', b'/', 0o120777), ('ok.txt', b'fine', 0o100644)"));
  ASSERT_EQ(0, py.status) << py.err;
  auto r = run_unzip(dir_.path(), {"-oq", "-d", "out", "links.zip"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "checkdir error:  out/l exists but is not directory\n                 unable to process "
      "l/x.txt.\n",
      r.err);
  EXPECT_EQ("../outside", fs::read_symlink(dir_.file("out/l")).string());
  EXPECT_EQ("/", fs::read_symlink(dir_.file("out/abs")).string());
  EXPECT_EQ("fine", read_file(dir_.file("out/ok.txt")));
  EXPECT_TRUE(fs::is_empty(dir_.file("outside")));

  // Extracting again: the link from the first run is now real, and the
  // member under it is still refused.
  r = run_unzip(dir_.path(), {"-oq", "-d", "out", "links.zip"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "checkdir error:  out/l exists but is not directory\n                 unable to process "
      "l/x.txt.\n",
      r.err);
  EXPECT_TRUE(fs::is_empty(dir_.file("outside")));

  // A link that was in the root before: members below it are refused.
  ASSERT_EQ(0, ::symlink("../outside", dir_.file("out/d").c_str()));
  r = run_unzip(dir_.path(), {"-oq", "-d", "out", "small.zip"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "checkdir error:  out/d exists but is not directory\n                 unable to process d/.\n"
      "checkdir error:  out/d exists but is not directory\n                 unable to process "
      "d/f.txt.\n",
      r.err);
  EXPECT_TRUE(fs::is_empty(dir_.file("outside")));
  expect_nothing_outside();
}

TEST_F(UnzipHostile, FailedWritesAskOnlyWhenNotQuiet) {
  auto py = run_python(
      dir_.path(),
      archive_script("big.zip",
                     "('a.bin', os.urandom(200000), 0o100644), ('b.txt', b'small', 0o100644)"));
  ASSERT_EQ(0, py.status) << py.err;
  // The file size limit makes writes past 64 KiB fail with EFBIG. Only a
  // run that is not quiet asks; the answer comes from standard input.
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 64; exec \"$0\" $1 -d out big.zip",
                                   kavri_test::bin_path("kavri-unzip"), "-o"};
  auto r = kavri_test::run_program(argv, dir_.path(), "y\n");
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("out/a.bin:  write error (disk full?).  Continue? (y/n/^C) ", r.err);
  EXPECT_EQ("small", read_file(dir_.file("out/b.txt")));
  fs::remove_all(dir_.file("out"));
  r = kavri_test::run_program(argv, dir_.path(), "n\n");
  EXPECT_EQ(50, r.status);
  EXPECT_EQ(
      "out/a.bin:  write error (disk full?).  Continue? (y/n/^C) warning:  out/a.bin is probably "
      "truncated\n",
      r.err);
  EXPECT_FALSE(kavri_test::file_exists(dir_.file("out/b.txt")));

  // Quiet mode, as programs call the extractor, never asks and never reads
  // standard input: the failed write ends the archive as a "no" would.
  fs::remove_all(dir_.file("out"));
  argv.back() = "-oq";
  r = kavri_test::run_program(argv, dir_.path(), "y\n");
  EXPECT_EQ(50, r.status);
  EXPECT_EQ("out/a.bin:  write error (disk full?)\nwarning:  out/a.bin is probably truncated\n",
            r.err);
  EXPECT_FALSE(kavri_test::file_exists(dir_.file("out/b.txt")));
}

TEST_F(UnzipHostile, EmptyAndPrependedArchives) {
  auto py = run_python(dir_.path(), "zipfile.ZipFile('empty.zip', 'w').close()\n");
  ASSERT_EQ(0, py.status) << py.err;
  auto r = run_unzip(dir_.path(), {"-oq", "-d", "out", "empty.zip"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("warning [empty.zip]:  zipfile is empty\n", r.err);
  // An empty archive after other data is empty too.
  r = extract(std::string(100, 'x') + read_file(dir_.file("empty.zip")));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "warning [bad.zip]:  100 extra bytes at beginning or within zipfile\n"
      "  (attempting to process anyway)\n"
      "warning [bad.zip]:  zipfile is empty\n",
      r.err);
  // 100 bytes prepended, and the first entry's offset already counts them:
  // the first member is found without the adjustment, the next with it.
  std::string b = std::string(100, 'x') + small_;
  std::size_t c0 = central_at(small_, 0) + 100;
  put32(b, c0 + 42, 100);
  r = extract(b);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "warning [bad.zip]:  100 extra bytes at beginning or within zipfile\n"
      "  (attempting to process anyway)\n"
      "file #1:  bad zipfile offset (local header sig):  200\n  (attempting to re-compensate)\n"
      "file #2:  bad zipfile offset (local header sig):  " +
          std::to_string(get32(small_, central_at(small_, 1) + 42)) +
          "\n  (attempting to re-compensate)\n",
      r.err);
  EXPECT_EQ("hello\n", read_file(dir_.file("out/hello.txt")));
  EXPECT_EQ("in d\n", read_file(dir_.file("out/d/f.txt")));
}

TEST_F(UnzipHostile, ToMemory) {
  auto py = run_python(dir_.path(), archive_script("mem.zip",
                                                   "('bin', b'a\\x00b\\x00' * 40000, 0o100644),"
                                                   "('empty', b'', 0o100644)"));
  ASSERT_EQ(0, py.status) << py.err;
  std::string archive = dir_.file("mem.zip");
  UNZIP_BUFFER buf;
  int status = -1;
  ASSERT_EQ(1, unzipToMemory(archive.c_str(), "bin", &buf, &status));
  EXPECT_EQ(0, status);
  std::string want;
  for (int i = 0; i < 40000; ++i) want.append("a\0b\0", 4);
  EXPECT_TRUE(std::string(buf.strptr, buf.strlength) == want);
  EXPECT_EQ('\0', buf.strptr[buf.strlength]);
  unzip_buffer_free(&buf);
  ASSERT_EQ(1, unzipToMemory(archive.c_str(), "empty", &buf, &status));
  EXPECT_EQ(0u, buf.strlength);
  unzip_buffer_free(&buf);
  EXPECT_EQ(0, unzipToMemory(archive.c_str(), "missing", &buf, &status));
  EXPECT_EQ(11, status);
  EXPECT_EQ(nullptr, buf.strptr);
  EXPECT_EQ(0, unzipToMemory(std::string(16225, 'a').c_str(), "bin", &buf, &status));
  EXPECT_EQ(10, status);
  // A member that decodes to more than its recorded size is refused rather
  // than grown without bound.
  std::string b = read_file(archive);
  std::size_t c0 = central_at(b, 0);
  put32(b, c0 + 24, 10);
  put32(b, get32(b, c0 + 42) + 22, 10);
  write_file(dir_.file("lying.zip"), b);
  EXPECT_EQ(0, unzipToMemory(dir_.file("lying.zip").c_str(), "bin", &buf, &status));
  EXPECT_EQ(2, status);
  EXPECT_EQ(nullptr, buf.strptr);
}

TEST_F(UnzipHostile, ToMemoryWithHugeRecordedSize) {
  // One deflated member whose zip64 field records an uncompressed size of
  // 2^64 - 1: the buffer grows with the data actually decoded (nothing near
  // the recorded size is asked for), and the member, shorter than recorded,
  // is refused.
  auto py = run_python(dir_.path(), R"PY(
import zlib
data = b'zip64 member ' * 10000
co = zlib.compressobj(9, zlib.DEFLATED, -15)
comp = co.compress(data) + co.flush()
crc = zlib.crc32(data)
name = b'big'
z64 = struct.pack('<HHQ', 1, 8, 0xFFFFFFFFFFFFFFFF)
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0x5021, crc, len(comp), 0xFFFFFFFF,
                    len(name), len(z64)) + name + z64
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031E, 45, 0, 8, 0, 0x5021, crc, len(comp),
                      0xFFFFFFFF, len(name), len(z64), 0, 0, 0, 0o100644 << 16, 0) + name + z64
body = local + comp
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(body), 0)
open('huge.zip', 'wb').write(body + central + end)
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  UNZIP_BUFFER buf;
  int status = -1;
  EXPECT_EQ(0, unzipToMemory(dir_.file("huge.zip").c_str(), "big", &buf, &status));
  EXPECT_EQ(2, status);
  EXPECT_EQ(nullptr, buf.strptr);
}

TEST_F(UnzipHostile, ManyMembersAcrossDirectoryBatches) {
  // 150 members: three batches of central-directory entries, each followed
  // by the extraction of its members.
  auto py = run_python(dir_.path(), R"PY(
with zipfile.ZipFile('many.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(150):
        z.writestr('d%d/m%03d.txt' % (i % 7, i), ('member %d\n' % i) * (i + 1))
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  auto r = run_unzip(dir_.path(), {"-oq", "-d", "out", "many.zip"});
  EXPECT_EQ(0, r.status) << r.err;
  for (int i = 0; i < 150; ++i) {
    std::string want;
    for (int k = 0; k <= i; ++k) want += "member " + std::to_string(i) + "\n";
    char name[32];
    std::snprintf(name, sizeof name, "out/d%d/m%03d.txt", i % 7, i);
    ASSERT_EQ(want, read_file(dir_.file(name))) << name;
  }
}

TEST(UnzipCounts, EntryCountIsComparedModulo65536) {
  // 70000 stored one-byte members built here; the end record holds the
  // count modulo 65536, as 16-bit writers without zip64 leave it.
  std::string body, central;
  const int n = 70000;
  auto add16 = [](std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  };
  auto add32 = [&](std::string& s, std::uint32_t v) {
    add16(s, v & 0xFFFF);
    add16(s, v >> 16);
  };
  for (int i = 0; i < n; ++i) {
    std::string name = "f" + std::to_string(i);
    unsigned char byte = static_cast<unsigned char>(i);
    std::uint32_t crc = crc32(0, &byte, 1);
    std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    add32(body, 0x04034b50);
    for (unsigned v : {10u, 0u, 0u, 0u, 0x5021u}) add16(body, v);
    add32(body, crc);
    add32(body, 1);
    add32(body, 1);
    add16(body, static_cast<unsigned>(name.size()));
    add16(body, 0);
    body += name;
    body += static_cast<char>(byte);
    add32(central, 0x02014b50);
    for (unsigned v : {0x031Eu, 10u, 0u, 0u, 0u, 0x5021u}) add16(central, v);
    add32(central, crc);
    add32(central, 1);
    add32(central, 1);
    add16(central, static_cast<unsigned>(name.size()));
    for (int k = 0; k < 4; ++k) add16(central, 0);
    add32(central, 0100644u << 16);
    add32(central, offset);
    central += name;
  }
  std::string end;
  add32(end, 0x06054b50);
  add16(end, 0);
  add16(end, 0);
  add16(end, n & 0xFFFF);
  add16(end, n & 0xFFFF);
  add32(end, static_cast<std::uint32_t>(central.size()));
  add32(end, static_cast<std::uint32_t>(body.size()));
  add16(end, 0);
  ScopedTempDir dir;
  ASSERT_TRUE(write_file(dir.file("counts.zip"), body + central + end));
  UNZIP_BUFFER buf;
  int status = -1;
  ASSERT_EQ(1, unzipToMemory(dir.file("counts.zip").c_str(), "f69999", &buf, &status));
  EXPECT_EQ(0, status);
  ASSERT_EQ(1u, buf.strlength);
  EXPECT_EQ(static_cast<char>(69999 & 0xFF), buf.strptr[0]);
  unzip_buffer_free(&buf);
}

TEST(UnzipMethods, ShrunkMemberGoesThroughUnshrink) {
  // A stored member holding a Shrink stream is relabelled as method 1:
  // two 9-bit literal codes, 'a' (97) and 'b' (98), packed low bit first
  // (97 | 98 << 9 = 0x00C461), then the sizes and CRC of "ab".
  ScopedTempDir dir;
  auto py = run_python(dir.path(), R"PY(
zi = zipfile.ZipInfo('shrunk.txt', (2020, 1, 1, 0, 0, 0))
zi.create_system = 3
zi.external_attr = 0o100644 << 16
with zipfile.ZipFile('s.zip', 'w') as z:
    z.writestr(zi, b'\x61\xc4\x00')
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  std::string b = read_file(dir.file("s.zip"));
  std::size_t c = central_at(b, 0);
  std::size_t l = get32(b, c + 42);
  const unsigned char ab[] = {'a', 'b'};
  // Both headers from their "version needed" field: method +4, CRC +10,
  // uncompressed size +18.
  for (std::size_t h : {c + 6, l + 4}) {
    put16(b, h + 4, 1);
    put32(b, h + 10, crc32(0, ab, 2));
    put32(b, h + 18, 2);
  }
  ASSERT_TRUE(write_file(dir.file("s.zip"), b));
  auto r = run_unzip(dir.path(), {"-oq", "-d", "out", "s.zip"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("ab", read_file(dir.file("out/shrunk.txt")));
}

TEST(UnzipMethods, ImplodedMemberWithHugeRecordedSize) {
  // An imploded member (two trees, 4 KiB dictionary) whose zip64 field
  // records a compressed size of 2^64 - 1. Its 22 bytes: the length and
  // distance trees, each one count byte (3) and four runs of 16 codes of
  // length 6 (0xF5); then ten literals, each a 1 bit and 8 raw bits, low
  // bit first. The decoder stops after the ten bytes and reports how few
  // bytes it used.
  ScopedTempDir dir;
  auto py = run_python(dir.path(), R"PY(
import zlib
data = b'abcdefghij'
bits, nbits = 0, 0
for c in data:
    bits |= (1 | c << 1) << nbits
    nbits += 9
stream = bytes([3, 0xF5, 0xF5, 0xF5, 0xF5] * 2) + bits.to_bytes((nbits + 7) // 8, 'little')
crc = zlib.crc32(data)
name = b'imp'
z64 = struct.pack('<HHQ', 1, 8, 0xFFFFFFFFFFFFFFFF)
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 6, 0, 0x5021, crc, 0xFFFFFFFF, len(data),
                    len(name), len(z64)) + name + z64
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031E, 20, 0, 6, 0, 0x5021, crc, 0xFFFFFFFF,
                      len(data), len(name), len(z64), 0, 0, 0, 0o100644 << 16, 0) + name + z64
body = local + stream
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(body), 0)
open('imp.zip', 'wb').write(body + central + end)
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  auto r = run_unzip(dir.path(), {"-oq", "-d", "out", "imp.zip"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "  warning:  22 bytes required to uncompress to 10 bytes;\n"
      "          supposed to require 18446744073709551615 bytes [imp]\n",
      r.err);
  EXPECT_EQ("abcdefghij", read_file(dir.file("out/imp")));
}
