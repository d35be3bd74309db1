// Matching: positions, groups, the three shortcuts, deep texts and several
// threads sharing one compiled expression.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"
#include "regexp/regexp_search.h"

namespace {

// Compiles 'pattern' or fails the test.
regexp* compile(const char* pattern) {
  // Stays null if compiling fails, which callers test before using it. EXPECT is used because
  // ASSERT can only return from a void function. The caller releases the result with re_free.
  regexp* r = nullptr;
  EXPECT_EQ(0, re_comp_w(&r, pattern)) << pattern;
  return r;
}

// Offsets from the start of the text, end exclusive; {-1, -1} stands for a group that took no part
// in the match.
struct Span {
  int start, end;
};

TEST(RegexpMatch, PositionsAndGroups) {
  struct Case {
    const char* pattern;
    const char* text;
    int rc;
    std::vector<Span> spans;  // entries 0, 1, ... expected after a match
  };
  const Case cases[] = {
      {"", "", 1, {{0, 0}}},
      {"", "abc", 1, {{0, 0}}},
      {"out", "stdout.txt", 1, {{3, 6}}},
      {"^out", "stdout.txt", 0, {}},
      {"txt$", "stdout.txt", 1, {{7, 10}}},
      {"a^b", "a^b", 0, {}},
      {"^", "xyz", 1, {{0, 0}}},
      {"$", "xyz", 1, {{3, 3}}},
      {"a$b", "a$b", 0, {}},
      {"ab*", "abbbc", 1, {{0, 4}}},
      {"ab?c", "ac", 1, {{0, 2}}},
      {"ab?c", "abc", 1, {{0, 3}}},
      {"ab+", "a", 0, {}},
      {"(a|ab)c", "abc", 1, {{0, 3}, {0, 2}}},
      {"(a|ab)", "abc", 1, {{0, 1}, {0, 1}}},
      {"(a)*", "aaa", 1, {{0, 3}, {2, 3}}},
      {"(a)*b", "b", 1, {{0, 1}, {-1, -1}}},
      {"(ab)+", "xababy", 1, {{1, 5}, {3, 5}}},
      {"(a)|(b)", "b", 1, {{0, 1}, {-1, -1}, {0, 1}}},
      {"((a)|b)+", "ab", 1, {{0, 2}, {1, 2}, {0, 1}}},
      {"[]a]", "]", 1, {{0, 1}}},
      {"[]a]", "a", 1, {{0, 1}}},
      {"[a-]", "-", 1, {{0, 1}}},
      {"[^a-c]", "b", 0, {}},
      {"[^a-c]", "bd", 1, {{1, 2}}},
      {"[a-c-e]", "d", 1, {{0, 1}}},
      {"[\\]", "\\", 1, {{0, 1}}},
      {"\\d+", "x42y", 1, {{1, 3}}},
      {"\\w", "_", 1, {{0, 1}}},
      {"\\n", "ab!", 1, {{2, 3}}},
      {"\\s\\b\\x", " \tF", 1, {{0, 3}}},
      {"\\u\\l", "aBc", 1, {{1, 3}}},
      {"\\D+", "12ab3", 1, {{2, 4}}},
      {"\\W", "ab-c", 1, {{2, 3}}},
      {"\\S*", "", 1, {{0, 0}}},
      {"\\<ab", "ab", 1, {{0, 2}}},
      {"\\<ab", "x ab", 1, {{2, 4}}},
      {"\\<ab", "xab", 0, {}},
      {"ab\\>", "ab", 1, {{0, 2}}},
      {"ab\\>", "ab!", 1, {{0, 2}}},
      {"ab\\>", "abc", 0, {}},
      {"\\.", "a.b", 1, {{1, 2}}},
      {"\\t", "t", 1, {{0, 1}}},
      {".", "", 0, {}},
      {"a.c", "abc", 1, {{0, 3}}},
      {"x*", "abc", 1, {{0, 0}}},
      {"a*b", "aaab", 1, {{0, 4}}},
      {"a*ab", "aaab", 1, {{0, 4}}},
      {"[ab]*b", "abab", 1, {{0, 4}}},
      {"(ab|a)(bc|c)", "abc", 1, {{0, 3}, {0, 2}, {2, 3}}},
      {"(a*)b", "xaab", 1, {{1, 4}, {1, 3}}},
      {"(a+|b)*c", "aabac", 1, {{0, 5}, {3, 4}}},
      {"}{-]", "a}{-]", 1, {{1, 5}}},
      {"\xe9+", "a\xe9\xe9", 1, {{1, 3}}},
      {"[\x80-\xff]", "a\xe9", 1, {{1, 2}}},
      {"\\a", "\xe9", 0, {}},
      {"\\A", "\xe9", 1, {{0, 1}}},
      // Start positions passed over: those whose byte no alternative can
      // begin with, and after a leading ".*" or ".+" every one but the first.
      {"(x|y)z", "aayz", 1, {{2, 4}, {2, 3}}},
      {"x|$", "ab", 1, {{2, 2}}},
      {"\\<b|c", "ab b", 1, {{3, 4}}},
      {"(.*)b", "aab", 1, {{0, 3}, {0, 2}}},
      {".*b", "aac", 0, {}},
      {"(.+)a", "ba", 1, {{0, 2}, {0, 1}}},
      {".+", "", 0, {}},
      // Counts of a repeat passed over: those after which the next node,
      // not a literal, fails at once.
      {"[a-z]+[0-9]*[05]", "ab12", 0, {}},
      {"[a-z]+[0-9]*[05]", "ab15", 1, {{0, 4}}},
      {"a*[bc]", "aac", 1, {{0, 3}}},
      {"x+\\w", "xxx", 1, {{0, 3}}},
      {"a*.", "aaa", 1, {{0, 3}}},
      {"a*b+c", "aabbc", 1, {{0, 5}}},
      {"a*b+", "aac", 0, {}},
      {"a+b*c", "aac", 1, {{0, 3}}},
      {"a+b*\\d", "aab1", 1, {{0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
    regexp* r = compile(c.pattern);
    ASSERT_NE(nullptr, r);
    regmatch m[6];
    EXPECT_EQ(c.rc, re_exec_w(r, c.text, 6, m));
    for (size_t i = 0; i < c.spans.size(); i++) {
      EXPECT_EQ(c.spans[i].start, m[i].start_offset) << "entry " << i;
      EXPECT_EQ(c.spans[i].end, m[i].end_offset) << "entry " << i;
    }
    if (c.rc == 0) {
      EXPECT_EQ(-1, m[0].start_offset);
    }
    re_free(r);
  }
}

TEST(RegexpMatch, NmatchLimitsWhatIsFilled) {
  regexp* r = compile("(a)(b)");
  // 7 is neither an offset these searches can give nor the unset value -1, so an entry still
  // holding it was not written.
  regmatch m[3] = {{7, 7}, {7, 7}, {7, 7}};
  EXPECT_EQ(1, re_exec_w(r, "ab", 2, m));
  EXPECT_EQ(0, m[0].start_offset);
  EXPECT_EQ(0, m[1].start_offset);
  EXPECT_EQ(7, m[2].start_offset);  // beyond nmatch: untouched
  EXPECT_EQ(1, re_exec_w(r, "ab", 0, nullptr));
  // All nmatch entries are reset even when nothing matches, including the third one, which still
  // held 7.
  EXPECT_EQ(0, re_exec_w(r, "ba", 3, m));
  for (const regmatch& e : m) EXPECT_EQ(-1, e.start_offset);
  re_free(r);
}

TEST(RegexpMatch, GroupsAboveNine) {
  // Groups 10 to 12 are the ones whose number sits in an operand byte instead of the opcode, so
  // this pattern covers both encodings.
  regexp* r = compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)");
  EXPECT_EQ(13, re_nsubexp(r));
  regmatch m[14];
  // The leading "x" moves the match to offset 1, so group g starts at exactly g. Entry 13 has no
  // group in the pattern and must stay unset.
  ASSERT_EQ(1, re_exec_w(r, "xabcdefghijkl", 14, m));
  for (int g = 1; g <= 12; g++) {
    EXPECT_EQ(g, m[g].start_offset) << g;
    EXPECT_EQ(g + 1, m[g].end_offset) << g;
  }
  EXPECT_EQ(-1, m[13].start_offset);
  re_free(r);
}

TEST(RegexpMatch, Shortcuts) {
  struct Case {
    const char* pattern;
    char first_char;
    bool anchored;
    const char* must;  // null: none
  };
  const Case cases[] = {
      {"abc", 'a', false, nullptr},
      {"^abc", 0, true, nullptr},
      {"a|b", 0, false, nullptr},
      {"(abc)", 0, false, nullptr},
      {".*\\.txt", 0, false, "txt"},
      {"x*abc(d)ef", 0, false, "abc"},  // equal lengths: the later one
      {"a*bc+de", 0, false, "de"},      // "bc+" is "b" then "c+"
      {"[ab]+xyz(q)?", 0, false, "xyz"},
      {"(ab)*cd", 0, false, "cd"},
      {"a?bcd", 0, false, nullptr},  // ? does not start with a repeat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    regexp* r = compile(c.pattern);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.first_char, r->first_char);
    EXPECT_EQ(c.anchored, r->anchored != 0);
    if (c.must == nullptr) {
      EXPECT_EQ(nullptr, r->must_text);
    } else {
      ASSERT_NE(nullptr, r->must_text);
      EXPECT_EQ(std::string(c.must), std::string(r->must_text, r->must_len));
      EXPECT_GE(r->must_text, r->program);
      EXPECT_LT(r->must_text, r->program + r->prog_len);
    }
    re_free(r);
  }
  // The shortcuts only skip work: matches are found at the same places.
  regexp* r = compile("x*abc(d)ef");
  regmatch m[2];
  EXPECT_EQ(0, re_exec_w(r, "xxabdef", 2, m));
  EXPECT_EQ(1, re_exec_w(r, "zxxabcdef", 2, m));
  EXPECT_EQ(1, m[0].start_offset);
  re_free(r);
}

// Loops over long texts and deep nesting run on the heap, not the stack.
TEST(RegexpMatch, LongTextsDoNotExhaustTheStack) {
  std::string text;
  for (int i = 0; i < 200000; i++) text += "ab";
  regexp* r = compile("(ab)*c");
  regmatch m[2];
  EXPECT_EQ(0, re_exec_w(r, text.c_str(), 2, m));
  text += "c";
  EXPECT_EQ(1, re_exec_w(r, text.c_str(), 2, m));
  EXPECT_EQ(0, m[0].start_offset);
  EXPECT_EQ(static_cast<int>(text.size()), m[0].end_offset);
  EXPECT_EQ(static_cast<int>(text.size()) - 3, m[1].start_offset);
  re_free(r);

  std::string nested;
  for (int i = 0; i < RE_MAX_GROUPS; i++) nested += "(";
  nested += "a";
  for (int i = 0; i < RE_MAX_GROUPS; i++) nested += ")+";
  r = compile(nested.c_str());
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, re_exec_w(r, std::string(5000, 'a').c_str(), 0, nullptr));
  re_free(r);
}

// Patterns whose nested or overlapping loops give a plain backtracking
// search an exponential number of paths. The answers, groups included,
// must be those of that search; every way of running the matcher gives
// them (remembering from the first visit or after a few, and the
// breadth-first matcher, alone or taking over a search under way).
TEST(RegexpMatch, PathologicalPatternsGiveTheRightAnswer) {
  auto repeat = [](const char* unit, int n, const char* tail) {
    std::string s;
    for (int i = 0; i < n; i++) s += unit;
    return s + tail;
  };
  struct Case {
    const char* pattern;
    std::string text;
    int rc;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      {"(a+)+b", repeat("a", 30, "cb"), 0, {}},
      {"(a+)+b", repeat("a", 30, "b"), 1, {{0, 31}, {0, 30}}},
      {"(a|a)*b", repeat("a", 30, "cb"), 1, {{31, 32}, {-1, -1}}},
      {"(a|a)*b", repeat("a", 30, "b"), 1, {{0, 31}, {29, 30}}},
      {"(a|aa)+c", repeat("a", 30, "bc"), 0, {}},
      {"(a|aa)+c", repeat("a", 30, "c"), 1, {{0, 31}, {29, 30}}},
      {"(x+x+)+y", repeat("x", 30, "zy"), 0, {}},
      {"(x+x+)+y", repeat("x", 30, "y"), 1, {{0, 31}, {0, 30}}},
      {"^(\\w+\\s?)*$", repeat("ab ", 30, "!"), 0, {}},
      {"^(\\w+\\s?)*$", repeat("ab ", 30, ""), 1, {{0, 90}, {87, 90}}},
      {"(a*)*b|(a|b)(a)", repeat("a", 30, "c"), RE_ERR_QUANT, {}},
      {"((a|a)(a|a))*(a)c",
       repeat("a", 31, "c"),
       1,
       {{0, 32}, {28, 30}, {28, 29}, {29, 30}, {30, 31}}},
      {"a.*a.*a.*b$", repeat("a", 3000, "bc"), 0, {}},
      {"(.*)(.*)(.*)x",
       repeat("y", 3000, "x"),
       1,
       {{0, 3001}, {0, 3000}, {3000, 3000}, {3000, 3000}}},
      {"(a|b|ab)*c", repeat("ab", 2000, "c"), 1, {{0, 4001}, {3999, 4000}}},
      {"(a|b|ab)*c", repeat("ab", 2000, "dc"), 1, {{4001, 4002}, {-1, -1}}},
  };
  struct Mode {
    long long memo_after_steps;
    size_t memo_max_bytes;
  };
  const Mode modes[] = {
      {RE_MEMO_AFTER_STEPS, RE_MEMO_MAX_BYTES}, {0, SIZE_MAX}, {5, SIZE_MAX}, {0, 0}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    regexp* r = nullptr;
    testing::internal::CaptureStderr();
    const int crc = re_comp_w(&r, c.pattern);
    testing::internal::GetCapturedStderr();
    if (c.rc < 0) {
      EXPECT_EQ(c.rc, crc);
      continue;
    }
    ASSERT_EQ(0, crc);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(mode.memo_after_steps);
      SCOPED_TRACE(mode.memo_max_bytes);
      regmatch m[5];
      ASSERT_EQ(c.rc, re_exec_with_limits(r, c.text.c_str(), 5, m, mode.memo_after_steps,
                                          mode.memo_max_bytes));
      for (size_t i = 0; i < c.spans.size(); i++) {
        EXPECT_EQ(c.spans[i].start, m[i].start_offset) << "entry " << i;
        EXPECT_EQ(c.spans[i].end, m[i].end_offset) << "entry " << i;
      }
      for (size_t i = c.rc == 1 ? c.spans.size() : 0; i < 5; i++) {
        EXPECT_EQ(-1, m[i].start_offset) << "entry " << i;
      }
    }
    re_free(r);
  }
}

TEST(RegexpMatch, CorruptionIsReported) {
  regexp* r = compile("(a)b");
  testing::internal::CaptureStderr();
  r->program[0] = 0;
  EXPECT_EQ(RE_ERR_ARG, re_exec_w(r, "ab", 0, nullptr));
  EXPECT_EQ(RE_ERR_ARG, re_nsubexp(r));
  r->program[0] = static_cast<char>(RE_MAGIC);
  // The open node of group 1 sits after the magic byte and the branch node.
  r->program[4] = 17;  // an opcode that never occurs
  EXPECT_EQ(RE_ERR_INTERNAL, re_exec_w(r, "ab", 0, nullptr));
  re_free(r);

  // ".b": branch at 1, any at 4, exact "b" at 7. Without its link the first
  // node leads nowhere. (Scanning for a first character, as for "ab", a
  // corrupted attempt would count as a failed one instead.)
  r = compile(".b");
  r->program[5] = r->program[6] = 0;
  EXPECT_EQ(RE_ERR_INTERNAL, re_exec_w(r, "ab", 0, nullptr));
  re_free(r);
  // "x*": branch at 1, star at 4, its operand at 7. An operand that cannot
  // be counted counts 0.
  r = compile("x*");
  r->program[7] = static_cast<char>(NODE_EMPTY);
  regmatch m[1];
  EXPECT_EQ(1, re_exec_w(r, "xx", 1, m));
  EXPECT_EQ(0, m[0].end_offset);
  re_free(r);
  EXPECT_EQ(
      "REGEXP ERROR: corrupted regexp\nREGEXP ERROR: corrupted regexp\n"
      "REGEXP ERROR: regexp corruption\nREGEXP ERROR: corrupted pointers\n"
      "REGEXP ERROR: internal error: bad call of regrepeat\n",
      testing::internal::GetCapturedStderr());
}

TEST(RegexpMatch, OneExpressionSharedByThreads) {
  // The first pattern needs backtracking across groups: on "abcd" it takes "a", then "bcd" after
  // "c" fails, and an empty "d*". The third finds nothing, as each text ends in "z", so failed
  // searches are compared as well.
  const char* patterns[] = {"(a|ab)(c|bcd)(d*)", "\\<[a-z]+\\>", "([0-9]+)\\.txt$", "x(y+)*z"};
  std::vector<std::string> texts;
  for (int i = 0; i < 200; i++) {
    texts.push_back("abcd" + std::to_string(i) + ".txt word_" + std::string(i % 7, 'y') + "xyz" +
                    std::string(i % 5, 'y') + "z");
  }
  std::vector<regexp*> compiled;
  for (const char* p : patterns) compiled.push_back(compile(p));
  // Expected results, computed on this thread first.
  std::vector<std::vector<int>> want;
  // Only reads the shared expressions and texts; the match entries and results belong to the
  // caller. Each search adds nine numbers, the return code and four pairs of offsets, which are
  // set even when nothing matches.
  auto run_all = [&](std::vector<int>& out) {
    for (regexp* r : compiled) {
      for (const std::string& t : texts) {
        regmatch m[4];
        out.push_back(re_exec_w(r, t.c_str(), 4, m));
        for (const regmatch& e : m) {
          out.push_back(e.start_offset);
          out.push_back(e.end_offset);
        }
      }
    }
  };
  std::vector<int> reference;
  run_all(reference);
  // Sized before the threads start, so the element each of them refers to stays in place and is
  // written by that thread alone.
  std::vector<std::vector<int>> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) {
    threads.emplace_back([&run_all, &g] {
      for (int round = 0; round < 20; round++) {
        std::vector<int> out;
        run_all(out);
        // The first round is kept as the thread's answer. A later round that differs empties it,
        // and it then stays empty, so the comparison with the non-empty reference fails.
        if (round == 0) g = out;
        if (out != g) g.clear();
      }
    });
  }
  // Every thread must have finished before its results are read and the shared expressions are
  // freed.
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(reference, g);
  for (regexp* r : compiled) re_free(r);
}

}  // namespace
