// wrapper/macro.cpp - the macros of job texts.
#include "wrapper/macro.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "lib/error_numbers.h"
#include "lib/str_util.h"
#include "wrapper/job_file.h"
#include "wrapper/task.h"

// Rewrites job text inside its fixed buffer: macro_substitute runs str_replace_all once per macro,
// the second pass reading the first one's result.
int str_replace_all(char* text, std::size_t text_len, const char* pattern,
                    const char* replacement) noexcept {
  const std::size_t pattern_len = std::strlen(pattern);
  // strstr matches an empty pattern at once, so rest would never advance and the loop would not
  // end.
  if (pattern_len == 0) return 0;
  const std::size_t replacement_len = std::strlen(replacement);
  // Built aside and copied back whole, so that an overflow leaves the text
  // as it was.
  std::string out;
  const char* rest = text;
  for (const char* hit; (hit = std::strstr(rest, pattern)) != nullptr; rest = hit + pattern_len) {
    out.append(rest, static_cast<std::size_t>(hit - rest));
    out.append(replacement, replacement_len);
    // out only grows, so the scan can stop here; >= keeps a byte for the NUL: with text_len 8,
    // seven characters pass and eight fail.
    if (out.size() >= text_len) return ERR_BUFFER_OVERFLOW;
  }
  out.append(rest);
  if (out.size() >= text_len) return ERR_BUFFER_OVERFLOW;
  return bounded_copy(text, text_len, out);
}

int macro_substitute(char* text) noexcept {
  int rc = str_replace_all(text, JOB_TEXT_LEN, "$PROJECT_DIR", ".");
  if (rc != 0) return rc;
  char nthreads[32];
  std::snprintf(nthreads, sizeof nthreads, "%d", wrapper_job().nthreads);
  return str_replace_all(text, JOB_TEXT_LEN, "$NTHREADS", nthreads);
}
