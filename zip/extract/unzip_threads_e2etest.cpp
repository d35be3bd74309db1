// The extractor on several threads: the same tree, the same standard
// output and error text and the same status as one thread, for good and
// damaged archives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/test_util.h"
#include "zip/extract/unzip_test_util.h"

namespace {

using kavri_test::RunResult;
using kavri_test::ScopedTempDir;

// 150 members (three batches of the central directory): files deflated
// and stored, empty ones, directories with entries before and after their
// files, a symbolic link, a member that names an earlier one again, and a
// member whose path runs through an earlier file; then two members big
// enough to be read in pieces of their own instead of from the mapping,
// one stored and one deflated, whose data is kept in big.orig.
const char MAKE_ARCHIVE[] = R"PY(
import random
r = random.Random(7)
def info(name, mode, t=(2020, 5, 6, 7, 8, 10)):
    i = zipfile.ZipInfo(name, t)
    i.external_attr = mode << 16
    i.create_system = 3
    return i
z = zipfile.ZipFile('good.zip', 'w')
z.writestr(info('dir/', 0o40750), b'')
for n in range(150):
    data = bytes(r.randrange(256) for _ in range(r.randrange(3000)))
    if n % 3 == 0:
        data = (b'line %d\n' % n) * r.randrange(500)
    kind = zipfile.ZIP_STORED if n % 5 == 0 else zipfile.ZIP_DEFLATED
    name = ('dir/' if n % 2 else 'top/') + 'f%03d' % n
    i = info(name, 0o100640 if n % 7 else 0o100755)
    i.compress_type = kind
    z.writestr(i, data)
    if n == 40:
        z.writestr(info('link', 0o120777), b'dir/f001')
        z.writestr(info('top/', 0o40700), b'')
        z.writestr(info('dir/f003', 0o100600), b'named again')
        z.writestr(info('top/f000/inner', 0o100644), b'through a file')
        z.writestr(info('empty', 0o100644), b'')
big = r.randbytes(1300000)
open('big.orig', 'wb').write(big)
for kind, name in ((zipfile.ZIP_STORED, 'big/stored'), (zipfile.ZIP_DEFLATED, 'big/deflated')):
    i = info(name, 0o100644)
    i.compress_type = kind
    z.writestr(i, big)
z.close()
)PY";

// Lists a tree: every path with its type, mode, contents (or link target)
// and, for files, modification time, sorted.
const char LIST_TREE[] = R"PY(
import sys, os, hashlib
root = sys.argv[1]
for d, dirs, files in sorted(os.walk(root)):
    for n in sorted(dirs + files):
        p = os.path.join(d, n)
        st = os.lstat(p)
        if os.path.islink(p):
            what = 'link ' + os.readlink(p)
        elif os.path.isdir(p):
            what = 'dir'
        else:
            what = hashlib.sha1(open(p, 'rb').read()).hexdigest()
        # Only files get their times from the archive.
        when = int(st.st_mtime) if what[:4] not in ('link', 'dir') else ''
        print(os.path.relpath(p, root), oct(st.st_mode), when, what)
)PY";

std::string tree_of(const std::string& dir) {
  RunResult r = kavri_test::run_program({kavri_test::python3(), "-c", LIST_TREE, dir});
  EXPECT_EQ(0, r.status) << r.err;
  return r.out;
}

// Flips a byte in the middle of the data of central entry 'n'.
void damage_member(const std::string& path, int n) {
  std::string s = kavri_test::read_file(path);
  const std::size_t central = kavri_test::central_at(s, n);
  const std::size_t local = kavri_test::get32(s, central + 42);
  const unsigned name_len =
      static_cast<unsigned char>(s[local + 26]) | (static_cast<unsigned char>(s[local + 27]) << 8);
  const unsigned extra_len =
      static_cast<unsigned char>(s[local + 28]) | (static_cast<unsigned char>(s[local + 29]) << 8);
  const std::uint32_t csize = kavri_test::get32(s, central + 20);
  ASSERT_GT(csize, 4u);
  s[local + 30 + name_len + extra_len + csize / 2] ^= 0x55;
  ASSERT_TRUE(kavri_test::write_file(path, s));
}

}  // namespace

