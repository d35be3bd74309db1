// wrapper/job_notes.cpp - findings about a job file.
#include "wrapper/job_notes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lib/msg_prefix.h"

namespace {

// Findings about a job file are worded, counted and then either logged or kept, and unknown
// element names are matched against the known ones. The methods warn, error and refuse differ in
// the two levels they hand to add, which picks one by the read mode. note_unknown_element searches
// the element tables below and reports through warn or error. After a read for a run,
// report_held_back has to be called, as add stays silent past its limit.
constexpr int NOTE_TEXT_LEN = 1024;

const char* level_name(NOTE_LEVEL level) {
  return level == NOTE_LEVEL::ERROR ? "error" : "warning";
}

// The order within these tables matters: of two equally near names, note_unknown_element suggests
// the earlier one.
const std::vector<const char*> JOB_DESC_ELEMENTS = {"task", "unzip_input", "zip_output"};
const std::vector<const char*> TASK_ELEMENTS = {
    "application",
    "exec_dir",
    "setenv",
    "stdin_filename",
    "stdout_filename",
    "stderr_filename",
    "command_line",
    "checkpoint_filename",
    "fraction_done_filename",
    "weight",
    "daemon",
    "multi_process",
    "append_cmdline_args",
    "time_limit",
};
const std::vector<const char*> UNZIP_INPUT_ELEMENTS = {"zipfilename"};
const std::vector<const char*> ZIP_OUTPUT_ELEMENTS = {"zipfilename", "filename"};
// known_elements returns a reference, so an unknown context needs a lasting empty list to refer
// to.
const std::vector<const char*> NO_ELEMENTS;
// Every context here needs its branch in known_elements, or its elements are not found. The order
// decides which context a finding names: a <zipfilename> put in <task> is said to belong in
// <unzip_input>, which comes before <zip_output>.
constexpr const char* CONTEXTS[] = {"job_desc", "task", "unzip_input", "zip_output"};

bool known_in(const char* context, const std::string& name) {
  for (const char* k : known_elements(context)) {
    if (name == k) return true;
  }
  return false;
}

// A name cut short or lengthened: "command" for "command_line",
// "fraction_done_file" for "fraction_done_filename".
bool is_prefix_variant(const std::string& name, const std::string& known) {
  const std::size_t shorter = std::min(name.size(), known.size());
  // At least four characters must agree, so "exec" counts as a short "exec_dir" but "exe" does
  // not.
  return shorter >= 4 && name.compare(0, shorter, known, 0, shorter) == 0;
}

}  // namespace

JOB_NOTES::JOB_NOTES(JOB_READ_MODE read_mode, std::string name) noexcept
    : mode(read_mode), file_name(std::move(name)) {}

void JOB_NOTES::add(int line, NOTE_LEVEL check_level, NOTE_LEVEL run_level, const char* format,
                    va_list args) noexcept {
  char text[NOTE_TEXT_LEN];
  // Longer text is cut to 1023 characters and still ends in a null.
  std::vsnprintf(text, sizeof text, format, args);
  const NOTE_LEVEL level = checking() ? check_level : run_level;
  // The level counted is the one chosen for the mode, so error() raises the count for the checker
  // alone. Findings past the limits below are counted too.
  if (level == NOTE_LEVEL::ERROR) ++errors;
  JOB_NOTE note{line, level, text};
  ++made;
  if (checking()) {
    if (made <= JOB_NOTES_LISTED) list.push_back(note);
  } else if (made <= JOB_NOTES_LOGGED) {
    // The parameter 'format' hides the method of that name, hence this->. The finished line goes
    // through "%s", so a percent sign taken from the job file is not read as a format.
    log_line("%s\n", this->format(note).c_str());
  }
}

void JOB_NOTES::report_held_back() const noexcept {
  if (!checking() && made > JOB_NOTES_LOGGED) {
    // With 53 findings made, 50 are in the log and this line speaks of 3 more.
    log_line("%lld more findings in %s not shown; kavri-wrapper --check lists them all\n",
             made - JOB_NOTES_LOGGED, file_name.c_str());
  }
}

