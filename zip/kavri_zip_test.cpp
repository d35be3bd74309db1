// The archive entry points: the argument words, packing and unpacking
// through them, and our extractor reading every kind of archive our writer
// makes, byte for byte with modes and times.
#include "zip/kavri_zip.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support/sample_data.h"
#include "test_support/test_util.h"
#include "zip/extract/unzip.h"
#include "zip/write/zip_command.h"

namespace {

using kavri_test::ScopedTempDir;

std::string bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

struct InputFile {
  std::string name;  // relative to the directory it is made in
  std::string data;
  mode_t mode;
  time_t mtime;
};

// Makes the file with its mode and modification time.
void make(const std::string& dir, const InputFile& f) {
  const std::string path = dir + "/" + f.name;
  ASSERT_TRUE(kavri_test::write_file(path, f.data)) << path;
  ASSERT_EQ(0, ::chmod(path.c_str(), f.mode));
  struct utimbuf t = {f.mtime, f.mtime};
  ASSERT_EQ(0, ::utime(path.c_str(), &t));
}

// The file at dir/name has the bytes, mode and time of 'f'.
void expect_same(const std::string& dir, const std::string& name, const InputFile& f) {
  SCOPED_TRACE(name.substr(0, 40));
  const std::string path = dir + "/" + name;
  struct stat st;
  ASSERT_EQ(0, ::lstat(path.c_str(), &st));
  ASSERT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(kavri_test::read_file(path) == f.data) << "contents differ";
  EXPECT_EQ(f.mode, st.st_mode & 07777);
  EXPECT_EQ(f.mtime, st.st_mtime);
}

using kavri_test::names_in;

// The inputs that exercise the compressor's paths: empty and tiny files,
// text and structured binary, incompressible data, long runs, repeats that
// cross the window's slide, and literal runs far past one block's symbol
// limit. Times are odd and even seconds, years apart.
std::vector<InputFile> mixed_inputs() {
  const std::string block = bytes(kavri_sample::random_bytes(20000, 11));
  std::string repeats;
  for (int i = 0; i < 7; ++i) repeats += block;
  std::string literals;
  const std::string alphabet = bytes(kavri_sample::random_bytes(300000, 12));
  for (unsigned char c : alphabet) literals += static_cast<char>('a' + c % 16);
  return {
      {"empty", "", 0644, 1000000000},
      {"six.txt", "abcdef", 0600, 1000000001},
      {"text.txt", bytes(kavri_sample::english_text(200000)), 0644, 1300000002},
      {"table.bin", bytes(kavri_sample::binary_table(150000)), 0755, 1400000003},
      {"random.bin", bytes(kavri_sample::random_bytes(100000)), 0444, 1500000004},
      {"zeros", std::string(100000, '\0'), 0640, 1600000005},
      {"repeats.dat", repeats, 0644, 1700000006},
      {"literals.dat", literals, 0664, 1750000007},
      {std::string(255, 'n'), "a name of the longest length\n", 0644, 1760000008},
  };
}

TEST(KavriZip, ArgumentWords) {
  const std::vector<std::string> none;
  const std::vector<std::string> one = {"out dir"};
  const std::vector<std::string> three = {"a", "b", "c"};
  const std::string long_name(400, 'x');
  const std::vector<std::string> long_list = {long_name};
  struct Case {
    int mode;
    const std::vector<std::string>* files;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {ZIP_COMPRESS, &three, {"zip", "-j9q", "arc.zip", "a", "b", "c"}},
      {ZIP_COMPRESS, nullptr, {"zip", "-j9q", "arc.zip"}},
      {ZIP_COMPRESS, &long_list, {"zip", "-j9q", "arc.zip", long_name}},
      {ZIP_EXTRACT, nullptr, {"unzip", "-oq", "arc.zip"}},
      {ZIP_EXTRACT, &none, {"unzip", "-oq", "arc.zip"}},
      {ZIP_EXTRACT, &one, {"unzip", "-oq", "arc.zip", "-dout dir"}},
      {ZIP_EXTRACT, &three, {"unzip", "-oq", "arc.zip", "", "", ""}},
      {7, &long_list, {"unzip", "-oq", "arc.zip", "-d" + long_name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.size());
    EXPECT_EQ(c.want, kavri_zip_arguments(c.mode, "arc.zip", c.files));
  }
  // Names that look like options are passed so that they cannot be read as
  // one.
  const std::vector<std::string> dashed = {"-name.txt", "a-b"};
  EXPECT_EQ((std::vector<std::string>{"zip", "-j9q", "./-x.zip", "./-name.txt", "a-b"}),
            kavri_zip_arguments(ZIP_COMPRESS, "-x.zip", &dashed));
  EXPECT_EQ((std::vector<std::string>{"unzip", "-oq", "./-x.zip"}),
            kavri_zip_arguments(ZIP_EXTRACT, "-x.zip", nullptr));
}

// A task's output file whose name begins with "-" is packed under that name.
TEST(KavriZip, NamesThatLookLikeOptions) {
  ScopedTempDir tmp;
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(tmp.path().c_str()));
  ASSERT_TRUE(kavri_test::write_file("-name.txt", "dash"));
  const std::vector<std::string> files = {"-name.txt"};
  const int packed = kavri_zip(ZIP_COMPRESS, std::string("-out.zip"), &files);
  ASSERT_EQ(0, ::mkdir("x", 0755));
  const int unpacked = kavri_zip(ZIP_EXTRACT, std::string("-out.zip"), std::string("x"));
  ASSERT_EQ(0, ::chdir(cwd));
  EXPECT_EQ(0, packed);
  EXPECT_EQ(0, unpacked);
  EXPECT_EQ("dash", kavri_test::read_file(tmp.file("x/-name.txt")));
}

// Packing through the list form and unpacking through the one-file form
// (into a directory) give back every file as it was.
TEST(KavriZip, RoundTripThroughTheEntryPoints) {
  ScopedTempDir tmp;
  const std::string src = tmp.file("src"), out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(src.c_str(), 0755));
  const std::vector<InputFile> inputs = mixed_inputs();
  std::vector<std::string> paths;
  for (const InputFile& f : inputs) {
    make(src, f);
    paths.push_back(src + "/" + f.name);
  }
  // An old archive at the path is replaced, not added to.
  const std::string archive = tmp.file("all.zip");
  ASSERT_TRUE(kavri_test::write_file(archive, "not an archive"));
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, archive, &paths));
  ASSERT_EQ(0, kavri_zip(ZIP_EXTRACT, archive, out));
  std::vector<std::string> want;
  for (const InputFile& f : inputs) {
    want.push_back(f.name);
    expect_same(out, f.name, f);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, names_in(out));

  // The exported form with plain strings, replacing what is there.
  ASSERT_TRUE(kavri_test::write_file(out + "/six.txt", "changed"));
  EXPECT_EQ(0, kavri_zip(ZIP_EXTRACT, archive.c_str(), out.c_str()));
  expect_same(out, "six.txt", inputs[1]);
}

