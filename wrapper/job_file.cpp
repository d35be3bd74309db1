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
#include "wrapper/job_notes.h"

namespace {

WRAPPER_JOB g_job;  // the driver's job record; main thread only

// ---- Bounds on what one job file can cost ----
// A hostile or broken job file must not make the wrapper take gigabytes of
// memory or fill the log: its lines of one kind are printed a few times,
// then counted; lists past their limit end the parse.
struct JOB_FILE_BOUNDS {
  MESSAGE_REPEATS unexpected_tag;
  MESSAGE_REPEATS unexpected_text;
  bool limit_passed = false;  // a list of the job passed its limit
};
JOB_FILE_BOUNDS g_bounds;  // reset for each parse; main thread only

// True, after its message (for the checker: its finding at 'line'), when a
// list that holds 'count' entries already may not take one more.
bool over_job_limit(std::size_t count, std::size_t limit, const char* what, JOB_NOTES& notes,
                    int line) {
  if (count < limit) return false;
  if (notes.checking()) {
    notes.refuse(line, "the job has more than %zu %s; the reading stops here", limit, what);
  } else {
    log_line("job.xml has more than %zu %s\n", limit, what);
  }
  g_bounds.limit_passed = true;
  return true;
}

void report_held_back(const MESSAGE_REPEATS& r, const char* what) {
  if (message_repeats_held(r) > 0) {
    log_line("%lld more %s in job.xml not shown\n", message_repeats_held(r), what);
  }
}

void report_unexpected_tag(const char* token, const JOB_NOTES& notes) {
  if (!notes.checking() && message_repeats_show(g_bounds.unexpected_tag)) {
    log_line("unexpected tag in job.xml: %s\n", token);
  }
}

// Unknown content of job_desc, unzip_input and zip_output is read token by
// token. One finding is made per unknown element, at its start tag: the
// tokens inside it (and its end tag) are counted off on 'open', the end
// tags still awaited, innermost last.
void note_unknown_token(const XML_PARSER& xp, const char* context, std::vector<std::string>& open,
                        JOB_NOTES& notes) {
  const std::string token = xp.tag_text;
  if (xp.is_tag && token.empty()) {
    if (open.empty()) notes.warn(xp.tag_line, "empty tag <> in <%s> is ignored", context);
    return;
  }
  if (!xp.is_tag) {
    if (open.empty())
      notes.warn(xp.tag_line, "text \"%s\" in <%s> is ignored", xp.tag_text, context);
    return;
  }
  if (token[0] == '/') {
    if (!open.empty() && open.back() == token) {
      open.pop_back();
    } else if (open.empty()) {
      notes.warn(xp.tag_line, "end tag <%s> without its start tag in <%s> is ignored", xp.tag_text,
                 context);
    }
    return;
  }
  const bool self_closing = token.back() == '/';
  const std::string name = self_closing ? token.substr(0, token.size() - 1) : token;
  if (open.empty()) note_unknown_element(notes, xp.tag_line, name, context);
  // Every unclosed element costs an entry: bounded like the nesting of a
  // skipped element, so that a file of nothing but start tags cannot take
  // many times its size in memory.
  if (!self_closing && !over_job_limit(open.size(), static_cast<std::size_t>(XML_MAX_NESTING),
                                       "levels of unclosed unknown elements", notes, xp.tag_line)) {
    open.push_back("/" + name);
  }
}

}  // namespace

WRAPPER_JOB& wrapper_job() noexcept { return g_job; }

