// bench/regexp_bench.cpp - compile and match speed of output-file patterns.
//
// Matches typical output patterns against 200,000 generated file names and
// prints the rate for each; also the compile rate and one pattern whose
// first-character and required-literal shortcuts decide most names at once.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "regexp/regexp.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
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
  };
  for (const char* p : patterns) {
    regexp* r = nullptr;
    if (re_comp_w(&r, p) != 0) return 1;
    regmatch m[4];
    long hits = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < 5; round++) {
      for (const std::string& n : names) hits += re_exec_w(r, n.c_str(), 4, m) == 1;
    }
    const double s = seconds_since(t0);
    std::printf("%-34s %9.2f M matches/s  (%ld hits)\n", p, 5.0 * names.size() / s / 1e6, hits / 5);
    re_free(r);
  }
  const auto t0 = std::chrono::steady_clock::now();
  long compiled = 0;
  for (int i = 0; i < 200000; i++) {
    regexp* r = nullptr;
    if (re_comp_w(&r, patterns[i % 6]) == 0) compiled++;
    re_free(r);
  }
  std::printf("compile                            %9.2f M patterns/s\n",
              compiled / seconds_since(t0) / 1e6);
  return 0;
}
