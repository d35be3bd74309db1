// wrapper/wrapper_exit.cpp - the wrapper's one way to end.
#include "wrapper/wrapper_exit.h"

#include <unistd.h>

#include <cstdio>

#include "kavri/kavri_api.h"
#include "lib/msg_prefix.h"
#include "wrapper/job_processes.h"
#include "wrapper/task_process.h"

void wrapper_exit(const WRAPPER_END& end) noexcept {
  // Line by line, so that each gets its prefix.
  for (std::size_t at = 0; at < end.message.size();) {
    std::size_t eol = end.message.find('\n', at);
    eol = eol == std::string::npos ? end.message.size() : eol + 1;
    log_line("%s", end.message.substr(at, eol - at).c_str());
    at = eol;
  }
  kill_daemons();
  // Nothing of the job outlives the wrapper, whichever way it ends.
  end_job_processes(KILL_GRACE_SECONDS);
  if (end.way == END_WAY::FINISH) kavri_finish(end.status);
  // _exit rather than exit: the runtime's timer thread may still be
  // running, and exit handlers and static destructors would run beside it.
  std::fflush(nullptr);
  _exit(end.status);
}
