// bench/regexp_bench.cpp - matching speed of the regular-expression
// engine: ordinary output-file patterns, and patterns that make a
// backtracking matcher take time exponential in the text length.
//
// Usage: regexp_bench [--cap SECONDS] [--names N] [--rounds R] [--tsv]
//
// Ordinary patterns are matched against N generated file names (default
// 200,000), R rounds (default 5); the best round counts; the patterns'
// compile time is measured too. The hard cases are single matches of nested
// and overlapping loops over a text of n repeats of a prefix and a tail that
// makes the match fail late or succeed at the very end ("(a+)+b" and
// "(a|a)*b" over n "a" then "cb", and four more), for n = 20, 25, 30, 1000
// and 100,000. A matcher that explores each (program position, text
// position) pair once answers in time proportional to n; a plain
// backtracking one doubles its time with each added repeat. Each case runs
// in a child process that is killed after the cap (default 10 s), so one
// slow case cannot hold the run up; such a case is reported as taking more
// than the cap. A case is repeated while that takes less than 0.2 s (or a
// quarter of the cap, at most 1000 times) and the best time counts.
// --no-hard leaves the hard cases out.
//
// Prints one line per figure; with --tsv:
//   name <TAB> minimum seconds <TAB> median seconds <TAB> runs [<TAB> capped]
// ("ordinary:<pattern>" per name matched, "ordinary_total" for one pass of
// every pattern over all names, "compile" per pattern compiled,
// "hard:<pattern>:<n>" per case).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "regexp/regexp.h"

