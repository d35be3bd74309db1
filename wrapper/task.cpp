// wrapper/task.cpp - reading one "task" element.
#include "wrapper/task.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "lib/error_numbers.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"
#include "wrapper/command_line.h"
#include "wrapper/job_file.h"
#include "wrapper/job_notes.h"
#include "wrapper/macro.h"
#include "wrapper/task_process.h"

namespace {

// Reads a macro-substituted text element into 'out'. 1: read and stored,
// 0: not this element (or it did not parse), negative: the text does not
// fit (reported; for the checker as a finding at 'line').
int parse_macro_text(XML_PARSER& xp, const char* name, std::string* out, JOB_NOTES& notes,
                     int line) {
  // Read through the parser's large buffer, so that a text too long for
  // its own is told apart from a short one: dropped or cut, it would run
  // the task with other arguments, directory or environment than written.
  std::string text;
  if (!xp.parse_string(name, text)) return 0;
  char buf[JOB_TEXT_LEN];
  if (bounded_copy(buf, text) != 0) {
    if (notes.checking()) {
      notes.refuse(line, "<%s> is longer than %d characters", name, JOB_TEXT_LEN - 1);
    } else {
      log_line("TASK::parse(): %s longer than %d characters\n", name, JOB_TEXT_LEN - 1);
    }
    return ERR_BUFFER_OVERFLOW;
  }
  if (macro_substitute(buf) != 0) {
    if (notes.checking()) {
      notes.refuse(line, "<%s> is longer than %d characters after macro substitution", name,
                   JOB_TEXT_LEN - 1);
    } else {
      log_line("TASK::parse(): %s longer than %d characters after macro substitution\n", name,
               JOB_TEXT_LEN - 1);
    }
    return ERR_BUFFER_OVERFLOW;
  }
  *out = buf;
  return 1;
}

// What a task element holds, for the finding when its content does not
// convert.
enum class VALUE_KIND { TEXT, NUMBER, FLAG };

VALUE_KIND value_kind(const std::string& name) {
  if (name == "weight" || name == "time_limit") return VALUE_KIND::NUMBER;
  if (name == "daemon" || name == "multi_process" || name == "append_cmdline_args") {
    return VALUE_KIND::FLAG;
  }
  return VALUE_KIND::TEXT;
}

void note_bad_value(JOB_NOTES& notes, int line, const std::string& name, const char* value) {
  const char* n = name.c_str();
  switch (value_kind(name)) {
    case VALUE_KIND::NUMBER:
      notes.error(line, "<%s> value \"%s\" is not a number; the element is ignored", n, value);
      break;
    case VALUE_KIND::FLAG:
      if (*value == '\0') {
        notes.error(line,
                    "<%s> is empty; write <%s/> or 1 for true, 0 for false; the element is "
                    "ignored",
                    n, n);
      } else {
        notes.error(line,
                    "<%s> value \"%s\" is not a number; write <%s/> or 1 for true, 0 for false; "
                    "the element is ignored",
                    n, value, n);
      }
      break;
    case VALUE_KIND::TEXT:
      notes.error(line, "<%s> does not hold plain text; the element is ignored", n);
      break;
  }
}

// True when 'text' is a number too large for a double ("1e999"): as
// infinite as "inf", which a weight or time limit may not be.
bool overflows(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == ERANGE && std::isinf(v);
}

// A weight or a time limit is a finite number of 0 or more. False after
// the finding.
bool check_amount(JOB_NOTES& notes, int line, const char* name, double value, const char* text) {
  if (std::isfinite(value) && value >= 0) {
    if (*text == '\0') {
      notes.warn(line, "<%s> is empty and reads as 0%s", name,
                 std::strcmp(name, "time_limit") == 0 ? " (no limit)" : "");
    }
    return true;
  }
  notes.refuse(line, "<%s> must be a finite number of 0 or more, not \"%s\"", name, text);
  return false;
}

// Limits that the task's start enforces, found while reading.
void check_start_limits(const TASK& task, JOB_NOTES& notes, int line_of_command) {
  if (task.command_line.size() >= static_cast<std::size_t>(TASK_ARG_TEXT_LEN)) {
    notes.error(line_of_command,
                "<command_line> is longer than %d characters; the task will not "
                "start",
                TASK_ARG_TEXT_LEN - 1);
    return;
  }
  char text[TASK_ARG_TEXT_LEN];
  bounded_copy(text, task.command_line);
  char* words[TASK_MAX_WORDS + 1];
  if (parse_command_line(text, words, TASK_MAX_WORDS) > TASK_MAX_WORDS) {
    notes.error(line_of_command, "<command_line> has more than %d words; the task will not start",
                TASK_MAX_WORDS);
  }
}

// Reads the element of the current start tag into 'task' when it is one of
// the task's elements and its content converts. True when it was consumed:
// read, or refused with 'failure' set (ERR_BUFFER_OVERFLOW for a text that
// does not fit, TASK_VALUE_REFUSED for a weight or time limit out of
// range; the finding has been made). False when the tag is not a task
// element or its content did not convert.
bool read_task_element(TASK& task, XML_PARSER& xp, JOB_NOTES& notes, int line, int& failure) {
  // The elements are tried in this order; the first whose name matches
  // consumes the element.
  if (xp.parse_string("application", task.application)) {
    if (task.application.size() >= static_cast<std::size_t>(TASK_APP_NAME_LEN)) {
      notes.error(line, "<application> is longer than %d characters; the task will not start",
                  TASK_APP_NAME_LEN - 1);
    }
    return true;
  }
  int rc = parse_macro_text(xp, "exec_dir", &task.exec_dir, notes, line);
  if (rc != 0) {
    if (rc < 0) failure = rc;
    return true;
  }
  std::string entry;
  rc = parse_macro_text(xp, "setenv", &entry, notes, line);
  if (rc != 0) {
    if (rc < 0) {
      failure = rc;
      return true;
    }
    if (notes.setenv_entries >= JOB_MAX_SETENV) {
      // Said once; the checker reads on without keeping them.
      if (notes.setenv_entries++ > JOB_MAX_SETENV) {
      } else if (notes.checking()) {
        notes.refuse(line, "the job has more than %zu setenv entries; later ones are not kept",
                     JOB_MAX_SETENV);
      } else {
        log_line("job.xml has more than %zu setenv entries\n", JOB_MAX_SETENV);
      }
      failure = TASK_VALUE_REFUSED;
      return true;
    }
    ++notes.setenv_entries;
    if (entry.find('=') == std::string::npos) {
      notes.warn(line, "<setenv> \"%s\" is not of the form NAME=value", entry.c_str());
    }
    task.env_vars.push_back(entry);
    return true;
  }
  if (xp.parse_string("stdin_filename", task.stdin_filename)) return true;
  if (xp.parse_string("stdout_filename", task.stdout_filename)) return true;
  if (xp.parse_string("stderr_filename", task.stderr_filename)) return true;
  rc = parse_macro_text(xp, "command_line", &task.command_line, notes, line);
  if (rc != 0) {
    if (rc < 0) {
      failure = rc;
    } else {
      check_start_limits(task, notes, line);
    }
    return true;
  }
  if (xp.parse_string("checkpoint_filename", task.checkpoint_filename)) return true;
  if (xp.parse_string("fraction_done_filename", task.fraction_done_filename)) return true;
  if (xp.parse_double("weight", task.weight)) {
    if (!check_amount(notes, line, "weight", task.weight, xp.value_text())) {
      failure = TASK_VALUE_REFUSED;
    }
    return true;
  }
  if (xp.parse_bool("daemon", task.daemon)) return true;
  if (xp.parse_bool("multi_process", task.multi_process)) return true;
  if (xp.parse_bool("append_cmdline_args", task.append_cmdline_args)) return true;
  if (xp.parse_double("time_limit", task.time_limit)) {
    if (!check_amount(notes, line, "time_limit", task.time_limit, xp.value_text())) {
      failure = TASK_VALUE_REFUSED;
    }
    return true;
  }
  return false;
}

}  // namespace