TEST(UnzipThreads, SameTreeOutputAndStatusAsOneThread) {
  ScopedTempDir dir;
  RunResult py = kavri_test::run_python(dir.path(), MAKE_ARCHIVE);
  ASSERT_EQ(0, py.status) << py.err;
  const std::string good = kavri_test::read_file(dir.file("good.zip"));
  // Damaged copies: a stored member and a deflated one in the middle, and a
  // member in each of the later batches.
  for (const auto& [name, members] :
       std::vector<std::pair<std::string, std::vector<int>>>{{"stored.zip", {51}},
                                                             {"deflated.zip", {52}},
                                                             {"several.zip", {30, 52, 70, 130}},
                                                             {"big.zip", {156, 157}}}) {
    ASSERT_TRUE(kavri_test::write_file(dir.file(name), good));
    for (int n : members) damage_member(dir.file(name), n);
  }

  struct Case {
    const char* archive;
    std::vector<std::string> options;
    int status;  // with one thread
  };
  const Case cases[] = {
      {"good.zip", {"-oq"}, 2},  // the path through a file fails
      {"good.zip", {"-o"}, 2},   // informational lines on standard output
      {"stored.zip", {"-oq"}, 2},  {"deflated.zip", {"-o"}, 2},
      {"several.zip", {"-oq"}, 2}, {"big.zip", {"-oq"}, 2},
  };
  const std::string big = kavri_test::read_file(dir.file("big.orig"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.options[0]);
    // Per thread count: a first extraction, then the same again over the
    // tree it made (every member then replaces a file).
    RunResult run[2][2];
    std::string tree[2][2];
    for (int t = 0; t < 2; ++t) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"-T", t ? "8" : "1", "-d", "out", c.archive});
      for (int again = 0; again < 2; ++again) {
        run[t][again] = kavri_test::run_unzip(dir.path(), args);
        tree[t][again] = tree_of(dir.file("out"));
      }
      if (std::string(c.archive) == "good.zip") {
        EXPECT_TRUE(kavri_test::read_file(dir.file("out/big/stored")) == big);
        EXPECT_TRUE(kavri_test::read_file(dir.file("out/big/deflated")) == big);
      }
      kavri_test::run_program({"/bin/rm", "-rf", dir.file("out")});
    }
    EXPECT_EQ(c.status, run[0][0].status) << run[0][0].err;
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(run[0][again].status, run[1][again].status);
      EXPECT_EQ(run[0][again].out, run[1][again].out);
      EXPECT_EQ(run[0][again].err, run[1][again].err);
      EXPECT_EQ(tree[0][again], tree[1][again]);
    }
    EXPECT_NE(std::string::npos, tree[0][0].find("link 0o120777  link dir/f001")) << tree[0][0];
  }

  // Members already there and not replaced (-n): the same skip messages.
  RunResult first = kavri_test::run_unzip(dir.path(), {"-oq", "-T", "1", "-d", "keep", "good.zip"});
  RunResult skip[2];
  for (int t = 0; t < 2; ++t) {
    skip[t] =
        kavri_test::run_unzip(dir.path(), {"-nq", "-T", t ? "8" : "1", "-d", "keep", "good.zip"});
  }
  EXPECT_EQ(first.status, 2);
  EXPECT_EQ(skip[0].status, skip[1].status);
  EXPECT_EQ(skip[0].err, skip[1].err);
  EXPECT_NE(std::string::npos, skip[0].err.find("skipping: keep/dir/f001")) << skip[0].err;
}

// A write that fails early in an archive whose later members would replace
// files already there, make directories and complete directory entries.
// One thread never reaches those members; several threads leave the tree
// as one thread does: the old files keep their contents.
TEST(UnzipThreads, FailedWriteLeavesLaterMembersUntouched) {
  ScopedTempDir dir;
  RunResult py = kavri_test::run_python(dir.path(), R"PY(
def info(name, mode):
    i = zipfile.ZipInfo(name, (2020, 5, 6, 7, 8, 10))
    i.external_attr = mode << 16
    i.create_system = 3
    i.compress_type = zipfile.ZIP_DEFLATED
    return i
z = zipfile.ZipFile('over.zip', 'w')
# Past the file size limit of the runs below.
z.writestr(info('big.bin', 0o100644), b'0123456789abcdef' * (1 << 19))
for n in range(80):
    z.writestr(info('old/f%02d' % n, 0o100644), b'new %d' % n)
    if n % 10 == 0:
        z.writestr(info('fresh/d%02d/g' % n, 0o100644), b'fresh')
        z.writestr(info('entry%02d/' % n, 0o40700), b'')
z.close()
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  const char OLD_TREE[] = R"PY(
import os
os.makedirs('out/old')
for n in range(80):
    p = 'out/old/f%02d' % n
    open(p, 'w').write('old %d' % n)
    os.utime(p, (1000000000, 1000000000))
)PY";
  struct Case {
    const char* options;
    const char* answer;
  };
  for (const Case& c : {Case{"-oq", ""}, Case{"-o", "n\n"}}) {
    SCOPED_TRACE(c.options);
    RunResult run[2];
    std::string tree[2];
    for (int t = 0; t < 2; ++t) {
      kavri_test::run_program({"/bin/rm", "-rf", dir.file("out")});
      py = kavri_test::run_python(dir.path(), OLD_TREE);
      ASSERT_EQ(0, py.status) << py.err;
      run[t] = kavri_test::run_program({"/bin/sh", "-c", "ulimit -f 4096; exec \"$0\" \"$@\"",
                                        kavri_test::bin_path("kavri-unzip"), c.options, "-T",
                                        t ? "8" : "1", "-d", "out", "over.zip"},
                                       dir.path(), c.answer);
      tree[t] = tree_of(dir.file("out"));
    }
    EXPECT_EQ(50, run[0].status) << run[0].err;
    EXPECT_EQ(run[0].status, run[1].status);
    EXPECT_EQ(run[0].out, run[1].out);
    EXPECT_EQ(run[0].err, run[1].err);
    EXPECT_EQ(tree[0], tree[1]);
    EXPECT_EQ("old 79", kavri_test::read_file(dir.file("out/old/f79")));
  }
}

TEST(UnzipThreads, ThreadOption) {
  ScopedTempDir dir;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-T0", "a.zip"}, {"-T", "x", "a.zip"}}) {
    RunResult r = kavri_test::run_unzip(dir.path(), args);
    EXPECT_EQ(10, r.status);
    EXPECT_EQ("error:  -T needs a thread count above 0\nTry 'kavri-unzip --help'\n", r.err);
  }
}