namespace {

const char USAGE[] =
    "usage: regexp_bench [--cap SECONDS] [--names N] [--rounds R] [--no-hard] [--tsv]\n";

const char* const ORDINARY[] = {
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

struct HARD_CASE {
  const char* pattern;
  const char* prefix;  // repeated n times
  const char* tail;    // keeps the required literal in the text
  int result;          // what re_exec_w must return
};
const HARD_CASE HARD[] = {
    {"(a+)+b", "a", "cb", 0},          // nested loops over one run
    {"(a|a)*b", "a", "cb", 1},         // two equal alternatives per character
    {"(a|aa)+c", "a", "bc", 0},        // overlapping alternatives
    {"(x+x+)+y", "x", "zy", 0},        // two loops splitting one run
    {"^(\\w+\\s?)*$", "ab ", "!", 0},  // words with optional blanks
    {"a.*a.*a.*b$", "a", "c", 0},      // every start scans the rest
};
const int HARD_LENGTHS[] = {20, 25, 30, 1000, 100000};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FIGURE {
  std::string name;
  double min = 0;
  double median = 0;
  int runs = 0;
  bool capped = false;
};

std::vector<std::string> make_names(int count) {
  std::vector<std::string> names;
  const char* stems[] = {"result", "stdout", "stderr", "checkpoint", "out_frame", "log"};
  const char* exts[] = {".txt", ".dat", ".txt.gz", ".bin", ".xml", ""};
  for (int i = 0; i < count; i++)
    names.push_back(std::string(stems[i % 6]) + "_" + std::to_string(i) + exts[(i / 6) % 6]);
  return names;
}

void ordinary(const std::vector<std::string>& names, int rounds, std::vector<FIGURE>* out) {
  std::vector<double> totals(static_cast<std::size_t>(rounds), 0.0);
  for (const char* p : ORDINARY) {
    regexp* r = nullptr;
    if (re_comp_w(&r, p) != 0) {
      std::fprintf(stderr, "regexp_bench: %s does not compile\n", p);
      std::exit(1);
    }
    regmatch m[4];
    std::vector<double> t;
    for (int round = 0; round < rounds; round++) {
      long hits = 0;
      const double t0 = now();
      for (const std::string& n : names) hits += re_exec_w(r, n.c_str(), 4, m) == 1;
      const double s = now() - t0;
      t.push_back(s / static_cast<double>(names.size()));
      totals[static_cast<std::size_t>(round)] += s;
      if (hits < 0) std::exit(1);
    }
    re_free(r);
    std::sort(t.begin(), t.end());
    out->push_back({std::string("ordinary:") + p, t.front(), t[t.size() / 2], rounds});
  }
  std::sort(totals.begin(), totals.end());
  out->push_back({"ordinary_total", totals.front(), totals[totals.size() / 2], rounds});

  // Compiling: every pattern in turn, as many times as there are names.
  constexpr std::size_t kinds = sizeof ORDINARY / sizeof ORDINARY[0];
  const double t0 = now();
  for (std::size_t i = 0; i < names.size(); i++) {
    regexp* r = nullptr;
    if (re_comp_w(&r, ORDINARY[i % kinds]) != 0) std::exit(1);
    re_free(r);
  }
  const double per = (now() - t0) / static_cast<double>(names.size());
  out->push_back({"compile", per, per, 1});
}

/// Runs one hard case in the child: repeats, reports "min median runs".
[[noreturn]] void hard_child(const HARD_CASE& c, int n, double budget, int fd) {
  std::string text;
  for (int i = 0; i < n; i++) text += c.prefix;
  text += c.tail;
  const char* const pattern = c.pattern;
  regexp* r = nullptr;
  if (re_comp_w(&r, pattern) != 0) _exit(1);
  std::vector<double> t;
  double spent = 0;
  int result = 0;
  while (t.empty() || (spent < budget && t.size() < 1000)) {
    const double t0 = now();
    result = re_exec_w(r, text.c_str(), 0, nullptr);
    t.push_back(now() - t0);
    spent += t.back();
  }
  std::sort(t.begin(), t.end());
  char line[128];
  const int len = std::snprintf(line, sizeof line, "%.9f %.9f %zu %d\n", t.front(), t[t.size() / 2],
                                t.size(), result);
  if (write(fd, line, static_cast<std::size_t>(len)) != len) _exit(1);
  _exit(0);
}

FIGURE hard_case(const HARD_CASE& c, int n, double cap) {
  const char* const pattern = c.pattern;
  const int expected = c.result;
  FIGURE f;
  f.name = std::string("hard:") + pattern + ":" + std::to_string(n);
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    hard_child(c, n, std::min(0.2, cap / 4), fds[1]);
  }
  close(fds[1]);
  pollfd pfd{fds[0], POLLIN, 0};
  const int ready = poll(&pfd, 1, static_cast<int>(cap * 1000));
  char buf[128] = {};
  if (ready == 1 && read(fds[0], buf, sizeof buf - 1) > 0) {
    int result = 0;
    std::sscanf(buf, "%lf %lf %d %d", &f.min, &f.median, &f.runs, &result);
    if (result != expected) {
      std::fprintf(stderr, "regexp_bench: %s gave %d, not %d\n", f.name.c_str(), result, expected);
      std::exit(1);
    }
  } else {
    kill(pid, SIGKILL);
    f.min = f.median = cap;
    f.runs = 1;
    f.capped = true;
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

std::string show(double s) {
  char buf[32];
  if (s < 1e-3)
    std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  else if (s < 1)
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  double cap = 10;
  int count = 200000;
  int rounds = 5;
  bool tsv = false;
  bool hard = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cap") == 0 && i + 1 < argc) {
      cap = std::max(0.01, std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--tsv") == 0) {
      tsv = true;
    } else if (std::strcmp(argv[i], "--no-hard") == 0) {
      hard = false;
    } else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }

  std::vector<FIGURE> figures;
  ordinary(make_names(count), rounds, &figures);
  for (const HARD_CASE& c : HARD) {
    for (int n : HARD_LENGTHS) {
      if (hard) figures.push_back(hard_case(c, n, cap));
    }
  }

  for (const FIGURE& f : figures) {
    if (tsv) {
      std::printf("%s\t%.12f\t%.12f\t%d%s\n", f.name.c_str(), f.min, f.median, f.runs,
                  f.capped ? "\tcapped" : "");
    } else if (f.name.rfind("ordinary:", 0) == 0) {
      std::printf("%-40s %10.1f ns per name\n", f.name.c_str() + 9, f.min * 1e9);
    } else if (f.name == "compile") {
      std::printf("%-40s %10.1f ns per pattern\n", "(compile)", f.min * 1e9);
    } else if (f.name == "ordinary_total") {
      std::printf("%-40s %10s for all %d names and patterns\n", "(one pass)", show(f.min).c_str(),
                  count);
    } else {
      std::printf("%-40s %10s%s\n", f.name.c_str() + 5,
                  f.capped ? ("> " + show(cap)).c_str() : show(f.min).c_str(),
                  f.capped ? " (stopped at the cap)" : "");
    }
  }
  return 0;
}
