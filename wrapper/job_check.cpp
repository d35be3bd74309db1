// wrapper/job_check.cpp - "wrapper --check".
#include "wrapper/job_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/miofile.h"
#include "lib/slot_files.h"
#include "wrapper/job_file.h"
#include "wrapper/job_notes.h"

int check_job_file(const char* path, std::FILE* out) noexcept {
  std::string physical;
  kavri_resolve_filename_s(path != nullptr ? path : JOB_FILE_NAME, physical);
  // Opened as the wrapper opens it: a FIFO never, a file past the size
  // limit not at all.
  std::FILE* f = nullptr;
  const int open_rc = kavri_fopen_regular(physical.c_str(), KAVRI_INPUT_FILE_MAX_LEN, f);
  if (open_rc == ERR_INVALID_PARAM) {
    std::fprintf(out, "%s: error: not a regular file\n", physical.c_str());
    return CHECK_HAS_ERRORS;
  }
  if (open_rc == ERR_FILE_TOO_BIG) {
    std::fprintf(out, "%s: error: larger than %zu bytes; the wrapper refuses it\n",
                 physical.c_str(), KAVRI_INPUT_FILE_MAX_LEN);
    return CHECK_HAS_ERRORS;
  }
  if (f == nullptr) {
    std::fprintf(out, "%s: error: cannot open the job file: %s\n", physical.c_str(),
                 std::strerror(errno));
    return CHECK_HAS_ERRORS;
  }
  JOB_NOTES notes(JOB_READ_MODE::CHECK, physical);
  MIOFILE mf;
  mf.init_file(f);
  parse_job_stream(mf, notes);
  std::fclose(f);

  std::stable_sort(notes.list.begin(), notes.list.end(),
                   [](const JOB_NOTE& a, const JOB_NOTE& b) { return a.line < b.line; });
  for (const JOB_NOTE& n : notes.list) std::fprintf(out, "%s\n", notes.format(n).c_str());
  const long long warnings = notes.made - notes.errors;
  if (notes.made > static_cast<long long>(notes.list.size())) {
    std::fprintf(out, "%s: %lld more findings not listed\n", physical.c_str(),
                 notes.made - static_cast<long long>(notes.list.size()));
  }
  if (notes.list.empty()) {
    std::fprintf(out, "%s: no problems found\n", physical.c_str());
  } else {
    std::fprintf(out, "%s: %d error%s, %lld warning%s\n", physical.c_str(), notes.errors,
                 notes.errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
  }
  return notes.errors > 0 ? CHECK_HAS_ERRORS : CHECK_CLEAN;
}
