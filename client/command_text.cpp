// client/command_text.cpp - quoting and rewriting kavri-slot's command line.
#include "client/command_text.h"

#include <algorithm>

std::string shell_quote(const std::string& word) {
  // The empty word is tested apart because all_of is true for an empty range; left unquoted, it
  // would vanish from the command line.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '/' || c == ':' || c == ',' || c == '=' || c == '+' ||
           c == '@' || c == '%';
  });
  if (plain) return word;
  std::string q = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // added and a new one opened: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

std::string command_line(const COMMAND_WORDS& words, const std::vector<std::string>& drop,
                         const std::vector<std::string>& add) {
  std::string line = shell_quote(words.program);
  for (const std::string& w : add) line += " " + shell_quote(w);
  for (const std::vector<std::string>& option : words.options) {
    // Only an option's first word is compared, so its value goes with it and a value that looks
    // like a dropped name is kept. The empty test must come first, as option[0] needs an element.
    if (option.empty() || std::find(drop.begin(), drop.end(), option[0]) != drop.end()) continue;
    for (const std::string& w : option) line += " " + shell_quote(w);
  }
  line += " " + shell_quote(words.job_dir);
  if (!words.app_args.empty()) {
    line += " --";
    for (const std::string& w : words.app_args) line += " " + shell_quote(w);
  }
  return line;
}

// --slot is both dropped and added, so the slot typed at the start cannot appear beside the new
// one.
std::string restart_command(const COMMAND_WORDS& words, const std::string& slot) {
  return command_line(
      words,
      {"--slot", "--timeline", "--restart", "--restart-delay", "--give-up-after", "--events",
       "--report", "--chaos", "--seed", "--chaos-kinds", "--compare", "--compare-cmd"},
      {"--slot", slot});
}

// The --chaos-kinds and compare options are kept, since they bear on the plan and the verdict.
std::string chaos_repeat_command(const COMMAND_WORDS& words, unsigned long long seed) {
  return command_line(words, {"--slot", "--events", "--report", "--chaos", "--seed"},
                      {"--chaos", "1", "--seed", std::to_string(seed)});
}
