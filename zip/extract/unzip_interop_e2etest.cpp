// End-to-end tests of kavri-unzip on archives written by Python's zipfile
// module (and 7-Zip for Deflate64): the extracted tree must equal the tree
// the script describes, byte for byte, with modes, times and links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "zip/extract/unzip_test_util.h"

using kavri_test::run_python;
using kavri_test::run_unzip;
using kavri_test::ScopedTempDir;

namespace {

namespace fs = std::filesystem;

// Writes 'archive' with the members listed in Python below and, beside it,
// the tree "expect/" that extracting it must produce. 'options' selects how
// the archive is written.
const char* const MAKE_ARCHIVE = R"PY(
import sys
opts = sys.argv[1:] if len(sys.argv) > 1 else []
opts = os.environ.get('ARCHIVE_OPTS', '').split()
if 'zip64_end' in opts:
    zipfile.ZIP_FILECOUNT_LIMIT = 1  # forces the zip64 end records

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): return self.f.write(b)
    def tell(self): raise io.UnsupportedOperation
    def seek(self, *a): raise io.UnsupportedOperation

big = b''.join(b'line %d of the big member\n' % i for i in range(60000)) + bytes(range(256)) * 700
members = [
    # name, data, mode, date_time, method
    ('a_dir/', b'', 0o40750, (2020, 5, 17, 8, 30, 12), zipfile.ZIP_STORED),
    ('a_dir/inner.txt', b'inside\n', 0o100640, (2021, 1, 2, 3, 4, 6), zipfile.ZIP_DEFLATED),
    ('hello.txt', b'hello\n', 0o100644, (2019, 12, 31, 23, 59, 58), zipfile.ZIP_STORED),
    ('empty', b'', 0o100600, (2000, 1, 1, 0, 0, 0), zipfile.ZIP_DEFLATED),
    ('tool.sh', b'#!/bin/sh\necho hi\n', 0o100755, (2010, 6, 15, 12, 0, 0), zipfile.ZIP_DEFLATED),
    ('deep/er/big.bin', big, 0o100644, (2022, 2, 2, 2, 2, 2), zipfile.ZIP_DEFLATED),
    ('stored_big.bin', big[:300000], 0o100444, (2022, 2, 2, 2, 2, 4), zipfile.ZIP_STORED),
    ('link_to_hello', b'hello.txt', 0o120777, (2018, 1, 1, 1, 1, 2), zipfile.ZIP_STORED),
    ('deep/dir_link', b'er', 0o120755, (2018, 1, 1, 1, 1, 2), zipfile.ZIP_DEFLATED),
    ('stamped.txt', b'times from the extra field\n', 0o100644, (2011, 1, 1, 0, 0, 0), zipfile.ZIP_DEFLATED),
]
# Extended timestamp (modification 1234567890, access 1234567000) and Unix
# owner fields, as Unix archivers write them.
stamp_extra = struct.pack('<HHBii', 0x5455, 9, 3, 1234567890, 1234567000) + \
              struct.pack('<HHBBIBI', 0x7875, 11, 1, 4, 1000, 4, 1000)
times = {'stamped.txt': (1234567000, 1234567890)}

out = io.BytesIO()
target = Unseekable(out) if 'unseekable' in opts else out
with zipfile.ZipFile(target, 'w') as z:
    if 'comment' in opts:
        z.comment = b'C' * 65535
    for name, data, mode, dt, method in members:
        zi = zipfile.ZipInfo(name, dt)
        zi.create_system = 3
        zi.external_attr = mode << 16
        if name.endswith('/'):
            zi.external_attr |= 0x10
        zi.compress_type = method
        if name in times:
            zi.extra = stamp_extra
        if 'zip64' in opts and not name.endswith('/'):
            with z.open(zi, 'w', force_zip64=True) as f:
                f.write(data)
        else:
            z.writestr(zi, data)
data = out.getvalue()
if 'prepend' in opts:
    data = b'#' * 100 + data  # offsets in the archive now all fall short by 100
open('archive.zip', 'wb').write(data)

# The expected tree.
for name, data, mode, dt, method in members:
    path = os.path.join('expect', name)
    t = time.mktime(dt + (0, 0, -1))
    if name.endswith('/'):
        os.makedirs(path, exist_ok=True)
        continue
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if (mode & 0o170000) == 0o120000:
        os.symlink(data.decode(), path)
        continue
    with open(path, 'wb') as f:
        f.write(data)
    os.chmod(path, mode & 0o7777)
    os.utime(path, times.get(name, (t, t)))
