// wrapper/task.cpp - reading one "task" element.
#include "wrapper/task.h"

#include "lib/error_numbers.h"
#include "lib/msg_prefix.h"
#include "lib/str_util.h"
#include "wrapper/macro.h"

namespace {

// Reads a macro-substituted text element into 'out'. 1: read and stored,
// 0: not this element (or it did not parse), negative: the text does not fit.
int parse_macro_text(XML_PARSER& xp, const char* name, std::string* out) {
  // Read through the parser's large buffer, so that a text too long for
  // its own is told apart from a short one: dropped or cut, it would run
  // the task with other arguments, directory or environment than written.
  std::string text;
  if (!xp.parse_string(name, text)) return 0;
  char buf[JOB_TEXT_LEN];
  if (bounded_copy(buf, text) != 0) {
    log_line("TASK::parse(): %s longer than %d characters\n", name, JOB_TEXT_LEN - 1);
    return ERR_BUFFER_OVERFLOW;
  }
  if (macro_substitute(buf) != 0) {
    log_line("TASK::parse(): %s longer than %d characters after macro substitution\n", name,
             JOB_TEXT_LEN - 1);
    return ERR_BUFFER_OVERFLOW;
  }
  *out = buf;
  return 1;
}

}  // namespace

int TASK::parse(XML_PARSER& xp, MESSAGE_REPEATS* unexpected_text) noexcept {
  weight = 1.0;
  max_tree_cpu_time = 0;
  exit_cpu_time = 0;
  first_checkpoint_check = true;
  pid = 0;
  daemon = false;
  multi_process = false;
  append_cmdline_args = false;
  time_limit = 0;

  while (!xp.get_tag()) {
    if (!xp.is_tag) {
      if (unexpected_text == nullptr || message_repeats_show(*unexpected_text)) {
        log_line("TASK::parse(): unexpected text %s\n", xp.tag_text);
      }
      continue;
    }
    if (xp.match_tag("/task")) return 0;
    // The elements are tried in this order; the first whose name matches
    // consumes the element.
    if (xp.parse_string("application", application)) continue;
    int rc = parse_macro_text(xp, "exec_dir", &exec_dir);
    if (rc < 0) return rc;
    if (rc > 0) continue;
    std::string entry;
    rc = parse_macro_text(xp, "setenv", &entry);
    if (rc < 0) return rc;
    if (rc > 0) {
      env_vars.push_back(entry);
      continue;
    }
    if (xp.parse_string("stdin_filename", stdin_filename)) continue;
    if (xp.parse_string("stdout_filename", stdout_filename)) continue;
    if (xp.parse_string("stderr_filename", stderr_filename)) continue;
    rc = parse_macro_text(xp, "command_line", &command_line);
    if (rc < 0) return rc;
    if (rc > 0) continue;
    if (xp.parse_string("checkpoint_filename", checkpoint_filename)) continue;
    if (xp.parse_string("fraction_done_filename", fraction_done_filename)) continue;
    if (xp.parse_double("weight", weight)) continue;
    if (xp.parse_bool("daemon", daemon)) continue;
    if (xp.parse_bool("multi_process", multi_process)) continue;
    if (xp.parse_bool("append_cmdline_args", append_cmdline_args)) continue;
    if (xp.parse_double("time_limit", time_limit)) continue;
    // A known element whose content did not parse has been read as far as
    // its parse went and is dropped; an unknown one is skipped whole, its
    // content included, without a message.
    static constexpr const char* KNOWN[] = {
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
    bool known = false;
    for (const char* name : KNOWN) known = known || xp.match_tag(name);
    if (!known) xp.skip_unexpected(xp.tag_text, false, "TASK::parse");
  }
  return ERR_XML_PARSE;
}
