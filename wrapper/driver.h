// wrapper/driver.h - the wrapper's main sequence: job file, checkpoint,
// runtime, daemons, then the tasks one after another.
#pragma once

#include "wrapper/task.h"

/// Exit status of the wrapper when a task ended with a non-zero status.
inline constexpr int EXIT_TASK_FAILED = 195;

/// The wrapper's whole run; argc and argv are the wrapper's own and are
/// handed unchanged to every task start. Never returns: it ends through
/// the runtime's finish (0 when every task ended well, 195 when one failed,
/// 1 for a checkpoint naming too many tasks, the parse or start code when
/// the job cannot be read or a task cannot be started) or through a plain
/// exit (0 on quit, abort or a lost client; 1 when a task's program is
/// missing). Declared to return int so that main can return it.
int wrapper_run(int argc, char** argv) noexcept;

/// One relay step of the client's requests for the running task: on a lost
/// client, quit or abort the task and the daemons are killed and the
/// wrapper exits with status 0 at once; otherwise a suspend request stops
/// the task and its end continues it, once each.
void poll_kavri_messages(TASK& task) noexcept;

/// Share of the job that 'weight' represents out of 'total_weight'. A job
/// whose tasks all weigh 0 has no meaningful share; 0 is reported then
/// rather than the NaN of 0/0 (the runtime's finish reports 1 at the end).
double weight_share(double weight, double total_weight) noexcept;
