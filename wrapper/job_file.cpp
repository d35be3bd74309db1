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
#include "lib/message_repeats.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"

namespace {

WRAPPER_JOB g_job;  // the driver's job record; main thread only

// ---- Bounds on what one job file can cost ----
// A hostile or broken job file must not make the wrapper take gigabytes of
// memory or fill the log: its lines of one kind are printed a few times,
// then counted; lists past their limit end the parse.
struct JOB_FILE_BOUNDS {
  MESSAGE_REPEATS unexpected_tag;
  MESSAGE_REPEATS unexpected_text;
  MESSAGE_REPEATS task_text;
  bool limit_passed = false;  // a list of the job passed its limit
};
JOB_FILE_BOUNDS g_bounds;  // reset for each parse; main thread only

// True, after its message, when a list that holds 'count' entries already
// may not take one more.
bool over_job_limit(std::size_t count, std::size_t limit, const char* what) {
  if (count < limit) return false;
  log_line("job.xml has more than %zu %s\n", limit, what);
  g_bounds.limit_passed = true;
  return true;
}

void report_held_back(const MESSAGE_REPEATS& r, const char* what) {
  if (message_repeats_held(r) > 0) {
    log_line("%lld more %s in job.xml not shown\n", message_repeats_held(r), what);
  }
}

void report_unexpected_tag(const char* token) {
  if (message_repeats_show(g_bounds.unexpected_tag)) {
    log_line("unexpected tag in job.xml: %s\n", token);
  }
}

}  // namespace

WRAPPER_JOB& wrapper_job() noexcept { return g_job; }

int parse_unzip_input(XML_PARSER& xp) noexcept {
  std::string name;
  while (!xp.get_tag()) {
    if (xp.is_tag && xp.match_tag("/unzip_input")) return 0;
    if (xp.is_tag && xp.parse_string("zipfilename", name)) {
      if (over_job_limit(g_job.unzip_filenames.size(), JOB_MAX_UNZIP_INPUTS, "input archives")) {
        return ERR_XML_PARSE;
      }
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
      if (over_job_limit(g_job.zip_patterns.size(), JOB_MAX_PATTERNS, "output patterns")) {
        return ERR_XML_PARSE;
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

namespace {

int parse_job_elements(XML_PARSER& xp) noexcept {
  if (!xp.parse_start("job_desc")) return ERR_XML_PARSE;
  while (!xp.get_tag()) {
    if (g_bounds.limit_passed) return ERR_XML_PARSE;
    if (!xp.is_tag) {
      if (message_repeats_show(g_bounds.unexpected_text)) {
        log_line("unexpected text in job.xml: %s\n", xp.tag_text);
      }
      continue;
    }
    if (xp.match_tag("/job_desc")) return 0;
    if (xp.match_tag("task")) {
      if (over_job_limit(g_job.tasks.size() + g_job.daemons.size(), JOB_MAX_TASKS, "tasks")) {
        return ERR_XML_PARSE;
      }
      TASK task;
      const int rc = task.parse(xp, &g_bounds.task_text);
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

}  // namespace

int parse_job_stream(MIOFILE& in) noexcept {
  g_bounds = JOB_FILE_BOUNDS{};
  XML_PARSER xp(&in);
  const int rc = parse_job_elements(xp);
  report_held_back(g_bounds.unexpected_tag, "unexpected tags");
  report_held_back(g_bounds.unexpected_text, "runs of unexpected text");
  report_held_back(g_bounds.task_text, "runs of unexpected text in tasks");
  return rc;
}

int parse_job_file() noexcept {
  char path[KAVRI_PATH_LEN];
  kavri_resolve_filename(JOB_FILE_NAME, path, sizeof path);
  FILE* f = nullptr;
  const int open_rc = kavri_fopen_regular(path, KAVRI_INPUT_FILE_MAX_LEN, f);
  if (open_rc == ERR_INVALID_PARAM) {
    // Never opened for reading: a FIFO there would hold the wrapper forever.
    log_line("job file %s is not a regular file\n", path);
    return ERR_FOPEN;
  }
  if (open_rc == ERR_FILE_TOO_BIG) {
    log_line("job file %s is larger than %zu bytes\n", path, KAVRI_INPUT_FILE_MAX_LEN);
    return ERR_XML_PARSE;
  }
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
