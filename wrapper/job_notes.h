// wrapper/job_notes.h - findings about a job file, each with the line of the
// element it concerns.
//
// The job file is read by one set of functions (job_file.h, task.h) in one
// of two modes. When the wrapper reads it to run the job, each finding goes
// at once into the log as "<prefix> job.xml:<line>: warning: <text>", or
// "error" for a finding that refuses the job, beside the messages that the
// reading always printed. When "kavri-wrapper --check" reads it, nothing
// else is printed: the findings are kept with their level for the report,
// and the read goes on to the end of the file whatever it meets.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "lib/message_repeats.h"

/// How the job file is read.
enum class JOB_READ_MODE {
  RUN,    // before the job runs: findings are logged as they are made
  CHECK,  // by the checker: findings are kept, and nothing else is printed
};

/// Findings logged by one read for a run; the rest are counted and told
/// in one line at the end (report_held_back), so that a broken file cannot
/// fill the log.
inline constexpr long long JOB_NOTES_LOGGED = 50;
/// Findings the checker keeps for its report; the rest are only counted.
inline constexpr long long JOB_NOTES_LISTED = 10000;

/// The weight of a finding in the checker's report.
enum class NOTE_LEVEL { WARNING, ERROR };

/// One finding.
struct JOB_NOTE {
  int line = 0;  // line of the element concerned (from 1)
  NOTE_LEVEL level = NOTE_LEVEL::WARNING;
  std::string text;  // without the file, line and level
};

/// A file that the job names, kept by a read for the checker, which looks
/// at it after the reading.
struct JOB_FILE_REF {
  enum class KIND {
    PROGRAM,        // a task's or daemon's application text
    INPUT_ARCHIVE,  // a zipfilename of unzip_input
  };
  KIND kind = KIND::PROGRAM;
  int line = 0;         // line of the element that names it
  std::string name;     // the text as written
  bool daemon = false;  // PROGRAM: a daemon's (started before any task)
};

/// The findings of one read of a job file.
struct JOB_NOTES {
  JOB_READ_MODE mode = JOB_READ_MODE::RUN;
  std::string file_name;            // as the findings name it ("job.xml" at run time)
  std::vector<JOB_NOTE> list;       // the checker's findings, in the order made
  int errors = 0;                   // findings of level ERROR so far (both modes)
  long long made = 0;               // findings made, kept (logged) or not
  MESSAGE_REPEATS task_text;        // the read's "TASK::parse(): unexpected text" lines
  std::size_t setenv_entries = 0;   // <setenv> entries of every task read so far
  std::vector<JOB_FILE_REF> files;  // the checker's: programs and input archives, in file order

  JOB_NOTES(JOB_READ_MODE read_mode, std::string name) noexcept;

  bool checking() const noexcept { return mode == JOB_READ_MODE::CHECK; }

  /// Something the wrapper tolerates and that may well be meant: a warning
  /// in both modes.
  void warn(int line, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));
  /// A mistake whose effect is lost or that makes the job fail later (a
  /// misspelled element, a value that does not convert): an error for the
  /// checker; at run time a warning, since the wrapper goes on as it
  /// always has.
  void error(int line, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));
  /// A fault for which the wrapper refuses the job as it reads the file:
  /// an error in both modes.
  void refuse(int line, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));

  /// For a run: "<prefix> <n> more findings in job.xml not shown;
  /// kavri-wrapper --check lists them all" when findings were held back.
  void report_held_back() const noexcept;

  /// "<file>:<line>: <level>: <text>" of one finding, without a line feed.
  std::string format(const JOB_NOTE& note) const;

 private:
  void add(int line, NOTE_LEVEL check_level, NOTE_LEVEL run_level, const char* format,
           va_list args) noexcept;
};

/// The elements the reading knows in each context ("job_desc", "task",
/// "unzip_input", "zip_output"); an unknown context knows none.
const std::vector<const char*>& known_elements(const char* context) noexcept;

/// Levenshtein distance between 'a' and 'b', a swap of two neighbouring
/// characters counting as one edit.
int edit_distance(const std::string& a, const std::string& b) noexcept;

/// The finding for an element 'name' (without "/" marks) that 'context'
/// does not know, at 'line': an error naming the element meant when the
/// name is one edit or a few away from a known one, or is a known name cut
/// short or lengthened, or belongs to another context; otherwise a warning
/// that names the nearest known element.
void note_unknown_element(JOB_NOTES& notes, int line, const std::string& name,
                          const char* context) noexcept;
