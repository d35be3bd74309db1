// bench/regexp_bench.cpp - compile and match speed of output-file patterns,
// and the time of patterns that make a plain backtracking matcher explode.
//
// First it matches typical output patterns against 200,000 generated file
// names and prints the rate for each; also the compile rate.
//
// Then it times single matches of nested and overlapping loops over texts
// of growing length ("a" repeated n times, then a tail that makes the match
// fail late or succeed at the very end). A matcher that explores each
// (program position, text position) pair once answers each in time
// proportional to n; a plain backtracking one doubles its time with each
// added "a". The optional argument bounds n (for example 30, to time such a
// matcher in minutes rather than years).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "regexp/regexp.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void file_names() {
  std::vector<std::string> names;
  const char* stems[] = {"result", "stdout", "stderr", "checkpoint", "out_frame", "log"};
  const char* exts[] = {".txt", ".dat", ".txt.gz", ".bin", ".xml", ""};
  for (int i = 0; i < 200000; i++) {
    names.push_back(std::string(stems[i % 6]) + "_" + std::to_string(i) + exts[(i / 6) % 6]);
  }
  const char* patterns[] = {
      ".*\\.txt$",
      "^result_[0-9]+\\.dat$",
      "out",
      "(stdout|stderr)_\\d+",
      "^[a-z_]+[0-9]*[05]\\.(txt|xml)$",
      "frame_\\d*7",
      "^result_.*\\.txt$",
      ".*",
      "[a-z]+_[0-9]+\\.dat",
      "stdout_1\\.txt|stderr_2\\.txt|log_3",
  };
  constexpr int count = sizeof patterns / sizeof patterns[0];
  for (const char* p : patterns) {
    regexp* r = nullptr;
    if (re_comp_w(&r, p) != 0) std::exit(1);
    regmatch m[4];
    long hits = 0;
    // The fastest of five rounds: the machine may be shared.
    double best = 0;
    for (int round = 0; round < 5; round++) {
      hits = 0;
      const auto t0 = std::chrono::steady_clock::now();
      for (const std::string& n : names) hits += re_exec_w(r, n.c_str(), 4, m) == 1;
      const double s = seconds_since(t0);
      if (round == 0 || s < best) best = s;
    }
    std::printf("%-38s %9.2f M matches/s  (%ld hits)\n", p, names.size() / best / 1e6, hits);
    re_free(r);
  }
  const auto t0 = std::chrono::steady_clock::now();
  long compiled = 0;
  for (int i = 0; i < 200000; i++) {
    regexp* r = nullptr;
    if (re_comp_w(&r, patterns[i % count]) == 0) compiled++;
    re_free(r);
  }
  std::printf("compile                                %9.2f M patterns/s\n",
              compiled / seconds_since(t0) / 1e6);
}

// One pattern over prefix * n + tail, repeated for at least a tenth of a
// second (once if a single match takes longer).
void time_one(const char* pattern, const char* prefix, const char* tail, long n) {
  regexp* r = nullptr;
  if (re_comp_w(&r, pattern) != 0) std::exit(1);
  std::string text;
  for (long i = 0; i < n; i++) text += prefix;
  text += tail;
  regmatch m[3];
  int rc = 0;
  long runs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  double s = 0;
  do {
    rc = re_exec_w(r, text.c_str(), 3, m);
    runs++;
    s = seconds_since(t0);
  } while (s < 0.1);
  std::printf("%-18s n=%-8ld %12.4f ms a match  (result %d", pattern, n, s / runs * 1e3, rc);
  if (rc == 1) std::printf(", match %d..%d", m[0].start_offset, m[0].end_offset);
  std::printf(")\n");
  re_free(r);
}

void pathological(long max_n) {
  struct Case {
    const char* pattern;
    const char* prefix;  // repeated n times
    const char* tail;    // keeps the required literal in the text
  };
  const Case cases[] = {
      {"(a+)+b", "a", "cb"},          // nested loops over one run
      {"(a|a)*b", "a", "cb"},         // two equal alternatives per character
      {"(a|aa)+c", "a", "bc"},        // overlapping alternatives
      {"(x+x+)+y", "x", "zy"},        // two loops splitting one run
      {"^(\\w+\\s?)*$", "ab ", "!"},  // words with optional blanks
      {"a.*a.*a.*b$", "a", "c"},      // every start scans the rest
  };
  const long sizes[] = {20, 25, 30, 1000, 100000};
  for (const Case& c : cases) {
    for (long n : sizes) {
      if (n <= max_n) time_one(c.pattern, c.prefix, c.tail, n);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long max_n = argc > 1 ? std::atol(argv[1]) : 1L << 30;
  file_names();
  pathological(max_n);
  return 0;
}
