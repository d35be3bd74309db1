// bench/bench_corpus.cpp - writes the benchmark inputs, generated from
// fixed seeds (nothing is downloaded; the same program writes the same
// bytes on every run).
//
// Usage: bench_corpus mixed FILE BYTES   one file of mixed content
//        bench_corpus small DIR COUNT    COUNT small files under DIR
//
// The mixed file is a sequence of pieces of 16 KiB to 1 MiB, each of one
// kind chosen at random: English-like text (40%), structured binary
// records (25%), log lines of numbers and times (20%) and incompressible
// random bytes (15%) - the kinds of output a job leaves behind.
//
// The small files are 1 to 8 KiB each (a few up to 24 KiB), spread over 20
// directories "dNN", named "dNN/<stem>_NNNN.<ext>" by content: text
// (.txt), comma-separated numbers (.csv), XML records (.xml), log lines
// (.log), binary records (.bin) and, one in twenty, random bytes (.dat).
// The relative names are also written, one a line, to DIR.list beside DIR.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support/sample_data.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char USAGE[] =
    "usage: bench_corpus mixed FILE BYTES   (one file of mixed content)\n"
    "       bench_corpus small DIR COUNT    (COUNT small files under DIR, names in DIR.list)\n";

/// Log lines: a time stamp, a level, a message with numbers, as a
/// long-running computation writes them.
Bytes log_lines(std::size_t len, unsigned seed) {
  static const char* const msgs[] = {"step done", "checkpoint written", "residual",
                                     "energy",    "converged after",    "reading input",
                                     "frame",     "tasks left"};
  static const char* const levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(len + 128);
  unsigned long t = 36000 + rng() % 3600;
  char line[160];
  while (out.size() < len) {
    t += rng() % 3;
    const int n = std::snprintf(
        line, sizeof line, "%02lu:%02lu:%02lu [%s] %s %u %u.%04u\n", (t / 3600) % 24, (t / 60) % 60,
        t % 60, levels[rng() % 5], msgs[rng() % 8], static_cast<unsigned>(rng() % 100000),
        static_cast<unsigned>(rng() % 1000), static_cast<unsigned>(rng() % 10000));
    out.insert(out.end(), line, line + n);
  }
  out.resize(len);
  return out;
}

/// Comma-separated numeric table with a header line.
Bytes csv_table(std::size_t len, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const char head[] = "id,x,y,z,weight,flag\n";
  out.insert(out.end(), head, head + sizeof head - 1);
  char line[128];
  for (unsigned id = 1; out.size() < len; ++id) {
    const int n =
        std::snprintf(line, sizeof line, "%u,%d.%03u,%d.%03u,%d.%03u,%u.%02u,%u\n", id,
                      static_cast<int>(rng() % 200) - 100, static_cast<unsigned>(rng() % 1000),
                      static_cast<int>(rng() % 200) - 100, static_cast<unsigned>(rng() % 1000),
                      static_cast<int>(rng() % 200) - 100, static_cast<unsigned>(rng() % 1000),
                      static_cast<unsigned>(rng() % 10), static_cast<unsigned>(rng() % 100),
                      static_cast<unsigned>(rng() % 2));
    out.insert(out.end(), line, line + n);
  }
  out.resize(len);
  return out;
}

/// XML records of results.
Bytes xml_records(std::size_t len, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const char head[] = "<?xml version=\"1.0\"?>\n<results>\n";
  out.insert(out.end(), head, head + sizeof head - 1);
  char rec[256];
  for (unsigned i = 0; out.size() < len; ++i) {
    const int n = std::snprintf(
        rec, sizeof rec,
        "  <result id=\"%u\">\n    <name>wu_%06u_%u</name>\n    <cpu_time>%u.%06u</cpu_time>\n"
        "    <exit_status>%d</exit_status>\n  </result>\n",
        i, static_cast<unsigned>(rng() % 1000000), static_cast<unsigned>(rng() % 4),
        static_cast<unsigned>(rng() % 90000), static_cast<unsigned>(rng() % 1000000),
        rng() % 50 == 0 ? 195 : 0);
    out.insert(out.end(), rec, rec + n);
  }
  out.resize(len);
  return out;
}

