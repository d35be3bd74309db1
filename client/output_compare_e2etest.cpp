// The results of runs: chosen by patterns, gathered from archives (cross-
// checked: the archives are written by Python's zipfile module and
// unpacked by kavri-unzip), from output files and from the slot, and
// compared byte for byte or by the user's command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/output_compare.h"
#include "test_support/test_util.h"

using kavri_test::ScopedTempDir;
using kavri_test::write_file;

TEST(OutputCompare, PatternsChooseResults) {
  struct Case {
    std::vector<std::string> patterns;
    const char* name;
    bool chosen;
  };
  const Case cases[] = {
      {{"*.txt"}, "out.zip/sub/a.txt", true},  // no '/': the last part of the name
      {{"*.txt"}, "a.dat", false},
      {{"out.zip/*"}, "out.zip/sub/a.txt", true},  // with '/': the whole name
      {{"out.zip/*"}, "other.zip/a.txt", false},
      {{"sub/a.txt"}, "out.zip/sub/a.txt", false},
      {{"a.dat", "b?.txt"}, "b1.txt", true},
      {{"[ab].txt"}, "c.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.chosen, result_chosen(c.patterns, c.name));
  }
}

namespace {

// A run: a slot with a few files of its own and of the platform's, and an
// output directory with the archive.
struct RUN_DIRS {
  ScopedTempDir tmp;
  std::string slot() const { return tmp.file("slot"); }
  std::string out() const { return tmp.file("out"); }
  void make(const std::string& member_text, const std::string& slot_text) {
    mkdir(slot().c_str(), 0755);
    mkdir(out().c_str(), 0755);
    mkdir((slot() + "/sub").c_str(), 0755);
    write_file(slot() + "/result.txt", slot_text);
    write_file(slot() + "/sub/deep.txt", "deep\n");
    write_file(slot() + "/stderr.txt", "the runtime's log, never a result\n");
    write_file(slot() + "/linked.txt", "<soft_link>/elsewhere</soft_link>\n");
    write_file(out() + "/extra.dat", "output file\n");
    const kavri_test::RunResult py =
        kavri_test::run_program({kavri_test::python3(), "-c",
                                 "import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                 "z.writestr('a.txt', sys.argv[2])\n"
                                 "z.writestr('dir/b.txt', 'b\\n')\n"
                                 "z.close()\n",
                                 out() + "/out.zip", member_text});
    ASSERT_EQ(0, py.status) << py.err;
  }
};

COMPARE_SPEC spec(const std::vector<std::string>& patterns, const std::string& command = "") {
  COMPARE_SPEC s;
  s.archives = {"out.zip"};
  s.outputs = {"out.zip", "extra.dat"};
  s.patterns = patterns;
  s.command = command;
  s.unzip_tool = kavri_test::bin_path("kavri-unzip");
  return s;
}

}  // namespace

TEST(OutputCompare, GathersAndComparesResults) {
  if (kavri_test::python3().empty()) GTEST_SKIP() << "no python3";
  RUN_DIRS ref, same, other;
  ref.make("a\n", "42\n");
  same.make("a\n", "42\n");
  other.make("A\n", "43\n");
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> names;
    const char* first_difference;  // against 'other'
  };
  const Case cases[] = {
      {{}, {"extra.dat", "out.zip/a.txt", "out.zip/dir/b.txt"}, "out.zip/a.txt"},
      // The slot's own files join; the platform's files and soft links never do.
      {{"*.txt"},
       {"out.zip/a.txt", "out.zip/dir/b.txt", "result.txt", "sub/deep.txt"},
       "out.zip/a.txt"},
      {{"result.txt", "b.txt"}, {"out.zip/dir/b.txt", "result.txt"}, "result.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns.empty() ? "default" : c.patterns[0]);
    const COMPARE_SPEC s = spec(c.patterns);
    std::vector<std::string> ref_names, same_names, other_names;
    std::string err;
    ASSERT_TRUE(collect_results(s, ref.slot(), ref.out(), ref.tmp.file("r"), ref_names, err))
        << err;
    EXPECT_EQ(c.names, ref_names);
    ASSERT_TRUE(collect_results(s, same.slot(), same.out(), same.tmp.file("r"), same_names, err));
    ASSERT_TRUE(
        collect_results(s, other.slot(), other.out(), other.tmp.file("r"), other_names, err));
    std::string why;
    EXPECT_EQ(
        "", first_difference(s, ref.tmp.file("r"), ref_names, same.tmp.file("r"), same_names, why));
    EXPECT_EQ(c.first_difference, first_difference(s, ref.tmp.file("r"), ref_names,
                                                   other.tmp.file("r"), other_names, why));
    EXPECT_EQ("differs from the reference", why);
  }

  // A result the run did not make, and one the reference did not make.
  const COMPARE_SPEC s = spec({});
  std::string why;
  EXPECT_EQ("out.zip/a.txt",
            first_difference(s, ref.tmp.file("r"), {"out.zip/a.txt"}, same.tmp.file("r"), {}, why));
  EXPECT_EQ("missing in this run", why);
  EXPECT_EQ("extra.dat",
            first_difference(s, ref.tmp.file("r"), {}, same.tmp.file("r"), {"extra.dat"}, why));
  EXPECT_EQ("not made by the reference run", why);

  // The user's command decides: here results alike but for letter case.
  const COMPARE_SPEC by_case =
      spec({"a.txt"}, "f() { [ \"$(tr a-z A-Z < $1)\" = \"$(tr a-z A-Z < $2)\" ]; }; f");
  std::vector<std::string> r1, r2;
  std::string err;
  ASSERT_TRUE(collect_results(by_case, ref.slot(), ref.out(), ref.tmp.file("c"), r1, err));
  ASSERT_TRUE(collect_results(by_case, other.slot(), other.out(), other.tmp.file("c"), r2, err));
  EXPECT_EQ("", first_difference(by_case, ref.tmp.file("c"), r1, other.tmp.file("c"), r2, why));
  const COMPARE_SPEC never = spec({"a.txt"}, "false");
  EXPECT_EQ("out.zip/a.txt",
            first_difference(never, ref.tmp.file("c"), r1, other.tmp.file("c"), r2, why));
  EXPECT_EQ("the comparison command exited with status 1", why);

  // An archive that cannot be unpacked is an error, not a difference.
  write_file(other.out() + "/out.zip", "not an archive");
  std::vector<std::string> names;
  EXPECT_FALSE(collect_results(s, other.slot(), other.out(), other.tmp.file("bad"), names, err));
  EXPECT_NE(std::string::npos, err.find("can't unpack " + other.out() + "/out.zip with ")) << err;
}