for name, data, mode, dt, method in members:
    if name.endswith('/'):
        t = time.mktime(dt + (0, 0, -1))
        os.chmod(os.path.join('expect', name), mode & 0o7777)
        os.utime(os.path.join('expect', name), (t, t))
)PY";

// What is compared for one path of a tree. The values come from the file system on both sides, so
// the script's tree serves as the reference and no table of modes or times is repeated in C++.
struct Entry {
  fs::file_type type;
  unsigned mode;
  long mtime;
  std::string content;  // file bytes or link target
};

// Maps each path below root, written relative to it, to its Entry, so that trees under different
// roots have equal keys. The iterator does not follow links to directories by default:
// "deep/dir_link" becomes one entry and the files of "deep/er" are not listed a second time
// through it.
std::map<std::string, Entry> read_tree(const std::string& root) {
  std::map<std::string, Entry> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    Entry e;
    // symlink_status looks at the link itself; status would report the type of its target, and
    // "link_to_hello" would pass for a regular file.
    e.type = it->symlink_status().type();
    e.mode = kavri_test::file_mode(it->path().string()) & 07777;
    e.mtime = kavri_test::file_mtime(it->path().string());
    if (e.type == fs::file_type::symlink) {
      e.content = fs::read_symlink(it->path()).string();
      e.mode = 0;  // links have no mode of their own here
      e.mtime = 0;
    } else if (e.type == fs::file_type::regular) {
      e.content = kavri_test::read_file(it->path().string());
    }
    // A directory keeps an empty content, so only its type, mode and time can differ.
    tree[rel] = e;
  }
  return tree;
}

// Looks up every wanted path in the extracted tree and compares the two entries. Paths that exist
// only in the extracted tree show up in the count at the end.
void expect_same_tree(const std::string& want_root, const std::string& got_root) {
  auto want = read_tree(want_root);
  auto got = read_tree(got_root);
  for (const auto& [name, w] : want) {
    SCOPED_TRACE(name);
    auto it = got.find(name);
    // A fatal assertion in a helper returns from the helper alone: the remaining paths and the
    // count are then not compared, but the calling test goes on.
    ASSERT_NE(it, got.end()) << "missing";
    const Entry& g = it->second;
    EXPECT_EQ(static_cast<int>(w.type), static_cast<int>(g.type));
    // This covers "deep" and "deep/er" too, which have no entry in the archive. The script's
    // makedirs gives them 0777 less the umask, and the extractor must arrive at the same mode.
    EXPECT_EQ(w.mode, g.mode);
    // Directories made on the way (no entry of their own) carry the time of
    // extraction; every time the archive sets lies years back.
    if (w.type != fs::file_type::directory || w.mtime < 1700000000) {
      // The limit 1700000000 lies in November 2023. "a_dir", dated 2020, is therefore compared,
      // while "deep", made when the script runs, is not. Files are compared whatever their time,
      // and links hold 0 on both sides.
      EXPECT_EQ(w.mtime, g.mtime);
    }
    // Compared inside EXPECT_TRUE so that a failure prints two sizes; EXPECT_EQ would try to print
    // the contents, which for "deep/er/big.bin" are more than a megabyte.
    EXPECT_TRUE(w.content == g.content)
        << "content differs (" << g.content.size() << " bytes, want " << w.content.size() << ")";
  }
  // When every wanted path was found, equal counts mean that the extraction added nothing.
  EXPECT_EQ(want.size(), got.size());
}

// One way to write the archive and what extracting it must report. The script splits the options
// at spaces, so several can be combined; the status holds for both runs, the text for the quiet
// one.
struct Variant {
  const char* options;
  int status;
  const char* stderr_text;  // exact expected standard error
};

}  // namespace