// The writer's own command line with directory parts kept, read back by the
// extractor's command line.
TEST(KavriZip, RoundTripWithDirectoriesThroughTheCommandLines) {
  ScopedTempDir tmp;
  ASSERT_EQ(0, ::mkdir(tmp.file("d").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(tmp.file("d/e").c_str(), 0755));
  const std::vector<InputFile> inputs = {
      {"top.txt", "top level\n", 0644, 1234567890},
      {"d/mid.bin", bytes(kavri_sample::binary_table(70000, 5)), 0600, 1234567891},
      {"d/e/deep.txt", bytes(kavri_sample::english_text(90000, 6)), 0755, 1234567892},
  };
  for (const InputFile& f : inputs) make(tmp.path(), f);
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(tmp.path().c_str()));
  const int zrc =
      zip_command({"zip", "-9q", "tree.zip", "top.txt", "d/mid.bin", "d/e/deep.txt"}, nullptr);
  const int urc = unzip_command({"unzip", "-q", "-d", "x", "tree.zip"});
  ASSERT_EQ(0, ::chdir(cwd));
  ASSERT_EQ(0, zrc);
  ASSERT_EQ(0, urc);
  for (const InputFile& f : inputs) expect_same(tmp.file("x"), f.name, f);
  EXPECT_EQ((std::vector<std::string>{"e", "mid.bin"}), names_in(tmp.file("x/d")));
}

