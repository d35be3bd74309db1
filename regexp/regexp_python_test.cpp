// Match positions compared with Python's re module, an independent
// backtracking matcher, on patterns whose meaning is the same in both
// syntaxes (Python is run on bytes with DOTALL, so that '.' takes every
// byte and the classes \d, \w, \s are the ASCII ones). Both are
// leftmost-first with greedy quantifiers, so every entry must agree.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "regexp/regexp.h"
#include "test_support/test_util.h"

namespace {

const char* const PATTERNS[] = {
    "abc", "a.c", "^ab", "ab$", "a*", "a+b", "ab?c", "b*$", "(a|ab)(c|bcd)(d*)",
    "(a*)b", "(a+|b)*", "(a+|b)+c", "[a-c]+", "[^a-c]+", "[]a]+", "[a-]+", "x*y*z*",
    "(ab|a)(bc|c)?", "((a)|b)+", "(a|b)*abb", "\\d+", "\\w+", "\\s+", "\\D\\W", "\\S+$",
    "a.*b", ".*\\.txt$", "(x+x+)+y", "^(a|b|c)*$", "(\\d+)-(\\d+)", "[0-9a-f]+$",
    "(a)|(b)|(c)", "a(b(c(d)?)?)?", "([a-z]+)\\.([a-z]+)", "(.*)(\\d+)", "(.+)(.)",
    "a|b|", "()", "(a?)(a?)(a?)a", "(ba|a)*(b)", "[.]t", "-[-x]-", "(((a)))+", "(a|b)c|ab",
    "\\.([^.]*)$", "^[^/]*$", "o+u", "(o)(u)?t", "out|txt", "[\x80-\xff]+",
};

const char* const SUBJECTS[] = {
    "", "a", "ab", "abc", "abcd", "aabac", "xabcabcy", "abb", "ababb", "123-456",
    "stdout.txt", "x.txt.gz", "deadbeef", "a_b c\t", "]a-", "xxxy", "xxxxxxxx", "cab",
    "out.1.txt", "baab", "-x--", "dir/file", "\xe9t\xe9", "aaa",
};

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// For each "pattern-hex subject-hex" line: "N" for no match, else the
// start and end of every entry (-1 -1 for a group that took no part).
const char PYTHON_SCRIPT[] = R"(
import re, sys
for line in open(sys.argv[1]):
    p, s = (bytes.fromhex(x) for x in line.split(' '))
    r = re.compile(p, re.DOTALL)
    m = r.search(s)
    if m is None:
        print('N')
    else:
        print(' '.join('%d %d' % m.span(i) for i in range(r.groups + 1)))
)";

TEST(RegexpPython, SameMatchPositions) {
  const std::string python = kavri_test::python3();
  ASSERT_FALSE(python.empty()) << "python3 is needed for this comparison but was not found";
  kavri_test::ScopedTempDir dir;
  std::string cases;
  std::vector<std::pair<std::string, std::string>> table;
  for (const char* p : PATTERNS) {
    for (const char* s : SUBJECTS) {
      table.emplace_back(p, s);
      cases += hex(p) + " " + hex(s) + "\n";
    }
  }
  ASSERT_TRUE(kavri_test::write_file(dir.file("cases"), cases));
  const kavri_test::RunResult run =
      kavri_test::run_program({python, "-c", PYTHON_SCRIPT, dir.file("cases")});
  ASSERT_EQ(0, run.status) << run.err;

  std::istringstream lines(run.out);
  int compared = 0;
  for (const auto& [pattern, subject] : table) {
    SCOPED_TRACE("pattern " + pattern + " on \"" + subject + "\"");
    std::string want;
    ASSERT_TRUE(std::getline(lines, want));
    regexp* r = nullptr;
    ASSERT_EQ(0, re_comp_w(&r, pattern.c_str()));
    const int n = re_nsubexp(r);
    std::vector<regmatch> m(static_cast<size_t>(n));
    const int rc = re_exec_w(r, subject.c_str(), n, m.data());
    std::string got = "N";
    if (rc == 1) {
      got.clear();
      for (const regmatch& e : m) {
        got += (got.empty() ? "" : " ") + std::to_string(e.start_offset) + " " +
               std::to_string(e.end_offset);
      }
    } else {
      EXPECT_EQ(0, rc);
    }
    EXPECT_EQ(want, got);
    compared++;
    re_free(r);
  }
  EXPECT_EQ(static_cast<int>(table.size()), compared);
}

}  // namespace