TEST(UnzipInterop, PythonArchivesExtractExactly) {
  // The 100 in the messages is the number of "#" bytes the script puts in front. Status 1 goes
  // with a complete extraction: the trees are compared for these variants as well.
  const Variant variants[] = {
      {"", 0, ""},
      {"comment", 0, ""},
      {"unseekable", 0, ""},  // data descriptors after every member
      {"zip64", 0, ""},
      {"unseekable zip64", 0, ""},
      {"zip64_end", 0, ""},
      {"prepend", 1,
       "warning [archive.zip]:  100 extra bytes at beginning or within zipfile\n"
       "  (attempting to process anyway)\n"},
      {"prepend zip64_end comment", 1,
       "[archive.zip]\n"
       "error: End-of-centdir-64 signature not where expected (prepended bytes?)\n"
       "  (attempting to process anyway)\n"
       "warning [archive.zip]:  100 extra bytes at beginning or within zipfile\n"
       "  (attempting to process anyway)\n"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.options);
    // A new directory for each variant, so that no file left by an earlier extraction can stand in
    // for a missing one.
    ScopedTempDir dir;
    // The assignment has to come first because the script reads ARCHIVE_OPTS as it runs. The
    // options land inside a Python literal in single quotes, so they must not contain a quote or a
    // backslash.
    std::string script =
        std::string("os.environ['ARCHIVE_OPTS'] = '") + v.options + "'\n" + MAKE_ARCHIVE;
    auto py = run_python(dir.path(), script);
    ASSERT_EQ(0, py.status) << py.err;
    auto r = run_unzip(dir.path(), {"-o", "-d", "out", "archive.zip"});
    EXPECT_EQ(v.status, r.status) << r.err;
    // Quiet runs print exactly the warnings; the loud run above names files.
    auto q = run_unzip(dir.path(), {"-oq", "archive.zip", "-dquiet"});
    // This run also gives the root in the other accepted form, attached to -d and after the
    // archive name.
    EXPECT_EQ(v.status, q.status);
    EXPECT_EQ(v.stderr_text, q.err);
    EXPECT_EQ("", q.out);
    struct stat st;
    // The times are read before the trees are compared, since read_tree reads the files and a read
    // may move the access time.
    ASSERT_EQ(0, ::stat(dir.file("quiet/stamped.txt").c_str(), &st));
    // Both values come from the extra field: the entry's own date is in 2011 and has no access
    // time. They differ by 890 seconds, so swapping them would fail here.
    EXPECT_EQ(1234567000, st.st_atime);
    EXPECT_EQ(1234567890, st.st_mtime);
    expect_same_tree(dir.file("expect"), dir.file("out"));
    expect_same_tree(dir.file("expect"), dir.file("quiet"));
  }
}

// Extracts the same archive twice into one root and changes two files in between, so the second
// run meets a link in place of a file, a file with other content, and the links of the first run.
TEST(UnzipInterop, OverwritesFilesAndReplacesLinksWithoutFollowing) {
  ScopedTempDir dir;
  auto py = run_python(dir.path(), MAKE_ARCHIVE);
  ASSERT_EQ(0, py.status) << py.err;
  ASSERT_EQ(0, run_unzip(dir.path(), {"-oq", "-d", "out", "archive.zip"}).status);
  // A link where a file member goes is removed, not written through.
  kavri_test::write_file(dir.file("victim"), "keep");
  // The old file must go first, as symlink fails on an existing name. The target "../victim" is
  // resolved from out/, so it names the file just written beside that directory.
  ASSERT_EQ(0, ::unlink(dir.file("out/hello.txt").c_str()));
  ASSERT_EQ(0, ::symlink("../victim", dir.file("out/hello.txt").c_str()));
  kavri_test::write_file(dir.file("out/tool.sh"), "changed");
  auto r = run_unzip(dir.path(), {"-oq", "-d", "out", "archive.zip"});
  EXPECT_EQ(0, r.status) << r.err;
  // Writing through the link would have left "hello\n" in this file.
  EXPECT_EQ("keep", kavri_test::read_file(dir.file("victim")));
  // Needed besides the content check below, because read_file would see the same text through a
  // link that had survived.
  EXPECT_EQ(fs::file_type::regular, fs::symlink_status(dir.file("out/hello.txt")).type());
  EXPECT_EQ("hello\n", kavri_test::read_file(dir.file("out/hello.txt")));
  EXPECT_EQ("#!/bin/sh\necho hi\n", kavri_test::read_file(dir.file("out/tool.sh")));
  EXPECT_EQ("hello.txt", fs::read_symlink(dir.file("out/link_to_hello")).string());
}

