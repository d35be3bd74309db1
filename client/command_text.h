// client/command_text.h - kavri-slot's own command lines, shown to the user
// so that a run can be restarted or reproduced by copying one line.
#pragma once

#include <string>
#include <vector>

/// The command line kavri-slot was started with, option by option.
struct COMMAND_WORDS {
  std::string program;                            // as typed (argv[0])
  std::vector<std::vector<std::string>> options;  // each option with its value, in order
  std::string job_dir;                            // as typed
  std::vector<std::string> app_args;              // what followed "--"
};

/// 'word' as the shell reads it back: unchanged when it holds only
/// characters that need no quoting, else in single quotes.
std::string shell_quote(const std::string& word);

/// The command line of 'words' without the options named in 'drop' (with
/// their values), with 'add' (words of options, already in order) put
/// first, every word quoted for the shell.
std::string command_line(const COMMAND_WORDS& words, const std::vector<std::string>& drop,
                         const std::vector<std::string>& add);

/// The command that restarts the job in 'slot' by hand: the options that
/// describe the client and the job, without those that script a session
/// (timeline, restarts, give-up time, event log, report, chaos).
std::string restart_command(const COMMAND_WORDS& words, const std::string& slot);

/// The command that runs chaos run 'seed' again, alone: "--chaos 1 --seed
/// SEED" with every other option of the chaos command but its slot
/// directory, event log and report.
std::string chaos_repeat_command(const COMMAND_WORDS& words, unsigned long long seed);