int parse_unzip_input(XML_PARSER& xp, JOB_NOTES* notes_in) noexcept {
  JOB_NOTES run_notes(JOB_READ_MODE::RUN, JOB_FILE_NAME);
  JOB_NOTES& notes = notes_in != nullptr ? *notes_in : run_notes;
  const int element_line = xp.tag_line;
  std::vector<std::string> open;
  int archives = 0;
  std::string name;
  while (!xp.get_tag()) {
    if (xp.is_tag && xp.match_tag("/unzip_input")) {
      if (archives == 0) notes.warn(element_line, "<unzip_input> has no <zipfilename>");
      return 0;
    }
    const int line = xp.tag_line;
    if (xp.is_tag && xp.parse_string("zipfilename", name)) {
      if (over_job_limit(g_job.unzip_filenames.size(), JOB_MAX_UNZIP_INPUTS, "input archives",
                         notes, line)) {
        return ERR_XML_PARSE;
      }
      if (name.empty()) {
        notes.warn(line, "<zipfilename> is empty");
      } else if (notes.checking()) {
        notes.files.push_back({JOB_FILE_REF::KIND::INPUT_ARCHIVE, line, name});
      }
      g_job.unzip_filenames.push_back(name);
      ++archives;
      continue;
    }
    report_unexpected_tag(xp.tag_text, notes);
    note_unknown_token(xp, "unzip_input", open, notes);
    if (g_bounds.limit_passed) return ERR_XML_PARSE;
  }
  notes.refuse(element_line, "the file ends inside this <unzip_input>");
  return ERR_XML_PARSE;
}

int parse_zip_output(XML_PARSER& xp, JOB_NOTES* notes_in) noexcept {
  JOB_NOTES run_notes(JOB_READ_MODE::RUN, JOB_FILE_NAME);
  JOB_NOTES& notes = notes_in != nullptr ? *notes_in : run_notes;
  const int element_line = xp.tag_line;
  std::vector<std::string> open;
  int zipfilename_line = 0;
  std::string name;
  std::string text;
  char pattern[JOB_PATTERN_LEN];
  while (!xp.get_tag()) {
    const int line = xp.tag_line;
    if (xp.is_tag && xp.match_tag("/zip_output")) {
      if (g_job.zip_filename.empty()) {
        notes.error(element_line, "<zip_output> has no <zipfilename>: no output archive is made");
      } else if (g_job.zip_patterns.empty()) {
        notes.error(element_line,
                    "<zip_output> has no <filename> pattern: with nothing to pack, the archive "
                    "writer ends the job with status 12 (\"Nothing to do!\")");
      }
      return 0;
    }
    if (xp.is_tag && xp.parse_string("zipfilename", name)) {
      if (zipfilename_line != 0) {
        notes.warn(line, "<zipfilename> is given again (first at line %d); this one is used",
                   zipfilename_line);
      }
      zipfilename_line = line;
      g_job.zip_filename = name;
      continue;
    }
    if (xp.is_tag && xp.parse_string("filename", text)) {
      // Read through the parser's large buffer so that a pattern too long
      // for its own is refused rather than dropped: its files would be
      // missing from the archive of a job that reports success.
      if (bounded_copy(pattern, text) != 0) {
        if (!notes.checking()) {
          log_line("zip_output filename pattern longer than %d characters\n", JOB_PATTERN_LEN - 1);
          return JOB_PATTERN_FAILED;
        }
        notes.refuse(line, "<filename> pattern is longer than %d characters", JOB_PATTERN_LEN - 1);
        continue;
      }
      if (over_job_limit(g_job.zip_patterns.size(), JOB_MAX_PATTERNS, "output patterns", notes,
                         line)) {
        return ERR_XML_PARSE;
      }
      regexp* r = nullptr;
      const int rc = re_comp_w(&r, pattern);
      if (rc != 0) {
        if (!notes.checking()) std::fprintf(stderr, "re_comp_w() failed: %d\n", rc);
        char meaning[XML_LOCAL_LEN];
        re_error(rc, nullptr, meaning, sizeof meaning);
        notes.refuse(line, "<filename> pattern \"%s\" does not compile: %s", pattern, meaning);
        if (!notes.checking()) return JOB_PATTERN_FAILED;
        continue;
      }
      if (pattern[0] == '\0') notes.warn(line, "empty <filename> pattern matches every name");
      g_job.zip_patterns.emplace_back(r);
      continue;
    }
    report_unexpected_tag(xp.tag_text, notes);
    note_unknown_token(xp, "zip_output", open, notes);
    if (g_bounds.limit_passed) return ERR_XML_PARSE;
  }
  notes.refuse(element_line, "the file ends inside this <zip_output>");
  return ERR_XML_PARSE;
}

