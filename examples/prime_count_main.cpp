// examples/prime_count_main.cpp - the sample job's worker: counts the primes
// in a range of integers.
//
//   prime-count --from A --to B --output FILE
//               [--checkpoint FILE] [--fraction-done FILE] [--label TEXT]
//
// Counts the primes p with A <= p < B, one block of numbers at a time (a
// segmented sieve of Eratosthenes), and writes "LABEL: N primes in [A, B)"
// to the output file at the end. After every block it writes its fraction
// done (a number from 0 to 1) and its progress ("A B NEXT COUNT") to the
// checkpoint file. When started again with a checkpoint of the same range it
// goes on from there instead of starting over; a checkpoint of another range
// is ignored. Files are replaced atomically (written aside, then renamed),
// so a worker killed at any moment never leaves a torn checkpoint.
//
// The environment variable PRIME_COUNT_PAUSE_MS makes it pause that many
// milliseconds after each block, so that a demonstration run lasts long
// enough to be interrupted and resumed.
//
// --help and --version print the usage and the version.
//
// Exit status: 0 on success, 1 for bad arguments, 2 when a file cannot be
// written.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kavri/kavri_version.h"

namespace {

constexpr std::uint64_t BLOCK = 100000;       // numbers sieved per step
constexpr std::uint64_t MAX_TO = 1ULL << 40;  // keeps the base sieve small

struct Options {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool have_range = false;
  std::string output;
  std::string checkpoint;
  std::string fraction_done;
  std::string label = "primes";
};

const char USAGE[] =
    "usage: prime-count --from A --to B --output FILE [--checkpoint FILE]\n"
    "                   [--fraction-done FILE] [--label TEXT]\n"
    "       prime-count --help | --version\n";

const char HELP[] =
    "\n"
    "Counts the primes p with A <= p < B (B at most 2^40) and writes\n"
    "\"LABEL: N primes in [A, B)\" to FILE. After every block of numbers it\n"
    "writes its fraction done (0 to 1) and its progress to the named files;\n"
    "started again with a checkpoint of the same range it resumes from it.\n"
    "PRIME_COUNT_PAUSE_MS in the environment adds a pause after each block.\n"
    "\n"
    "exit status: 0 success, 1 bad arguments, 2 a file could not be written\n";

int usage(const char* why) {
  std::fprintf(stderr, "prime-count: %s\n", why);
  std::fputs(USAGE, stderr);
  return 1;
}

// "--help" or "--version" as the only argument: prints, and gives the exit
// status (1 when standard output cannot be written); -1 for anything else.
int answer_info_option(int argc, char** argv) {
  if (argc != 2) return -1;
  const std::string arg = argv[1];
  if (arg == "--help") {
    std::fputs(USAGE, stdout);
    std::fputs(HELP, stdout);
  } else if (arg == "--version") {
    std::printf("prime-count (KAVRI) %s\n", KAVRI_VERSION);
  } else {
    return -1;
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

bool parse_u64(const char* text, std::uint64_t* out) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// Writes 'text' to 'path' through a temporary file and a rename.
bool replace_file(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool flushed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0 || !written || !flushed) return false;
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Reads "FROM TO NEXT COUNT" from a checkpoint of the same range.
bool read_checkpoint(const Options& o, std::uint64_t* next, std::uint64_t* count) {
  FILE* f = std::fopen(o.checkpoint.c_str(), "r");
  if (f == nullptr) return false;
  unsigned long long from = 0, to = 0, n = 0, c = 0;
  const int got = std::fscanf(f, "%llu %llu %llu %llu", &from, &to, &n, &c);
  std::fclose(f);
  if (got != 4 || from != o.from || to != o.to || n < o.from || n > o.to) return false;
  *next = n;
  *count = c;
  return true;
}

// The primes below 'limit'.
std::vector<std::uint64_t> base_primes(std::uint64_t limit) {
  std::vector<bool> composite(limit + 1, false);
  std::vector<std::uint64_t> primes;
  for (std::uint64_t i = 2; i <= limit; i++) {
    if (composite[i]) continue;
    primes.push_back(i);
    for (std::uint64_t j = i * i; j <= limit; j += i) composite[j] = true;
  }
  return primes;
}

// The primes in [lo, hi), with 'primes' holding every prime up to sqrt(hi).
std::uint64_t count_block(std::uint64_t lo, std::uint64_t hi,
                          const std::vector<std::uint64_t>& primes) {
  std::vector<bool> composite(hi - lo, false);
  for (std::uint64_t p : primes) {
    if (p * p >= hi) break;
    std::uint64_t start = (lo + p - 1) / p * p;
    if (start < p * p) start = p * p;
    for (std::uint64_t j = start; j < hi; j += p) composite[j - lo] = true;
  }
  std::uint64_t n = 0;
  for (std::uint64_t v = lo; v < hi; v++) {
    if (v >= 2 && !composite[v - lo]) n++;
  }
  return n;
}

void pause_ms(long ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = answer_info_option(argc, argv); status >= 0) return status;
  Options o;
  bool have_from = false, have_to = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
    const char* value = argv[++i];
    if (arg == "--from") {
      if (!parse_u64(value, &o.from)) return usage("--from needs a whole number");
      have_from = true;
    } else if (arg == "--to") {
      if (!parse_u64(value, &o.to)) return usage("--to needs a whole number");
      have_to = true;
    } else if (arg == "--output") {
      o.output = value;
    } else if (arg == "--checkpoint") {
      o.checkpoint = value;
    } else if (arg == "--fraction-done") {
      o.fraction_done = value;
    } else if (arg == "--label") {
      o.label = value;
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }
  if (!have_from || !have_to) return usage("--from and --to are required");
  if (o.output.empty()) return usage("--output is required");
  if (o.to < o.from || o.to > MAX_TO) return usage("the range must satisfy A <= B <= 2^40");

  const char* pause_env = std::getenv("PRIME_COUNT_PAUSE_MS");
  const long pause = pause_env != nullptr ? std::strtol(pause_env, nullptr, 10) : 0;

  std::uint64_t next = o.from;
  std::uint64_t count = 0;
  if (!o.checkpoint.empty() && read_checkpoint(o, &next, &count)) {
    std::printf("prime-count: %s: resuming at %llu with %llu primes counted\n", o.label.c_str(),
                static_cast<unsigned long long>(next), static_cast<unsigned long long>(count));
  } else {
    std::printf("prime-count: %s: counting primes in [%llu, %llu)\n", o.label.c_str(),
                static_cast<unsigned long long>(o.from), static_cast<unsigned long long>(o.to));
  }
  std::fflush(stdout);

  const std::vector<std::uint64_t> primes =
      base_primes(static_cast<std::uint64_t>(std::sqrt(static_cast<double>(o.to))) + 1);
  const double span = o.to > o.from ? static_cast<double>(o.to - o.from) : 1.0;
  while (next < o.to) {
    const std::uint64_t hi = o.to - next > BLOCK ? next + BLOCK : o.to;
    count += count_block(next, hi, primes);
    next = hi;
    if (!o.checkpoint.empty()) {
      const std::string line = std::to_string(o.from) + " " + std::to_string(o.to) + " " +
                               std::to_string(next) + " " + std::to_string(count) + "\n";
      if (!replace_file(o.checkpoint, line)) {
        std::fprintf(stderr, "prime-count: can't write %s\n", o.checkpoint.c_str());
        return 2;
      }
    }
    if (!o.fraction_done.empty()) {
      char fd[32];
      std::snprintf(fd, sizeof fd, "%.4f\n", static_cast<double>(next - o.from) / span);
      if (!replace_file(o.fraction_done, fd)) {
        std::fprintf(stderr, "prime-count: can't write %s\n", o.fraction_done.c_str());
        return 2;
      }
    }
    pause_ms(pause);
  }

  char result[256];
  std::snprintf(result, sizeof result, "%s: %llu primes in [%llu, %llu)\n", o.label.c_str(),
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(o.from),
                static_cast<unsigned long long>(o.to));
  if (!replace_file(o.output, result)) {
    std::fprintf(stderr, "prime-count: can't write %s\n", o.output.c_str());
    return 2;
  }
  std::printf("prime-count: %s", result);
  return 0;
}
