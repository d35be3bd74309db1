// wrapper/job_log.cpp - the wrapper's own lines about the job's course.
#include "wrapper/job_log.h"

#include <sys/wait.h>

#include <cstdio>

#include "api/diagnostics.h"
#include "lib/kavri_error.h"
#include "lib/msg_prefix.h"
#include "wrapper/task_process.h"

// These functions word the wrapper's log lines about the job and pass them to log_line. Opening
// the log comes first, so that later lines reach it. The two functions that return a string log
// nothing themselves; log_task_ended uses one of them to say how a task ended.
void open_wrapper_log() noexcept {
  // The runtime's own set of diagnostics, so that its start-up has nothing
  // left to change.
  kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS);
}

std::string error_code_meaning(int code) noexcept {
  return "error " + std::to_string(code) + ": " + kavrierror(code);
}

std::string describe_wait_status(int status) noexcept {
  char text[64];
  // The status that stands for a failed wait is ruled out before the wait macros see it, since
  // they would decode it like a real one. It ends up in the hexadecimal form, as does a status
  // that is neither an exit nor a death by signal.
  if (status != TASK_WAIT_FAILED_STATUS && WIFEXITED(status)) {
    std::snprintf(text, sizeof text, "exit %d", WEXITSTATUS(status));
  } else if (status != TASK_WAIT_FAILED_STATUS && WIFSIGNALED(status)) {
    std::snprintf(text, sizeof text, "signal %d%s", WTERMSIG(status),
                  WCOREDUMP(status) ? " (core dumped)" : "");
  } else {
    std::snprintf(text, sizeof text, "status 0x%x", static_cast<unsigned>(status));
  }
  // The return builds a std::string from the local buffer, so nothing points into it afterwards.
  return text;
}

void log_request(const char* request, const char* effect) noexcept {
  // The request is printed as given: a caller that wants "received" in the line passes it as part
  // of the text.
  log_line("wrapper: %s; %s\n", request, effect);
}

void log_task_started(const TASK& task, int number, int count) noexcept {
  // For a daemon 'number' is ignored. The pid must already be stored in the task.
  if (count == 0) {
    log_line("wrapper: daemon %s started, pid %d\n", task.application.c_str(),
             static_cast<int>(task.pid));
  } else {
    log_line("wrapper: task %d of %d started: %s, pid %d\n", number, count,
             task.application.c_str(), static_cast<int>(task.pid));
  }
}

void log_task_ended(const TASK& task, int number, int count, int status, bool time_limit_hit,
                    double elapsed_seconds) noexcept {
  char how[96];
  // The time limit goes before the status, which would show just the signal or exit code and not
  // the reason.
  if (time_limit_hit) {
    std::snprintf(how, sizeof how, "killed at its time limit of %g s", task.time_limit);
  } else {
    std::snprintf(how, sizeof how, "%s", describe_wait_status(status).c_str());
  }
  log_line("wrapper: task %d of %d ended: %s, CPU time %.2f s, elapsed %.1f s\n", number, count,
           how, task.exit_cpu_time, elapsed_seconds);
}

void log_resuming(int ntasks_completed, int ntasks, double cpu_time) noexcept {
  // A count below 0 runs every task, like 0.
  if (ntasks_completed < 0) ntasks_completed = 0;
  if (ntasks_completed > ntasks) return;
  // This case needs its own line: with 3 of 3 tasks done, the line below would announce task 4 of
  // 3. With 1 of 3 done it says task 2 of 3.
  if (ntasks_completed == ntasks) {
    log_line("wrapper: the checkpoint counts all %d tasks done (CPU time %.2f s)\n", ntasks,
             cpu_time);
    return;
  }
  log_line("wrapper: resuming at task %d of %d from the checkpoint (%d done, CPU time %.2f s)\n",
           ntasks_completed + 1, ntasks, ntasks_completed, cpu_time);
}

void log_input_unpacked(const std::string& name, const std::string& path,
                        long long members) noexcept {
  // A negative count leaves the number out of the line, while 0 is printed as "0 members".
  if (members < 0) {
    log_line("wrapper: unpacked input archive %s (%s)\n", name.c_str(), path.c_str());
  } else {
    log_line("wrapper: unpacked input archive %s (%s): %lld member%s\n", name.c_str(), path.c_str(),
             members, members == 1 ? "" : "s");
  }
}

void log_output_written(const std::string& name, const std::string& path, std::size_t members,
                        long long size) noexcept {
  log_line("wrapper: output archive %s written: %s, %zu member%s, %lld bytes\n", name.c_str(),
           path.c_str(), members, members == 1 ? "" : "s", size);
}

void log_output_skipped(const std::string& name, const char* why) noexcept {
  log_line("wrapper: output archive %s not made: %s\n", name.c_str(), why);
}
