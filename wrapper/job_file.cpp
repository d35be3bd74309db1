// wrapper/job_file.cpp - reading "job.xml" into the driver's job record.
//
// Every token goes through the pull parser. Unknown content of job_desc is
// reported token by token and not skipped, so the text and the end tag of
// an unknown element are reported in turn; a cut-off document is an error
// even when tasks were read before the end.
#include "wrapper/job_file.h"

#include <cstdio>

#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"

namespace {

WRAPPER_JOB g_job;  // the driver's job record; main thread only

void report_unexpected_tag(const char* token) {
  log_line("unexpected tag in job.xml: %s\n", token);
}

}  // namespace

WRAPPER_JOB& wrapper_job() noexcept { return g_job; }

int parse_unzip_input(XML_PARSER& xp) noexcept {
  std::string name;
  while (!xp.get_tag()) {
    if (xp.is_tag && xp.match_tag("/unzip_input")) return 0;
    if (xp.is_tag && xp.parse_string("zipfilename", name)) {
      g_job.unzip_filenames.push_back(name);
      continue;
    }
    report_unexpected_tag(xp.tag_text);
  }
  return ERR_XML_PARSE;
}

int parse_zip_output(XML_PARSER& xp) noexcept {
  std::string name;
  std::string text;
  char pattern[JOB_PATTERN_LEN];
  while (!xp.get_tag()) {
    if (xp.is_tag && xp.match_tag("/zip_output")) return 0;
    if (xp.is_tag && xp.parse_string("zipfilename", name)) {
      g_job.zip_filename = name;
      continue;
    }
    if (xp.is_tag && xp.parse_string("filename", text)) {
      // Read through the parser's large buffer so that a pattern too long
      // for its own is refused rather than dropped: its files would be
      // missing from the archive of a job that reports success.
      if (bounded_copy(pattern, text) != 0) {
        log_line("zip_output filename pattern longer than %d characters\n", JOB_PATTERN_LEN - 1);
        return JOB_PATTERN_FAILED;
      }
      regexp* r = nullptr;
      const int rc = re_comp_w(&r, pattern);
      if (rc != 0) {
        std::fprintf(stderr, "re_comp_w() failed: %d\n", rc);
        return JOB_PATTERN_FAILED;
      }
      g_job.zip_patterns.emplace_back(r);
      continue;
    }
    report_unexpected_tag(xp.tag_text);
  }
  return ERR_XML_PARSE;
}

int parse_job_stream(MIOFILE& in) noexcept {
  XML_PARSER xp(&in);
  if (!xp.parse_start("job_desc")) return ERR_XML_PARSE;
  while (!xp.get_tag()) {
    if (!xp.is_tag) {
      log_line("unexpected text in job.xml: %s\n", xp.tag_text);
      continue;
    }
    if (xp.match_tag("/job_desc")) return 0;
    if (xp.match_tag("task")) {
      TASK task;
      const int rc = task.parse(xp);
      if (rc == 0) {
        (task.daemon ? g_job.daemons : g_job.tasks).push_back(task);
      } else if (rc != ERR_XML_PARSE) {
        // A text that cannot be represented: the job must not run without
        // this task, so the whole parse fails.
        return rc;
      }
      continue;
    }
    if (xp.match_tag("unzip_input")) {
      parse_unzip_input(xp);
      continue;
    }
    if (xp.match_tag("zip_output")) {
      // Other results of the archive elements are ignored.
      if (parse_zip_output(xp) == JOB_PATTERN_FAILED) return JOB_PATTERN_FAILED;
      continue;
    }
    report_unexpected_tag(xp.tag_text);
  }
  return ERR_XML_PARSE;
}

int parse_job_file() noexcept {
  char path[KAVRI_PATH_LEN];
  kavri_resolve_filename(JOB_FILE_NAME, path, sizeof path);
  FILE* f = kavri_fopen(path, "r");
  if (f == nullptr) {
    log_line("can't open job file %s\n", path);
    return ERR_FOPEN;
  }
  MIOFILE mf;
  mf.init_file(f);
  const int rc = parse_job_stream(mf);
  std::fclose(f);
  return rc;
}