int TASK::parse(XML_PARSER& xp, JOB_NOTES* notes_in) noexcept {
  JOB_NOTES run_notes(JOB_READ_MODE::RUN, JOB_FILE_NAME);
  JOB_NOTES& notes = notes_in != nullptr ? *notes_in : run_notes;
  const bool checking = notes.checking();
  const int task_line = xp.tag_line;

  weight = 1.0;
  max_tree_cpu_time = 0;
  exit_cpu_time = 0;
  first_checkpoint_check = true;
  pid = 0;
  daemon = false;
  multi_process = false;
  append_cmdline_args = false;
  time_limit = 0;

  std::map<std::string, int> seen;  // line of each element read, setenv aside
  std::string left_end;             // end tag that a value that did not convert left behind

  while (!xp.get_tag()) {
    const int line = xp.tag_line;
    if (!xp.is_tag) {
      if (!checking && message_repeats_show(notes.task_text)) {
        log_line("TASK::parse(): unexpected text %s\n", xp.tag_text);
      }
      notes.warn(line, "text \"%s\" in <task> is ignored", xp.tag_text);
      continue;
    }
    if (xp.match_tag("/task")) {
      if (application.empty()) notes.error(task_line, "<task> has no <application>");
      // The program itself is looked at after the reading; a text too long
      // to name it has its finding already.
      const auto app = seen.find("application");
      if (checking && app != seen.end() && !application.empty() &&
          application.size() < static_cast<std::size_t>(TASK_APP_NAME_LEN)) {
        notes.files.push_back({JOB_FILE_REF::KIND::PROGRAM, app->second, application, daemon});
      }
      if (daemon) {
        for (const char* unused : {"weight", "time_limit", "checkpoint_filename",
                                   "fraction_done_filename", "multi_process"}) {
          auto at = seen.find(unused);
          if (at != seen.end()) notes.warn(at->second, "<%s> of a daemon is not used", unused);
        }
      }
      return 0;
    }
    if (!left_end.empty() && xp.match_tag(left_end.c_str())) {
      left_end.clear();
      continue;
    }
    left_end.clear();
    std::string name = xp.tag_text;
    if (!name.empty() && name.back() == '/') name.pop_back();
    bool known = false;
    for (const char* k : known_elements("task")) known = known || name == k;
    int failure = 0;
    if (read_task_element(*this, xp, notes, line, failure)) {
      if (failure != 0 && !checking) return failure;
      if (name != "setenv") {
        // A scalar element given twice keeps the later value.
        auto [at, fresh] = seen.emplace(name, line);
        if (!fresh) {
          notes.warn(line, "<%s> is given again (first at line %d); this one is used", name.c_str(),
                     at->second);
          at->second = line;
        }
      }
      continue;
    }
    // A known element whose content did not convert has been read as far as
    // its parse went and is dropped; its end tag, when still ahead, passes
    // silently. An unknown one is skipped whole, its content included.
    if (known && xp.tag_text[name.size()] == '/') {
      notes.error(line, "<%s/> holds no value; the element is ignored", name.c_str());
      continue;
    }
    if (known && value_kind(name) == VALUE_KIND::NUMBER && overflows(xp.value_text())) {
      check_amount(notes, line, name.c_str(), HUGE_VAL, xp.value_text());
      if (!checking) return TASK_VALUE_REFUSED;
      left_end = "/" + name;
      continue;
    }
    if (known) {
      note_bad_value(notes, line, name, xp.value_text());
      left_end = "/" + name;
      continue;
    }
    if (xp.tag_text[0] == '/') {
      notes.warn(line, "end tag <%s> without its start tag in <task> is ignored", xp.tag_text);
    } else {
      note_unknown_element(notes, line, name, "task");
    }
    xp.skip_unexpected(xp.tag_text, false, "TASK::parse");
  }
  notes.refuse(task_line, "the file ends inside this <task>");
  return ERR_XML_PARSE;
}