namespace {

int parse_job_elements(XML_PARSER& xp, JOB_NOTES& notes) noexcept {
  if (!xp.parse_start("job_desc")) {
    notes.refuse(xp.line(), "the file is not a job description: it must begin with <job_desc>");
    return ERR_XML_PARSE;
  }
  const bool checking = notes.checking();
  std::vector<std::string> open;
  while (!xp.get_tag()) {
    if (g_bounds.limit_passed) return ERR_XML_PARSE;
    if (!xp.is_tag) {
      if (!checking && message_repeats_show(g_bounds.unexpected_text)) {
        log_line("unexpected text in job.xml: %s\n", xp.tag_text);
      }
      note_unknown_token(xp, "job_desc", open, notes);
      continue;
    }
    if (xp.match_tag("/job_desc")) {
      if (g_job.tasks.empty()) {
        notes.warn(xp.tag_line, g_job.daemons.empty() ? "the job has no <task>"
                                                      : "the job has no <task> but daemons");
      }
      if (checking && !xp.get_tag()) {
        notes.warn(xp.tag_line, "what follows </job_desc> is ignored");
      }
      return 0;
    }
    if (xp.match_tag("task")) {
      if (over_job_limit(g_job.tasks.size() + g_job.daemons.size(), JOB_MAX_TASKS, "tasks", notes,
                         xp.tag_line)) {
        return ERR_XML_PARSE;
      }
      TASK task;
      const int rc = task.parse(xp, &notes);
      if (rc == 0) {
        (task.daemon ? g_job.daemons : g_job.tasks).push_back(task);
      } else if (rc == TASK_VALUE_REFUSED) {
        return ERR_XML_PARSE;
      } else if (rc != ERR_XML_PARSE) {
        // A text that cannot be represented: the job must not run without
        // this task, so the whole parse fails.
        return rc;
      }
      continue;
    }
    if (xp.match_tag("unzip_input")) {
      parse_unzip_input(xp, &notes);
      continue;
    }
    if (xp.match_tag("zip_output")) {
      // Other results of the archive elements are ignored.
      if (parse_zip_output(xp, &notes) == JOB_PATTERN_FAILED) return JOB_PATTERN_FAILED;
      continue;
    }
    report_unexpected_tag(xp.tag_text, notes);
    note_unknown_token(xp, "job_desc", open, notes);
  }
  // A token of 4096 characters or more ends the read like the end of the
  // input does; the checker tells the two apart.
  if (checking && xp.input->_getc() >= 0) {
    notes.refuse(xp.line(), "a token of %d characters or more stops the reading here",
                 XML_TAG_TEXT_LEN);
  } else {
    notes.refuse(xp.line(), "the file ends before </job_desc>");
  }
  return ERR_XML_PARSE;
}

}  // namespace

int parse_job_stream(MIOFILE& in, JOB_NOTES& notes) noexcept {
  g_bounds = JOB_FILE_BOUNDS{};
  XML_PARSER xp(&in);
  const int rc = parse_job_elements(xp, notes);
  report_held_back(g_bounds.unexpected_tag, "unexpected tags");
  report_held_back(g_bounds.unexpected_text, "runs of unexpected text");
  report_held_back(notes.task_text, "runs of unexpected text in tasks");
  notes.report_held_back();
  return rc;
}

int parse_job_stream(MIOFILE& in) noexcept {
  JOB_NOTES notes(JOB_READ_MODE::RUN, JOB_FILE_NAME);
  return parse_job_stream(in, notes);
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
