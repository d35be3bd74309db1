// wrapper/job_file.h - reading the job description "job.xml".
//
// The root element "job_desc" holds, in any order, "task" elements (one
// TASK each), "unzip_input" (logical names of input archives) and
// "zip_output" (the output archive's name and the regular expressions that
// select its members). The parse fills the driver's process-wide job record.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lib/miofile.h"
#include "lib/xml_parser.h"
#include "regexp/regexp.h"
#include "wrapper/task.h"

struct JOB_NOTES;

/// Buffer of a zip_output "filename" pattern (at most 255 characters).
inline constexpr int JOB_PATTERN_LEN = 256;
/// Limits of one job file. A task, a pattern or an input archive past its
/// limit ends the parse with ERR_XML_PARSE after "<prefix> job.xml has more
/// than <limit> tasks" (or "output patterns", "input archives"). The file
/// itself may hold at most KAVRI_INPUT_FILE_MAX_LEN bytes (64 MiB).
inline constexpr std::size_t JOB_MAX_TASKS = 10000;  // tasks and daemons together
inline constexpr std::size_t JOB_MAX_PATTERNS = 1000;
inline constexpr std::size_t JOB_MAX_UNZIP_INPUTS = 1000;
/// <setenv> entries of all tasks and daemons together; past them the task
/// is refused (TASK_VALUE_REFUSED) after "job.xml has more than 10000
/// setenv entries". Each costs far more memory than its text.
inline constexpr std::size_t JOB_MAX_SETENV = 10000;

/// Result of the reading steps below when a "filename" pattern did not
/// compile (after "re_comp_w() failed: <code>" was printed) or did not fit
/// its buffer. Not an error code of the error table: the wrapper ends with a
/// plain exit and status EXIT_WRAPPER_FAILED for it, before any task runs.
inline constexpr int JOB_PATTERN_FAILED = 1;

/// Releases a compiled pattern with re_free.
struct REGEXP_DELETER {
  void operator()(regexp* r) const noexcept { re_free(r); }
};
using REGEXP_PTR = std::unique_ptr<regexp, REGEXP_DELETER>;

/// What the driver knows of the job; one instance for the life of the
/// process, used from the main thread only.
struct WRAPPER_JOB {
  std::vector<TASK> tasks;                   // non-daemon tasks, in file order
  std::vector<TASK> daemons;                 // daemon tasks, in file order
  std::vector<std::string> unzip_filenames;  // logical names of input archives
  std::string zip_filename;                  // output archive; empty: none wanted
  std::vector<REGEXP_PTR> zip_patterns;      // compiled member patterns
  int nthreads = 1;                          // value of "--nthreads"
};

/// The process-wide job record.
WRAPPER_JOB& wrapper_job() noexcept;

/// Reads "job.xml" of the working directory, resolved through its soft-link
/// file, into wrapper_job(). Returns 0; ERR_FOPEN after printing
/// "<prefix> can't open job file <path>", or "<prefix> job file <path> is
/// not a regular file" (a FIFO, a directory: never opened for reading);
/// ERR_XML_PARSE after "<prefix> job file <path> is larger than <n> bytes";
/// ERR_XML_PARSE when the file is not a "job_desc" document or ends before
/// "/job_desc" (tasks read before stay in the lists), or when a weight or
/// time limit is not a finite number of 0 or more; ERR_BUFFER_OVERFLOW
/// from TASK::parse; JOB_PATTERN_FAILED at once when a "filename" pattern
/// does not compile or does not fit its buffer.
int parse_job_file() noexcept;

/// Steps of parse_job_file after the file is open: reads a whole
/// "job_desc" document from 'in' (a file or a memory buffer), with the same
/// results. Each kind of "unexpected" line is printed for its first
/// MESSAGE_REPEATS_SHOWN occurrences in the file; the rest are counted and
/// told at the end in one line ("<prefix> <n> more unexpected tags in
/// job.xml not shown", and likewise "runs of unexpected text" and "runs of
/// unexpected text in tasks"). A list past its limit (above) gives
/// ERR_XML_PARSE. Findings go to 'notes' (job_notes.h): at run time each
/// is logged as it is made (the first JOB_NOTES_LOGGED; the rest are
/// counted in one line at the end), and a weight or time limit that is not
/// a finite number of 0 or more refuses the file with ERR_XML_PARSE. Read
/// for the checker, nothing else is printed and the read goes on to the
/// end of the document whatever it meets, up to a list past its limit (the
/// result then only says whether the document was complete). The second
/// form reads for a run, its findings naming "job.xml".
int parse_job_stream(MIOFILE& in, JOB_NOTES& notes) noexcept;
int parse_job_stream(MIOFILE& in) noexcept;

/// Read after the opening "unzip_input" tag up to "/unzip_input", appending
/// each "zipfilename" to unzip_filenames. Returns 0, or ERR_XML_PARSE at end
/// of input. Findings go to 'notes' (logged for a run when null).
int parse_unzip_input(XML_PARSER& xp, JOB_NOTES* notes = nullptr) noexcept;

/// Read after the opening "zip_output" tag up to "/zip_output": a
/// "zipfilename" sets zip_filename (the last one wins); each "filename" is
/// compiled with re_comp_w and appended to zip_patterns. Returns 0;
/// ERR_XML_PARSE at end of input; JOB_PATTERN_FAILED at once, after
/// printing "re_comp_w() failed: <code>" and a finding with the pattern and
/// the engine's text for the code, when a pattern does not compile, or
/// after "<prefix> zip_output filename pattern longer than 255 characters"
/// when it does not fit its buffer. Findings go to 'notes' (logged for a
/// run when null); read for the checker, a bad pattern is a finding and the
/// read goes on.
int parse_zip_output(XML_PARSER& xp, JOB_NOTES* notes = nullptr) noexcept;
