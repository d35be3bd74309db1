// wrapper/checkpoint.cpp - reading and atomically replacing the
// task-level checkpoint.
#include "wrapper/checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kavri/kavri_api.h"
#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"

namespace {

// The line is short; anything beyond the first 255 bytes cannot belong to
// a valid checkpoint's two fields.
constexpr int CHECKPOINT_LINE_LEN = 256;

int write_temp_file(int ntasks_completed, double cpu) {
  // A file made new, never a link left at the temporary name.
  FILE* f = fopen_new_file(CHECKPOINT_TEMP_NAME);
  if (f == nullptr) return ERR_FOPEN;
  bool ok = std::fprintf(f, "%d %f\n", ntasks_completed, cpu) > 0;
  ok = std::fflush(f) == 0 && ok;
  if (ok) {
    ok = retry_on_eintr([&] { return fsync(fileno(f)); }) == 0;
  }
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : ERR_FWRITE;
}

}  // namespace

bool parse_checkpoint_text(const char* text, int& ntasks_completed, double& cpu) noexcept {
  // The fields of "%d %lf", checked: an int in range, white space, then a
  // finite number. strtol and strtod skip the leading white space.
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  const char* p = end;
  if (*p == '\0' || !is_ascii_space(*p)) {
    // "%d %lf" also reads "3-1.5" as two fields; only a sign or digit may
    // follow the count directly.
    if (*p != '-' && *p != '+' && *p != '.' && (*p < '0' || *p > '9')) return false;
  }
  errno = 0;
  char* end2 = nullptr;
  double c = std::strtod(p, &end2);
  if (end2 == p || !std::isfinite(c)) return false;
  ntasks_completed = static_cast<int>(n);
  cpu = c;
  return true;
}

int read_checkpoint(int& ntasks_completed, double& cpu) noexcept {
  ntasks_completed = 0;
  cpu = 0;
  FILE* f = nullptr;
  const int rc = fopen_own_regular(CHECKPOINT_FILE_NAME, 0, f);
  if (rc != 0) return rc;
  char text[CHECKPOINT_LINE_LEN];
  std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  parse_checkpoint_text(text, ntasks_completed, cpu);
  return 0;
}

int write_checkpoint(int ntasks_completed, double cpu) noexcept {
  kavri_begin_critical_section();
  int rc = write_temp_file(ntasks_completed, cpu);
  if (rc == 0 && kavri_rename(CHECKPOINT_TEMP_NAME, CHECKPOINT_FILE_NAME) != 0) rc = ERR_RENAME;
  if (rc != 0) {
    unlink(CHECKPOINT_TEMP_NAME);
    kavri_end_critical_section();
    return rc;
  }
  // The rename's entry goes to disk too; a failure only costs durability,
  // not consistency, and is ignored.
  kavri_sync_dir(".");
  kavri_checkpoint_completed();
  return 0;
}