TEST(UnzipInterop, Deflate64From7Zip) {
  if (::access("/usr/bin/7z", X_OK) != 0) GTEST_SKIP() << "7z not installed";
  ScopedTempDir dir;
  // Python's zipfile cannot write Deflate64, so Python makes only the input here. The 200000
  // records come to several megabytes, many times the 64 KiB window of the method, with runs of 0
  // to 96 "x" to match.
  auto py = run_python(dir.path(), R"PY(
os.makedirs('src/sub')
data = b''.join(b'record %d: %s\n' % (i, b'x' * (i % 97)) for i in range(200000))
open('src/sub/big.txt', 'wb').write(data)
open('src/small.txt', 'wb').write(b'tiny\n')
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  // Run inside src so that the members are stored as "sub/big.txt" and "small.txt", without a
  // leading "src/".
  auto z = kavri_test::run_program(
      {"/usr/bin/7z", "a", "-tzip", "-mm=Deflate64", "d64.zip", "sub", "small.txt"},
      dir.file("src"));
  ASSERT_EQ(0, z.status) << z.out << z.err;
  auto r = run_unzip(dir.path(), {"-oq", "-d", "out", "src/d64.zip"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(kavri_test::read_file(dir.file("src/sub/big.txt")) ==
              kavri_test::read_file(dir.file("out/sub/big.txt")));
  EXPECT_EQ("tiny\n", kavri_test::read_file(dir.file("out/small.txt")));
}

TEST(UnzipInterop, ArchivesFromBsdtarAnd7Zip) {
  ScopedTempDir dir;
  // The random bytes hardly compress and the repeated text compresses well. The time has an even
  // second, 8, because the DOS time of a zip entry counts in steps of two seconds.
  auto py = run_python(dir.path(), R"PY(
os.makedirs('src/sub/deeper')
files = {'a.txt': (b'hello\n', 0o644), 'sub/r.bin': (os.urandom(300000), 0o750),
         'sub/deeper/t.txt': (b'text ' * 20000, 0o600), 'empty': (b'', 0o444)}
for name, (data, mode) in files.items():
    open('src/' + name, 'wb').write(data)
    os.chmod('src/' + name, mode)
    t = time.mktime((2021, 3, 4, 5, 6, 8, 0, 0, -1))
    os.utime('src/' + name, (t, t))
os.symlink('a.txt', 'src/lnk')
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  struct Tool {
    const char* archive;  // written into dir, next to src/
    std::vector<std::string> argv;
  };
  const std::vector<std::string> inputs = {"a.txt", "sub", "empty", "lnk"};
  // Takes the command by value and returns it with the inputs appended. Without links, "lnk" is
  // left out, which is why the link is checked for bsdtar alone.
  auto with_inputs = [&](std::vector<std::string> argv, bool links) {
    for (const std::string& in : inputs) {
      if (links || in != "lnk") argv.push_back(in);
    }
    return argv;
  };
  const Tool tools[] = {
      {"bsdtar.zip",
       with_inputs({"/usr/bin/bsdtar", "--format", "zip", "-cf", "../bsdtar.zip"}, true)},
      {"bsdtar_store.zip", with_inputs({"/usr/bin/bsdtar", "--format", "zip", "--options",
                                        "zip:compression=store", "-cf", "../bsdtar_store.zip"},
                                       true)},
      {"7z.zip", with_inputs({"/usr/bin/7z", "a", "-tzip", "../7z.zip"}, false)},
  };
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.archive);
    // Moves on to the next tool, where GTEST_SKIP would leave the whole test.
    if (::access(t.argv[0].c_str(), X_OK) != 0) continue;
    auto z = kavri_test::run_program(t.argv, dir.file("src"));
    ASSERT_EQ(0, z.status) << z.out << z.err;
    std::string archive = std::string("../") + t.archive;
    // The tools share one output directory; a file left from the previous archive would hide a
    // member missing from this one. Removing a path that does not exist is no error.
    fs::remove_all(dir.file("out"));
    auto r = run_unzip(dir.file("src"), {"-oq", "-d", "../out", archive});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    for (const char* name : {"a.txt", "sub/r.bin", "sub/deeper/t.txt", "empty"}) {
      SCOPED_TRACE(name);
      std::string src = dir.file(std::string("src/") + name);
      std::string got = dir.file(std::string("out/") + name);
      EXPECT_TRUE(kavri_test::read_file(src) == kavri_test::read_file(got));
      // Mode and time are compared with the source file, so the values are written down only in
      // the script.
      EXPECT_EQ(kavri_test::file_mode(src), kavri_test::file_mode(got));
      EXPECT_EQ(kavri_test::file_mtime(src), kavri_test::file_mtime(got));
    }
    if (t.argv[0] == "/usr/bin/bsdtar") {
      EXPECT_EQ("a.txt", fs::read_symlink(dir.file("out/lnk")).string());
    }
  }
}