void JOB_NOTES::warn(int line, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  add(line, NOTE_LEVEL::WARNING, NOTE_LEVEL::WARNING, format, args);
  va_end(args);
}

void JOB_NOTES::error(int line, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  add(line, NOTE_LEVEL::ERROR, NOTE_LEVEL::WARNING, format, args);
  va_end(args);
}

// This records the fault and returns like the others; ending the read is up to the caller.
void JOB_NOTES::refuse(int line, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  add(line, NOTE_LEVEL::ERROR, NOTE_LEVEL::ERROR, format, args);
  va_end(args);
}

std::string JOB_NOTES::format(const JOB_NOTE& note) const {
  return file_name + ":" + std::to_string(note.line) + ": " + level_name(note.level) + ": " +
         note.text;
}

const std::vector<const char*>& known_elements(const char* context) noexcept {
  if (std::strcmp(context, "job_desc") == 0) return JOB_DESC_ELEMENTS;
  if (std::strcmp(context, "task") == 0) return TASK_ELEMENTS;
  if (std::strcmp(context, "unzip_input") == 0) return UNZIP_INPUT_ELEMENTS;
  if (std::strcmp(context, "zip_output") == 0) return ZIP_OUTPUT_ELEMENTS;
  return NO_ELEMENTS;
}

int edit_distance(const std::string& a, const std::string& b) noexcept {
  // Optimal string alignment over three rows of the table.
  const std::size_t n = b.size();
  // Rows i-2, i-1 and i of the table. The oldest is needed for the swap of two neighbours, which
  // reaches two rows back.
  std::vector<int> before(n + 1), prev(n + 1), cur(n + 1);
  // Row 0: reaching the first j characters of 'b' from nothing takes j insertions.
  for (std::size_t j = 0; j <= n; ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      // For "taks" and "task" the last two characters are crossed, so the distance is 1 instead of
      // the 2 that two replacements would cost.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        cur[j] = std::min(cur[j], before[j - 2] + 1);
      }
    }
    // The rows move up by one without copying. What is left in 'cur' is stale and is overwritten
    // from the left in the next round.
    before.swap(prev);
    prev.swap(cur);
  }
  // The last swap has put the finished row into 'prev'. With an empty 'a' the loop does not run
  // and row 0 gives the length of 'b'.
  return prev[n];
}

void note_unknown_element(JOB_NOTES& notes, int line, const std::string& name,
                          const char* context) noexcept {
  // An element of another context put here: its effect is lost.
  for (const char* other : CONTEXTS) {
    if (std::strcmp(other, context) != 0 && known_in(other, name)) {
      notes.error(line, "<%s> does not belong in <%s> and is ignored; it goes inside <%s>",
                  name.c_str(), context, other);
      return;
    }
  }
  // The nearest known name; one that looks like a slip of the pen wins
  // over one that is merely nearer.
  const char* nearest = nullptr;
  int best = 0;
  bool close = false;
  for (const char* k : known_elements(context)) {
    const int d = edit_distance(name, k);
    // A quarter of the known name's length may differ, but at least 2 edits: 2 for "task", 4 for
    // "checkpoint_filename".
    const int allowed = std::max(2, static_cast<int>(std::strlen(k)) / 4);
    const bool k_close = d <= allowed || is_prefix_variant(name, k);
    // A close name beats a nearer one that is not close. For "comm" in a task, <daemon> is 5 edits
    // away and <command_line> 8, yet the latter wins as its beginning matches. Between names of
    // the same kind the smaller distance decides.
    if (nearest == nullptr || (k_close && !close) || (k_close == close && d < best)) {
      nearest = k;
      best = d;
      close = k_close;
    }
  }
  // This happens when the context has no elements at all, so there is no name to suggest.
  if (nearest == nullptr) {
    notes.warn(line, "unknown element <%s> in <%s> is ignored", name.c_str(), context);
  } else if (close) {
    notes.error(line, "unknown element <%s> in <%s> is ignored; did you mean <%s>?", name.c_str(),
                context, nearest);
  } else {
    notes.warn(line, "unknown element <%s> in <%s> is ignored (the nearest known element is <%s>)",
               name.c_str(), context, nearest);
  }
}
