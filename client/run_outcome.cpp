// client/run_outcome.cpp - markers and exit statuses of an ended run.
#include "client/run_outcome.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/client_messages.h"
#include "api/crash_report.h"
#include "lib/error_numbers.h"
#include "lib/kavri_error.h"
#include "lib/slot_files.h"

namespace {

// The wrapper's own exit statuses besides the error codes (its manual page
// lists them), the runtime's, and kavri-slot's own for a program it could
// not start.
constexpr int EXIT_CANNOT_EXEC = 127;         // kavri-slot's child could not start the program
constexpr int EXIT_STATUS_RANGE = 256;        // exit statuses are taken modulo 256
// The upper bound of the error codes: describe_exit takes a status for an error code when status
// minus 256 is this or lower, so 156 (-100) qualifies and 157 (-99) does not.
constexpr int ERROR_CODE_FIRST = ERR_SELECT;  // the error codes run from -100 down

// One row of the table that describe_exit searches. A row marked wrapper_only is passed over for
// other applications, whose own status 1 or 3 may mean something else.
struct MEANING {
  int status;
  bool wrapper_only;
  const char* text;
};

// Searched from the top before the error codes are tried, so a status listed here takes its text
// from this table even where it could also be read as an error code.
constexpr MEANING meanings[] = {
    {1, true,
     "a missing or non-executable program, a bad checkpoint, a bad output pattern or a failed "
     "archive step"},
    {3, true, "an input archive became unreadable while it was unpacked"},
    {4, true, "the archive writer ran out of memory"},
    {5, true, "a size error of the archive writer"},
    {6, true, "a size error of the archive writer"},
    {9, true, "the archive writer was interrupted"},
    {10, true, "the archive writer's temporary file failed"},
    {11, true, "the archive writer's temporary file failed"},
    {12, true, "no file matched the output archive's patterns"},
    {14, true, "packing failed writing the output archive: a full disk or a file-size limit"},
    {15, true, "the output archive cannot be created"},
    {16, true, "two outputs with the same name"},
    {80, true, "a termination signal ended the unpacking of an input archive"},
    {195, true, "a task failed"},
    {KAVRI_SIGNAL_EXIT_CODE, false, "the application crashed; the report is in stderr.txt"},
    {EXIT_ABORTED_BY_CLIENT, false, "aborted at the client's request"},
    {EXIT_CANNOT_EXEC, false, "the program could not be started"},
};

}  // namespace

// Resets the marker fields first, so nothing of an earlier run survives in a reused 'out'. The
// exit fields stay untouched, so this and set_wait_status can run in either order.
void read_markers(const std::string& slot, RUN_OUTCOME& out) {
  struct stat st;
  // Existence alone counts; the marker's content is not read.
  out.finish_called = stat((slot + "/" + FINISH_MARKER_NAME).c_str(), &st) == 0;
  out.temporary_exit = false;
  out.temporary_delay = 0;
  out.temporary_reason.clear();
  FILE* f = std::fopen((slot + "/" + TEMPORARY_EXIT_NAME).c_str(), "r");
  if (f == nullptr) return;
  out.temporary_exit = true;
  char line[1024];
  // The first line is the delay in seconds. An empty file still counts as a temporary exit, with
  // delay 0 and no reason.
  if (std::fgets(line, sizeof line, f)) out.temporary_delay = std::atoi(line);
  if (std::fgets(line, sizeof line, f)) {
    // strcspn returns the full length when there is no newline, so a last line without one stays
    // whole.
    line[std::strcspn(line, "\n")] = '\0';
    out.temporary_reason = line;
  }
  std::fclose(f);
}

// Clears both fields before decoding, so that a signal always goes with exit_code -1. On Linux a
// raw status of 768 gives exit_code 3 and signal 0, while 9 gives exit_code -1 and signal 9.
void set_wait_status(int wait_status, RUN_OUTCOME& out) {
  out.exit_code = -1;
  out.signal = 0;
  if (WIFEXITED(wait_status)) {
    out.exit_code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    out.signal = WTERMSIG(wait_status);
  }
}

std::string describe_exit(const RUN_OUTCOME& o, bool wrapper) {
  // Must come first: after a signal exit_code is -1, which is no status to look up.
  if (o.signal != 0) {
    const char* name = strsignal(o.signal);
    return "killed by signal " + std::to_string(o.signal) +
           (name != nullptr ? " (" + std::string(name) + ")" : "");
  }
  std::string text = "exited with status " + std::to_string(o.exit_code);
  if (o.exit_code == 0) return text;
  for (const MEANING& m : meanings) {
    if (m.status == o.exit_code && (wrapper || !m.wrapper_only)) return text + " (" + m.text + ")";
  }
  // An error code ended the program: the status is the code modulo 256.
  const int code = o.exit_code - EXIT_STATUS_RANGE;
  // Small statuses get here too: an unlisted 2 becomes -254, which is below the bound, so the
  // message has to decide whether it is an error code.
  if (code <= ERROR_CODE_FIRST) {
    const std::string message = kavrierror(code);
    // A message that begins with "Error " is taken as having no description, and the plain status
    // is returned. With position 0, rfind tests the beginning of the string alone.
    if (message.rfind("Error ", 0) != 0) {
      return text + " (error " + std::to_string(code) + ": " + message +
             (wrapper ? "; the job file could not be read, or a task could not be started)" : ")");
    }
  }
  return text;
}

// The session restarts a job on this answer. A non-zero exit without a signal gives false even
// when the finish marker is missing, so a failed job is not run again.
bool run_unfinished(const RUN_OUTCOME& o, bool abort_sent) {
  return !o.finish_called && !abort_sent && (o.signal != 0 || o.exit_code == 0);
}
