// Match positions compared with Python's re module, an independent
// backtracking matcher, on patterns whose meaning is the same in both
// syntaxes (Python is run on bytes with DOTALL, so that '.' takes every
// byte and the classes \d, \w, \s are the ASCII ones). Both are
// leftmost-first with greedy quantifiers, so every entry must agree, and
// it must agree however this engine runs the search.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "regexp/regexp.h"
#include "regexp/regexp_search.h"
#include "test_support/test_util.h"

namespace {

const char* const PATTERNS[] = {
    "abc",
    "a.c",
    "^ab",
    "ab$",
    "a*",
    "a+b",
    "ab?c",
    "b*$",
    "(a|ab)(c|bcd)(d*)",
    "(a*)b",
    "(a+|b)*",
    "(a+|b)+c",
    "[a-c]+",
    "[^a-c]+",
    "[]a]+",
    "[a-]+",
    "x*y*z*",
    "(ab|a)(bc|c)?",
    "((a)|b)+",
    "(a|b)*abb",
    "\\d+",
    "\\w+",
    "\\s+",
    "\\D\\W",
    "\\S+$",
    "a.*b",
    ".*\\.txt$",
    "(x+x+)+y",
    "^(a|b|c)*$",
    "(\\d+)-(\\d+)",
    "[0-9a-f]+$",
    "(a)|(b)|(c)",
    "a(b(c(d)?)?)?",
    "([a-z]+)\\.([a-z]+)",
    "(.*)(\\d+)",
    "(.+)(.)",
    "a|b|",
    "()",
    "(a?)(a?)(a?)a",
    "(ba|a)*(b)",
    "[.]t",
    "-[-x]-",
    "(((a)))+",
    "(a|b)c|ab",
    "\\.([^.]*)$",
    "^[^/]*$",
    "o+u",
    "(o)(u)?t",
    "out|txt",
    "[\x80-\xff]+",
    "(o|x)u|$",
    ".+t",
    "[a-z]+[0-9]*[05]",
    "t*\\w+\\.",
    "[^t]*t+x|o",
};

const char* const SUBJECTS[] = {
    "",         "a",       "ab",         "abc",      "abcd",     "aabac",    "xabcabcy",  "abb",
    "ababb",    "123-456", "stdout.txt", "x.txt.gz", "deadbeef", "a_b c\t",  "]a-",       "xxxy",
    "xxxxxxxx", "cab",     "out.1.txt",  "baab",     "-x--",     "dir/file", "\xe9t\xe9", "aaa",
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

using Table = std::vector<std::pair<std::string, std::string>>;

// Runs every (pattern, subject) of 'table' through both matchers and
// expects the same entries. Every pattern must compile here.
void compare_with_python(const Table& table) {
  const std::string python = kavri_test::python3();
  ASSERT_FALSE(python.empty()) << "python3 is needed for this comparison but was not found";
  kavri_test::ScopedTempDir dir;
  std::string cases;
  for (const auto& [p, s] : table) cases += hex(p) + " " + hex(s) + "\n";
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
    // Every way of running the matcher: as re_exec_w does, by plain
    // backtracking, remembering explored pairs from the first visit on,
    // and breadth first.
    struct Mode {
      long long memo_after_steps;
      size_t memo_max_bytes;
    };
    const Mode modes[] = {
        {RE_MEMO_AFTER_STEPS, RE_MEMO_MAX_BYTES}, {LLONG_MAX, 0}, {0, SIZE_MAX}, {0, 0}};
    for (const Mode& mode : modes) {
      std::vector<regmatch> m(static_cast<size_t>(n));
      const int rc = re_exec_with_limits(r, subject.c_str(), n, m.data(), mode.memo_after_steps,
                                         mode.memo_max_bytes);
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
      EXPECT_EQ(want, got) << "remembering after " << mode.memo_after_steps << " visits, in "
                           << mode.memo_max_bytes << " bytes";
    }
    compared++;
    re_free(r);
  }
  EXPECT_EQ(static_cast<int>(table.size()), compared);
}

TEST(RegexpPython, SameMatchPositions) {
  Table table;
  for (const char* p : PATTERNS) {
    for (const char* s : SUBJECTS) table.emplace_back(p, s);
  }
  compare_with_python(table);
}

// Small random patterns from the common syntax (a fixed seed, so the same
// cases every run), each on a few random subjects. Patterns this engine
// refuses (a * or + on an operand that can match empty, which Python
// accepts) are left out.
class PatternMaker {
 public:
  explicit PatternMaker(unsigned seed) : state_(seed) {}
  std::string expr(int depth) {
    std::string out = branch(depth);
    if (pick(4) == 0) out += "|" + branch(depth);
    return out;
  }
  std::string subject() {
    std::string s;
    for (unsigned n = pick(9); n > 0; n--) s += "abc1-"[pick(5)];
    return s;
  }

 private:
  unsigned pick(unsigned n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) % n;
  }
  std::string branch(int depth) {
    std::string out;
    if (pick(8) == 0) out += "^";
    for (unsigned n = 1 + pick(3); n > 0; n--) out += piece(depth);
    if (pick(8) == 0) out += "$";
    return out;
  }
  std::string piece(int depth) {
    static const char* const quantifiers[] = {"", "", "*", "+", "?"};
    return atom(depth) + quantifiers[pick(5)];
  }
  std::string atom(int depth) {
    static const char* const atoms[] = {"a",    "b",     "c",   ".",   "[ab]",
                                        "[^a]", "[a-c]", "\\d", "\\w", "-"};
    if (depth > 0 && pick(4) == 0) return "(" + expr(depth - 1) + ")";
    return atoms[pick(10)];
  }
  unsigned state_;
};

TEST(RegexpPython, RandomPatterns) {
  PatternMaker maker(20261222u);
  Table table;
  while (table.size() < 3000) {
    const std::string p = maker.expr(2);
    regexp* r = nullptr;
    testing::internal::CaptureStderr();
    const int rc = re_comp_w(&r, p.c_str());
    testing::internal::GetCapturedStderr();
    if (rc != 0) continue;
    re_free(r);
    for (int i = 0; i < 3; i++) table.emplace_back(p, maker.subject());
  }
  compare_with_python(table);
}

}  // namespace