TEST(KavriZip, TwoThousandSmallFiles) {
  ScopedTempDir tmp;
  const std::string src = tmp.file("src");
  ASSERT_EQ(0, ::mkdir(src.c_str(), 0755));
  std::vector<InputFile> inputs;
  std::vector<std::string> paths;
  const std::string text = bytes(kavri_sample::english_text(5000, 9));
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.dat", i);
    inputs.push_back(
        {name, text.substr(static_cast<std::size_t>(i) % 97, static_cast<std::size_t>(i) % 300),
         static_cast<mode_t>(i % 2 ? 0644 : 0600), 1100000000 + i * 2});
    make(src, inputs.back());
    paths.push_back(src + "/" + name);
  }
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, tmp.file("many.zip"), &paths));
  ASSERT_EQ(0, kavri_zip(ZIP_EXTRACT, tmp.file("many.zip"), tmp.file("out")));
  EXPECT_EQ(2000u, names_in(tmp.file("out")).size());
  for (const InputFile& f : inputs) expect_same(tmp.file("out"), f.name, f);
}

// Unpacking without a directory goes into the current one, replacing files;
// more than one list entry is not a directory; a missing archive is 2.
TEST(KavriZip, UnpackIntoTheCurrentDirectoryAndMissingArchives) {
  ScopedTempDir tmp;
  ASSERT_TRUE(kavri_test::write_file(tmp.file("a.txt"), "alpha"));
  const std::vector<std::string> paths = {tmp.file("a.txt")};
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, tmp.file("a.zip"), &paths));
  ASSERT_EQ(0, ::mkdir(tmp.file("work").c_str(), 0755));
  ASSERT_TRUE(kavri_test::write_file(tmp.file("work/a.txt"), "old"));
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(tmp.file("work").c_str()));
  const std::vector<std::string> three = {"x", "y", "z"};
  const int rc_list = kavri_zip(ZIP_EXTRACT, tmp.file("a.zip"), &three);
  ASSERT_TRUE(kavri_test::write_file("a.txt", "old again"));
  const int rc_none = kavri_zip(ZIP_EXTRACT, tmp.file("a.zip"), nullptr);
  ASSERT_EQ(0, ::chdir(cwd));
  EXPECT_EQ(0, rc_list);
  EXPECT_EQ(0, rc_none);
  EXPECT_EQ("alpha", kavri_test::read_file(tmp.file("work/a.txt")));
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), names_in(tmp.file("work")));

  EXPECT_EQ(KAVRI_ZIP_NO_ARCHIVE, kavri_zip(ZIP_EXTRACT, tmp.file("none.zip"), tmp.file("o")));
  EXPECT_FALSE(kavri_test::file_exists(tmp.file("o")));
  // A damaged archive gives the extractor's status.
  ASSERT_TRUE(kavri_test::write_file(tmp.file("bad.zip"), "PK\x03\x04 this is not an archive"));
  EXPECT_EQ(9, kavri_zip(ZIP_EXTRACT, tmp.file("bad.zip"), tmp.file("o")));
}

