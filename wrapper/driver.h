// wrapper/driver.h - the wrapper's main sequence: job file, archives,
// checkpoint, runtime, daemons, then the tasks one after another; and how
// the job ends.
//
// The driver decides and never ends the process itself: run_job returns a
// WRAPPER_END, and wrapper_run hands it to wrapper_exit. What the driver
// needs of the runtime (start-up, the init data, the status record, the
// status report) and of time (the poll's second, the grace of a kill)
// reaches it through a DRIVER_LINK, so that tests run the same sequence
// with their own client and clock.
#pragma once

#include "kavri/kavri_api.h"
#include "wrapper/task.h"
#include "wrapper/wrapper_exit.h"

struct APP_INIT_DATA;

/// The driver's link to the runtime and to time. Every function is called
/// from the driver's thread.
struct DRIVER_LINK {
  /// Starts the runtime with the wrapper's options (once, after the
  /// checkpoint and the initial file list of a first start are written).
  void (*start_runtime)() noexcept;
  /// Copies the runtime's init data into 'aid'.
  void (*get_init_data)(APP_INIT_DATA& aid) noexcept;
  /// Copies the runtime's record of the client's requests into 'status'.
  void (*get_status)(KAVRI_STATUS& status) noexcept;
  /// Sends a status report to the client: the job's CPU seconds now and at
  /// the last checkpoint, and its fraction done. Not acknowledged.
  void (*report)(double cpu_time, double checkpoint_cpu_time, double fraction_done) noexcept;
  /// Seconds on the steady clock of wait_until.
  double (*clock)() noexcept;
  /// Waits between two polls of the running task until 'deadline' (a
  /// second after the poll's work, on 'clock'). Returns true early when the
  /// client's requests may have changed: the driver relays them at once
  /// and waits again for the rest of the second. False at the deadline.
  bool (*wait_until)(double deadline) noexcept;
  /// Seconds that a killed task's processes, and the daemons at the job's
  /// end, get to obey the termination signal (KILL_GRACE_SECONDS).
  double kill_grace_seconds;
};

/// The wrapper's own link: kavri_init_options with main_process,
/// watch_client and process_control_enabled set (the runtime neither acts
/// on the client's requests nor reports by itself, and leaves descendants
/// alone), kavri_get_init_data, kavri_get_status, kavri_report_app_status,
/// the runtime's wait_for_request (which the timer thread ends when it
/// records a request) and the ten-second grace.
const DRIVER_LINK& runtime_link() noexcept;

/// The wrapper's whole run through 'link'; argc and argv are the wrapper's
/// own and are handed unchanged to every task start. Returns how the
/// wrapper must end:
/// - 0 through the finish when every task ended well (the daemons have been
///   stopped and the output archive made);
/// - 0, plainly, when the client asked to quit or abort or was found gone
///   (the running task has been killed);
/// - EXIT_TASK_FAILED through the finish, with "app exit status: 0x<wait
///   status>", when a task ended with a non-zero status;
/// - EXIT_WRAPPER_FAILED through the finish, with "Checkpoint file:
///   ntasks_completed too large: <n> > <tasks>", for such a checkpoint;
/// - the parse code through the finish, with "can't parse job file:
///   <code>", when the job file cannot be read;
/// - the start code through the finish when a task cannot be started, with
///   "start_daemons(): <code>" when it is a daemon;
/// - EXIT_WRAPPER_FAILED, plainly, when a task's program is missing, an
///   output pattern does not compile or an archive step failed (their
///   messages are printed where the fault is found); a program that a
///   daemon or a task still to run names and that is missing or cannot be
///   executed ends the job so before any of them starts
///   (check_job_programs).
/// Apart from the job's normal end, daemons that were started still run.
WRAPPER_END run_job(int argc, char** argv, const DRIVER_LINK& link) noexcept;

/// The wrapper's main: restores the default SIGCHLD disposition, runs the
/// job through runtime_link() and ends as run_job decided.
[[noreturn]] void wrapper_run(int argc, char** argv) noexcept;

/// What one relay step does with the running task.
enum class REQUEST_ACTION {
  NONE,         // nothing to do
  STOP_TASK,    // a suspend request, and the task runs
  RESUME_TASK,  // no suspend request, and the task is stopped
  END_JOB,      // the client is gone or asked to quit or abort
};

/// The relay step's decision from the runtime's record of the client's
/// requests and whether the task is stopped now. A lost client, a quit and
/// an abort (tested in this order) all end the job, whether the task is
/// stopped or not.
REQUEST_ACTION request_action(const KAVRI_STATUS& status, bool task_stopped) noexcept;

/// One relay step of the client's requests for the running task: takes the
/// status record through 'link' and carries out request_action. Returns
/// true when the job must end now: the task has then been killed (with the
/// link's grace). A suspend request stops the task and its end continues
/// it, once each.
bool poll_kavri_messages(TASK& task, const DRIVER_LINK& link) noexcept;

/// Share of the job that 'weight' represents out of 'total_weight'. A job
/// whose tasks all weigh 0 has no meaningful share; 0 is reported then
/// rather than the NaN of 0/0 (the runtime's finish reports 1 at the end).
double weight_share(double weight, double total_weight) noexcept;
