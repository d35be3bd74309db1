/* monte_carlo_pi.c - a native application in C on the KAVRI runtime.
 *
 * It estimates pi by throwing points at the unit square and counting those
 * that land inside the quarter circle, in blocks of points, and writes the
 * estimate to its output file. Block b draws its points from a generator
 * seeded with b alone, so the result is the same however often the run is
 * stopped and resumed. On the way it does what every application on the
 * runtime does:
 *   - kavri_init() once at start: the runtime then obeys the client's
 *     suspend, resume, quit and abort by itself and reports progress;
 *   - kavri_fraction_done() after every block;
 *   - when kavri_time_to_checkpoint() says a checkpoint is due, it writes
 *     its state and calls kavri_checkpoint_completed(): in between the
 *     runtime holds back a quit or an abort, so the checkpoint is never cut;
 *   - at start it resumes from that checkpoint, when there is one;
 *   - kavri_finish(0) at the end.
 *
 *   monte-carlo-pi [--blocks B] [--points N] [--pause-ms MS]
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kavri/kavri_api.h"

#define CHECKPOINT_FILE "monte_carlo_pi.chk"
#define RESULT_NAME "pi_result.txt"

/* Where the computation stands; the checkpoint holds exactly this. */
struct state {
  uint64_t blocks;     /* blocks of the whole run */
  uint64_t points;     /* points per block */
  uint64_t next_block; /* blocks done so far */
  uint64_t hits;       /* their points inside the quarter circle */
};

/* splitmix64: a small generator of good 64-bit numbers. */
static uint64_t next_random(uint64_t* x) {
  uint64_t z = (*x += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

/* The points of block b inside the quarter circle. */
static uint64_t block_hits(uint64_t b, uint64_t points) {
  uint64_t seed = b, hits = 0;
  for (uint64_t i = 0; i < points; i++) {
    double x = (double)(next_random(&seed) >> 11) / 9007199254740992.0; /* 2^53 */
    double y = (double)(next_random(&seed) >> 11) / 9007199254740992.0;
    if (x * x + y * y <= 1.0) hits++;
  }
  return hits;
}

/* Writes 'text' to 'path' whole or not at all: into a file beside it,
 * flushed, then renamed over it. A process killed in the middle leaves the
 * old file. */
static int replace_file(const char* path, const char* text) {
  char tmp[1100];
  snprintf(tmp, sizeof tmp, "%s.new", path);
  FILE* f = kavri_fopen(tmp, "w");
  if (f == NULL) return -1;
  int ok = fputs(text, f) >= 0;
  ok = fflush(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  return ok && rename(tmp, path) == 0 ? 0 : -1;
}

static int write_checkpoint(const struct state* s) {
  char line[128];
  snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", s->blocks,
           s->points, s->next_block, s->hits);
  return replace_file(CHECKPOINT_FILE, line);
}

/* Takes the state of a checkpoint made for the same blocks and points. */
static int read_checkpoint(struct state* s) {
  FILE* f = kavri_fopen(CHECKPOINT_FILE, "r");
  if (f == NULL) return -1;
  struct state c;
  int got = fscanf(f, "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64, &c.blocks, &c.points,
                   &c.next_block, &c.hits);
  fclose(f);
  if (got != 4 || c.blocks != s->blocks || c.points != s->points || c.next_block > c.blocks) {
    return -1;
  }
  *s = c;
  return 0;
}

static void pause_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  /* The runtime's timer interrupts sleeps ten times a second: sleep on. */
  while (ms > 0 && nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static int parse_count(const char* text, uint64_t* out) {
  if (text == NULL || *text < '0' || *text > '9') return -1;
  char* end = NULL;
  errno = 0;
  *out = strtoull(text, &end, 10);
  return errno == 0 && *end == '\0' ? 0 : -1;
}

int main(int argc, char** argv) {
  struct state s = {200, 100000, 0, 0};
  uint64_t pause = 0;
  for (int i = 1; i < argc; i += 2) {
    uint64_t v = 0;
    if (parse_count(i + 1 < argc ? argv[i + 1] : NULL, &v) != 0) {
      fprintf(stderr, "usage: monte-carlo-pi [--blocks B] [--points N] [--pause-ms MS]\n");
      return 1;
    }
    if (strcmp(argv[i], "--blocks") == 0 && v > 0) {
      s.blocks = v;
    } else if (strcmp(argv[i], "--points") == 0 && v > 0) {
      s.points = v;
    } else if (strcmp(argv[i], "--pause-ms") == 0) {
      pause = v;
    } else {
      fprintf(stderr, "monte-carlo-pi: bad option %s %s\n", argv[i], argv[i + 1]);
      return 1;
    }
  }

  /* From here on standard error goes to stderr.txt in the working directory. */
  int rc = kavri_init();
  if (rc != 0) {
    fprintf(stderr, "monte-carlo-pi: kavri_init() failed: %s\n", kavri_strerror(rc));
    return 1;
  }
  KAVRI_INIT_VALUES job;
  kavri_get_init_values(&job);
  if (read_checkpoint(&s) == 0) {
    fprintf(stderr, "monte-carlo-pi: resuming at block %" PRIu64 " of %" PRIu64 "\n", s.next_block,
            s.blocks);
  } else {
    fprintf(stderr, "monte-carlo-pi: starting job '%s': %" PRIu64 " blocks of %" PRIu64 " points\n",
            job.wu_name, s.blocks, s.points);
  }

  while (s.next_block < s.blocks) {
    s.hits += block_hits(s.next_block, s.points);
    s.next_block++;
    kavri_fraction_done((double)s.next_block / (double)s.blocks);

    /* A yes opens a critical section; kavri_checkpoint_completed closes it. */
    if (kavri_time_to_checkpoint()) {
      if (write_checkpoint(&s) == 0) {
        kavri_checkpoint_completed();
      } else {
        /* Still due: the next block tries again. */
        fprintf(stderr, "monte-carlo-pi: can't write %s\n", CHECKPOINT_FILE);
        kavri_end_critical_section();
      }
    }
    pause_ms((long)pause);
  }

  /* The output's logical name: the client may have put a soft-link file
   * there that says where the file really goes. */
  char path[1024];
  kavri_resolve_filename(RESULT_NAME, path, sizeof path);
  char line[128];
  snprintf(line, sizeof line, "%.9f %" PRIu64 "/%" PRIu64 "\n",
           4.0 * (double)s.hits / ((double)s.blocks * (double)s.points), s.hits,
           s.blocks * s.points);
  if (replace_file(path, line) != 0) {
    fprintf(stderr, "monte-carlo-pi: can't write %s\n", path);
    kavri_finish(1);
  }
  fprintf(stderr, "monte-carlo-pi: done, pi is about %.6f\n",
          4.0 * (double)s.hits / ((double)s.blocks * (double)s.points));
  kavri_finish(0);
}