// The caller's reserved names: no member may take one as the first
// component of its path (as a file, a link or a directory, however the name
// is spelt in the archive); the others are extracted.
TEST(KavriZip, ReservedNamesAreRefused) {
  ScopedTempDir tmp;
  kavri_test::RunResult py =
      kavri_test::run_program({kavri_test::python3(), "-c",
                               "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "i = zipfile.ZipInfo('stderr.txt')\n"
                               "i.create_system = 3\n"
                               "i.external_attr = 0o120777 << 16\n"
                               "z.writestr(i, '/etc/passwd')\n"
                               "z.writestr('./kavri_lockfile', 'x')\n"
                               "z.writestr('a/../kavri_lockfile', 'stays below a')\n"
                               "z.writestr('kavri_ufr_1/inside', 'x')\n"
                               "z.writestr('sub/stderr.txt', 'fine below the root')\n"
                               "z.writestr('ok.txt', 'fine')\n"
                               "z.close()\n",
                               tmp.file("in.zip")});
  ASSERT_EQ(0, py.status) << py.err;
  ASSERT_EQ(0, ::mkdir(tmp.file("work").c_str(), 0755));
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(tmp.file("work").c_str()));
  testing::internal::CaptureStderr();
  const int rc =
      kavri_unzip_reserving(tmp.file("in.zip"), {"stderr.txt", "kavri_lockfile", "kavri_ufr_*"});
  const std::string out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, ::chdir(cwd));
  EXPECT_EQ(2, rc);
  EXPECT_EQ(
      "checkdir error:  stderr.txt is a reserved name\n                 unable to process "
      "stderr.txt.\n"
      "checkdir error:  kavri_lockfile is a reserved name\n                 unable to process "
      "./kavri_lockfile.\n"
      "checkdir error:  kavri_ufr_1 is a reserved name\n                 unable to process "
      "kavri_ufr_1/inside.\n",
      out);
  EXPECT_EQ((std::vector<std::string>{"a", "ok.txt", "sub"}), names_in(tmp.file("work")));
  EXPECT_EQ("fine below the root", kavri_test::read_file(tmp.file("work/sub/stderr.txt")));
  EXPECT_EQ("stays below a", kavri_test::read_file(tmp.file("work/a/kavri_lockfile")));
}

// Nothing to pack ends the process with the writer's status 12, and the old
// archive is already gone.
TEST(KavriZipDeathTest, PackingNothingEndsTheProcess) {
  ScopedTempDir tmp;
  const std::string archive = tmp.file("old.zip");
  for (bool null_list : {true, false}) {
    ASSERT_TRUE(kavri_test::write_file(archive, "old"));
    const std::vector<std::string> missing = {tmp.file("no-such-file")};
    EXPECT_EXIT(kavri_zip(ZIP_COMPRESS, archive, null_list ? nullptr : &missing),
                ::testing::ExitedWithCode(12), "");
    EXPECT_FALSE(kavri_test::file_exists(archive));
  }
}

TEST(KavriZip, MemberToMemory) {
  ScopedTempDir tmp;
  const std::string data =
      std::string("with\0zero\0bytes", 15) + bytes(kavri_sample::random_bytes(70000));
  ASSERT_TRUE(kavri_test::write_file(tmp.file("bin"), data));
  ASSERT_TRUE(kavri_test::write_file(tmp.file("empty"), ""));
  const std::vector<std::string> paths = {tmp.file("bin"), tmp.file("empty")};
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, tmp.file("m.zip"), &paths));
  std::string archive = tmp.file("m.zip");
  std::string contents = "stale";
  char bin[] = "bin", empty[] = "empty", missing[] = "missing";
  EXPECT_EQ(1, kavri_UnzipToMemory(archive.data(), bin, contents));
  EXPECT_TRUE(contents == data);
  EXPECT_EQ(1, kavri_UnzipToMemory(archive.data(), empty, contents));
  EXPECT_EQ("", contents);
  contents = "kept";
  EXPECT_EQ(0, kavri_UnzipToMemory(archive.data(), missing, contents));
  EXPECT_EQ("kept", contents);
  std::string none = tmp.file("none.zip");
  EXPECT_EQ(0, kavri_UnzipToMemory(none.data(), bin, contents));
  EXPECT_EQ("kept", contents);
}

}  // namespace