bool write_file(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

int make_mixed(const char* path, std::size_t len) {
  std::mt19937 rng(15);
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "bench_corpus: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  std::size_t made = 0;
  std::size_t counts[4] = {0, 0, 0, 0};
  for (unsigned piece = 0; made < len; ++piece) {
    const std::size_t n = std::min<std::size_t>(len - made, (16u << 10) + rng() % (1008u << 10));
    const unsigned pick = rng() % 100;
    const unsigned seed = 1000 + piece;
    Bytes b;
    if (pick < 40) {
      b = kavri_sample::english_text(n, seed);
      counts[0] += n;
    } else if (pick < 65) {
      b = kavri_sample::binary_table(n, seed);
      counts[1] += n;
    } else if (pick < 85) {
      b = log_lines(n, seed);
      counts[2] += n;
    } else {
      b = kavri_sample::random_bytes(n, seed);
      counts[3] += n;
    }
    if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) break;
    made += n;
  }
  if (std::fclose(f) != 0 || made != len) {
    std::fprintf(stderr, "bench_corpus: %s: write failed\n", path);
    return 1;
  }
  std::printf("%s: %zu bytes: text %zu, binary records %zu, log lines %zu, random %zu\n", path, len,
              counts[0], counts[1], counts[2], counts[3]);
  return 0;
}

int make_small(const std::string& dir, int count) {
  std::mt19937 rng(16);
  ::mkdir(dir.c_str(), 0755);
  constexpr int kDirs = 20;
  for (int d = 0; d < kDirs; ++d) {
    char sub[16];
    std::snprintf(sub, sizeof sub, "/d%02d", d);
    ::mkdir((dir + sub).c_str(), 0755);
  }
  std::string list;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) {
    std::size_t n = 1024 + rng() % (7u << 10);
    if (rng() % 25 == 0) n *= 3;
    const unsigned kind = rng() % 20;
    const unsigned seed = 5000 + static_cast<unsigned>(i);
    Bytes b;
    const char* stem;
    const char* ext;
    if (kind < 6) {
      b = kavri_sample::english_text(n, seed), stem = "notes", ext = "txt";
    } else if (kind < 10) {
      b = csv_table(n, seed), stem = "table", ext = "csv";
    } else if (kind < 13) {
      b = xml_records(n, seed), stem = "result", ext = "xml";
    } else if (kind < 16) {
      b = log_lines(n, seed), stem = "run", ext = "log";
    } else if (kind < 19) {
      b = kavri_sample::binary_table(n, seed), stem = "frame", ext = "bin";
    } else {
      b = kavri_sample::random_bytes(n, seed), stem = "state", ext = "dat";
    }
    char name[64];
    std::snprintf(name, sizeof name, "d%02d/%s_%04d.%s", i % kDirs, stem, i, ext);
    if (!write_file(dir + "/" + name, b)) {
      std::fprintf(stderr, "bench_corpus: %s/%s: write failed\n", dir.c_str(), name);
      return 1;
    }
    list += name;
    list += '\n';
    total += n;
  }
  if (!write_file(dir + ".list", Bytes(list.begin(), list.end()))) {
    std::fprintf(stderr, "bench_corpus: %s.list: write failed\n", dir.c_str());
    return 1;
  }
  std::printf("%s: %d files in %d directories, %zu bytes\n", dir.c_str(), count, kDirs, total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "mixed") == 0) {
    const unsigned long long len = std::strtoull(argv[3], nullptr, 10);
    if (len > 0) return make_mixed(argv[2], static_cast<std::size_t>(len));
  } else if (argc == 4 && std::strcmp(argv[1], "small") == 0) {
    std::string dir = argv[2];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const int count = std::atoi(argv[3]);
    if (count > 0) return make_small(dir, count);
  }
  std::fputs(USAGE, stderr);
  return 2;
}
