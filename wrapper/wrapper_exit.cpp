// wrapper/wrapper_exit.cpp - the wrapper's one way to end.
#include "wrapper/wrapper_exit.h"

#include <unistd.h>

#include <cstdio>

#include "kavri/kavri_api.h"
#include "lib/msg_prefix.h"
#include "wrapper/job_processes.h"
#include "wrapper/task_process.h"

void wrapper_exit(const WRAPPER_END& end) noexcept {
  if (!end.message.empty()) log_line("%s", end.message.c_str());
  kill_daemons();
  // Nothing of the job outlives the wrapper, whichever way it ends.
  end_job_processes(KILL_GRACE_SECONDS);
  if (end.way == END_WAY::FINISH) kavri_finish(end.status);
  // _exit rather than exit: the runtime's timer thread may still be
  // running, and exit handlers and static destructors would run beside it.
  std::fflush(nullptr);
  _exit(end.status);
}
