// native_app.cpp - a native application on the KAVRI runtime.
//
// It adds up the lengths of the Collatz sequences of the numbers 1 to N
// (the steps of n -> n / 2 or 3n + 1 until 1 is reached), in blocks of
// numbers, and writes the sum to its output file. On the way it shows what
// every application on the runtime does:
//   - kavri_init() once at start: the runtime then obeys the client's
//     suspend, resume, quit and abort by itself and reports progress;
//   - kavri_fraction_done() after every block;
//   - when kavri_time_to_checkpoint() says a checkpoint is due, it writes
//     its state and calls kavri_checkpoint_completed(): between the two the
//     runtime holds back a quit or an abort, so the checkpoint is never cut;
//   - at start it resumes from that checkpoint, when there is one;
//   - kavri_finish(0) at the end.
//
//   native-app [--numbers N] [--blocks B] [--pause-ms MS]
//   native-app --help | --version
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kavri/kavri_api.h"
#include "kavri/kavri_version.h"

namespace {

const char USAGE[] =
    "usage: native-app [--numbers N] [--blocks B] [--pause-ms MS]\n"
    "       native-app --help | --version\n"
    "\n"
    "Adds up the Collatz sequence lengths of 1 to N (default 1000000) in B\n"
    "blocks (default 200), reporting its fraction done after each block and\n"
    "checkpointing to native_app.chk when the runtime says it is time; a\n"
    "restart resumes from that checkpoint. The sum goes to the logical file\n"
    "native_result.txt. --pause-ms waits after each block, so that a\n"
    "demonstration run can be suspended or stopped by hand.\n"
    "\n"
    "exit status: 0 done (also when the client asked it to quit), 1 bad\n"
    "arguments or the result could not be written, 194 aborted by the client\n";

const char CHECKPOINT_FILE[] = "native_app.chk";
const char RESULT_NAME[] = "native_result.txt";

// Where the computation stands; the checkpoint holds exactly this.
struct STATE {
  std::uint64_t numbers = 1000000;
  std::uint64_t blocks = 200;
  std::uint64_t next_block = 0;  // blocks done so far
  std::uint64_t sum = 0;         // their Collatz lengths added up
};

bool parse_count(const char* text, std::uint64_t& out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0';
}

std::uint64_t collatz_length(std::uint64_t n) {
  std::uint64_t steps = 0;
  while (n != 1) {
    n = (n % 2 == 0) ? n / 2 : 3 * n + 1;
    steps++;
  }
  return steps;
}

// The numbers of block b: [first, last).
void block_range(const STATE& s, std::uint64_t b, std::uint64_t& first, std::uint64_t& last) {
  first = 1 + s.numbers * b / s.blocks;
  last = 1 + s.numbers * (b + 1) / s.blocks;
}

// Writes 'text' to 'path' whole or not at all: into a file beside it,
// flushed, then renamed over it. A process killed in the middle leaves the
// old file.
bool replace_file(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".new";
  FILE* f = kavri_fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool write_checkpoint(const STATE& s) {
  char line[128];
  std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", s.numbers,
                s.blocks, s.next_block, s.sum);
  return replace_file(CHECKPOINT_FILE, line);
}

// Takes the state of a checkpoint made for the same numbers and blocks.
bool read_checkpoint(STATE& s) {
  FILE* f = kavri_fopen(CHECKPOINT_FILE, "r");
  if (f == nullptr) return false;
  STATE c;
  const int got = std::fscanf(f, "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64, &c.numbers,
                              &c.blocks, &c.next_block, &c.sum);
  std::fclose(f);
  if (got != 4 || c.numbers != s.numbers || c.blocks != s.blocks || c.next_block > c.blocks) {
    return false;
  }
  s = c;
  return true;
}

void pause_ms(long ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000L
  };
  // The runtime's timer interrupts sleeps ten times a second: sleep on.
  while (ms > 0 && nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  STATE s;
  long pause = 0;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("native-app 1.0 (KAVRI runtime %s)\n", KAVRI_VERSION);
      return 0;
    }
    std::uint64_t v = 0;
    if (!parse_count(i + 1 < argc ? argv[i + 1] : nullptr, v)) {
      std::fprintf(stderr, "native-app: %s needs a whole number\n%s", arg.c_str(), USAGE);
      return 1;
    }
    i++;
    if (arg == "--numbers" && v > 0) {
      s.numbers = v;
    } else if (arg == "--blocks" && v > 0) {
      s.blocks = v;
    } else if (arg == "--pause-ms") {
      pause = static_cast<long>(v);
    } else {
      std::fprintf(stderr, "native-app: bad option %s %s\n%s", arg.c_str(), argv[i], USAGE);
      return 1;
    }
  }
  if (s.blocks > s.numbers) s.blocks = s.numbers;

  // From here on standard error goes to stderr.txt in the working directory.
  const int rc = kavri_init();
  if (rc != 0) {
    std::fprintf(stderr, "native-app: kavri_init() failed: %d\n", rc);
    return 1;
  }
  if (read_checkpoint(s)) {
    std::fprintf(stderr, "native-app: resuming at block %" PRIu64 " of %" PRIu64 "\n", s.next_block,
                 s.blocks);
  } else {
    std::fprintf(stderr, "native-app: starting: %" PRIu64 " numbers in %" PRIu64 " blocks\n",
                 s.numbers, s.blocks);
  }

  while (s.next_block < s.blocks) {
    std::uint64_t first = 0, last = 0;
    block_range(s, s.next_block, first, last);
    for (std::uint64_t n = first; n < last; n++) s.sum += collatz_length(n);
    s.next_block++;
    kavri_fraction_done(static_cast<double>(s.next_block) / static_cast<double>(s.blocks));

    // A yes opens a critical section; kavri_checkpoint_completed closes it.
    if (kavri_time_to_checkpoint()) {
      if (write_checkpoint(s)) {
        kavri_checkpoint_completed();
      } else {
        // Still due: the next block tries again.
        std::fprintf(stderr, "native-app: can't write %s\n", CHECKPOINT_FILE);
        kavri_end_critical_section();
      }
    }
    pause_ms(pause);
  }

  // The output's logical name: the client may have put a soft-link file
  // there that says where the file really goes.
  char path[1024];
  kavri_resolve_filename(RESULT_NAME, path, sizeof path);
  char line[64];
  std::snprintf(line, sizeof line, "%" PRIu64 "\n", s.sum);
  if (!replace_file(path, line)) {
    std::fprintf(stderr, "native-app: can't write %s\n", path);
    kavri_finish(1);
  }
  std::fprintf(stderr, "native-app: done, sum %" PRIu64 "\n", s.sum);
  kavri_finish(0);
}
