// wrapper/driver.cpp - the task sequence driver.
//
// Start-up runs in a fixed order: the "--nthreads" scan, the job file, the
// removal of what an interrupted packing left, the input archives, the
// checkpoint (with the initial file list written once, list first, before
// the runtime starts when an output archive is wanted), the runtime, the init data, the
// checkpoint check, the look at the programs and the daemons. Then each unfinished task runs to its
// end, polled once a second; the client's requests are relayed to it (as
// soon as the runtime records them, not only at the polls), its progress
// is reported, and a checkpoint is written whenever the task touches its
// checkpoint file or ends well.
//
// Every step that finds the job cannot go on returns at once with the
// WRAPPER_END it calls for; the first one is how the wrapper ends. The
// runtime is reached only through the DRIVER_LINK, the task's processes
// only through TASK.
#include "wrapper/driver.h"

#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "api/request_wait.h"
#include "kavri/kavri_api.h"
#include "lib/descriptor_table.h"
#include "lib/error_numbers.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "lib/util.h"
#include "wrapper/checkpoint.h"
#include "wrapper/guardian.h"
#include "wrapper/job_check.h"
#include "wrapper/job_file.h"
#include "wrapper/job_log.h"
#include "wrapper/job_processes.h"
#include "wrapper/task_process.h"
#include "wrapper/task_program.h"
#include "wrapper/wrapper_args.h"
#include "wrapper/zip_io.h"

namespace {

// The costly process-tree walk runs at the first poll of a task and then
// at every tenth.
constexpr int CPU_SAMPLE_POLLS = 10;
constexpr double POLL_SECONDS = 1;
// Room for the driver's own closing lines, which are short.
constexpr int END_MESSAGE_LEN = 256;

// The driver's running totals over the tasks.
struct JOB_PROGRESS {
  double total_weight = 0;    // sum of the tasks' weights (daemons excluded)
  double weight_done = 0;     // weight of the tasks before the current one
  double checkpoint_cpu = 0;  // the job's CPU time at the last checkpoint
};

// An end through the runtime's finish, its last log line formatted from
// 'format'.
__attribute__((format(printf, 2, 3))) WRAPPER_END finish_end(int status, const char* format, ...) {
  char text[END_MESSAGE_LEN];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return WRAPPER_END{status, END_WAY::FINISH, text};
}

// The end after a step of the wrapper failed; its message was printed where
// the fault was found.
WRAPPER_END step_failed_end() { return WRAPPER_END{EXIT_WRAPPER_FAILED, END_WAY::PLAIN, {}}; }

// The end when a task or daemon could not be started with result 'rc'.
WRAPPER_END start_failed_end(int rc) {
  if (rc == TASK_PROGRAM_MISSING) return step_failed_end();
  return WRAPPER_END{rc, END_WAY::FINISH, error_code_meaning(rc) + "\n"};
}

// The end through the finish with error code 'code' as status, after the
// message 'format' that prints it and a line with its meaning.
__attribute__((format(printf, 2, 3))) WRAPPER_END coded_end(int code, const char* format, ...) {
  char text[END_MESSAGE_LEN];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The two lines go out one after the other at the end.
  return WRAPPER_END{code, END_WAY::FINISH, text + error_code_meaning(code) + "\n"};
}

// Runs task i of 'ntasks' to its end. Returns true when it ended well (the
// progress then counts it); false when the job must end as 'end' says.
bool run_task(TASK& task, int i, int ntasks, int argc, char** argv, JOB_PROGRESS& progress,
              const DRIVER_LINK& link, WRAPPER_END& end) {
  const double fraction_before = weight_share(progress.weight_done, progress.total_weight);
  double cpu_sample = 0;
  task.base_cpu_time = progress.checkpoint_cpu;
  const int rc = task.run(argc, argv);
  if (rc != 0) {
    end = start_failed_end(rc);
    return false;
  }
  log_task_started(task, i + 1, ntasks);
  const double started = dtime();

  for (int poll_count = 0;; ++poll_count) {
    int status = 0;
    // The poll ends a task past its limit and reports status 0 for it.
    const bool over_limit = task.time_limit != 0 && task.elapsed_time > task.time_limit;
    if (task.poll(status, link.kill_grace_seconds)) {
      log_task_ended(task, i + 1, ntasks, status, over_limit, dtime() - started);
      if (status != 0) {
        end =
            finish_end(EXIT_TASK_FAILED, "app exit status: 0x%x\n", static_cast<unsigned>(status));
        char detail[END_MESSAGE_LEN];
        std::snprintf(detail, sizeof detail, "app exit status 0x%x is %s\n",
                      static_cast<unsigned>(status), describe_wait_status(status).c_str());
        end.message += detail;
        return false;
      }
      progress.checkpoint_cpu = task.base_cpu_time + task.exit_cpu_time;
      link.report(progress.checkpoint_cpu, progress.checkpoint_cpu,
                  fraction_before + weight_share(task.weight, progress.total_weight));
      write_checkpoint(i + 1, progress.checkpoint_cpu);
      progress.weight_done += task.weight;
      return true;
    }
    if (poll_kavri_messages(task, link)) {
      end = WRAPPER_END{0, END_WAY::PLAIN, {}};
      return false;
    }
    const double fraction =
        fraction_before + weight_share(task.weight * task.fraction_done(), progress.total_weight);
    if (poll_count % CPU_SAMPLE_POLLS == 0) cpu_sample = task.cpu_time();
    link.report(task.base_cpu_time + cpu_sample, progress.checkpoint_cpu, fraction);
    if (task.has_checkpointed()) {
      cpu_sample = task.cpu_time();
      progress.checkpoint_cpu = task.base_cpu_time + cpu_sample;
      write_checkpoint(i, progress.checkpoint_cpu);
    }
    // The rest of the second, relaying a suspend or resume as soon as the
    // runtime has recorded it. A request to end the job goes back to the
    // poll at once instead: the task may have ended meanwhile, and an end
    // that was a success is counted before the job ends. Otherwise the
    // second is waited out, so that the poll count, the elapsed time and
    // the reports keep their pace.
    const double second_end = link.clock() + POLL_SECONDS;
    bool end_requested = false;
    while (!end_requested && link.wait_until(second_end)) {
      KAVRI_STATUS status;
      link.get_status(status);
      end_requested = request_action(status, task.stopped) == REQUEST_ACTION::END_JOB;
      if (!end_requested && poll_kavri_messages(task, link)) {
        end = WRAPPER_END{0, END_WAY::PLAIN, {}};
        return false;
      }
    }
    if (!end_requested && !task.stopped) task.elapsed_time += 1;
  }
}

// The wrapper's own link's functions.
void start_wrapper_runtime() noexcept {
  KAVRI_OPTIONS options{};
  options.main_process = 1;
  options.watch_client = 1;
  options.process_control_enabled = 1;
  kavri_init_options(&options);
}
void get_runtime_init_data(APP_INIT_DATA& aid) noexcept { kavri_get_init_data(aid); }
void get_runtime_status(KAVRI_STATUS& status) noexcept { kavri_get_status(&status); }
void report_to_client(double cpu_time, double checkpoint_cpu_time, double fraction_done) noexcept {
  // A report that finds the client's channel still full is dropped.
  kavri_report_app_status(cpu_time, checkpoint_cpu_time, fraction_done);
}

const DRIVER_LINK RUNTIME_LINK = {
    start_wrapper_runtime, get_runtime_init_data, get_runtime_status, report_to_client,
    request_wait_clock,    wait_for_request,      KILL_GRACE_SECONDS,
};

}  // namespace

const DRIVER_LINK& runtime_link() noexcept { return RUNTIME_LINK; }

double weight_share(double weight, double total_weight) noexcept {
  if (total_weight == 0) return 0;
  return weight / total_weight;
}

REQUEST_ACTION request_action(const KAVRI_STATUS& status, bool task_stopped) noexcept {
  if (status.client_lost || status.quit_requested || status.abort_requested) {
    return REQUEST_ACTION::END_JOB;
  }
  if (status.suspended) return task_stopped ? REQUEST_ACTION::NONE : REQUEST_ACTION::STOP_TASK;
  return task_stopped ? REQUEST_ACTION::RESUME_TASK : REQUEST_ACTION::NONE;
}

bool poll_kavri_messages(TASK& task, const DRIVER_LINK& link) noexcept {
  KAVRI_STATUS status;
  link.get_status(status);
  switch (request_action(status, task.stopped)) {
    case REQUEST_ACTION::END_JOB:
      log_request(status.client_lost      ? "the client is gone"
                  : status.quit_requested ? "quit request received"
                                          : "abort request received",
                  "ending the task; the wrapper exits with status 0 and no finish");
      task.kill(link.kill_grace_seconds);
      return true;
    case REQUEST_ACTION::STOP_TASK:
      log_request("suspend request received", task.multi_process
                                                  ? "stopping the task and all its processes"
                                                  : "stopping the task");
      task.stop();
      break;
    case REQUEST_ACTION::RESUME_TASK:
      log_request("resume request received", "continuing the task");
      task.resume();
      break;
    case REQUEST_ACTION::NONE:
      break;
  }
  return false;
}

WRAPPER_END run_job(int argc, char** argv, const DRIVER_LINK& link) noexcept {
  // What an earlier run that was killed outright left running would go on
  // writing the slot's files beside this one: its guardians are ending it.
  await_earlier_guardians();
  scan_wrapper_args(argc, argv);
  int rc = parse_job_file();
  // No task may run without one of its output patterns; the message has
  // been printed.
  if (rc == JOB_PATTERN_FAILED) return step_failed_end();
  if (rc != 0) return coded_end(rc, "can't parse job file: %d\n", rc);
  // Where the output archive goes is fixed before an archive is unpacked
  // or a task runs: neither can move it afterwards.
  if (keep_output_archive_path() != 0) return step_failed_end();
  clean_interrupted_packing();
  if (do_unzip_inputs() != 0) return step_failed_end();

  JOB_PROGRESS progress;
  int ntasks_completed = 0;
  rc = read_checkpoint(ntasks_completed, progress.checkpoint_cpu);
  if (rc == ERR_INVALID_PARAM) {
    // Not opened for reading (a FIFO would hold the wrapper); taking it
    // for a first start would run finished tasks again.
    log_line("%s is not a regular file\n", CHECKPOINT_FILE_NAME);
    return step_failed_end();
  }
  const bool restarted = rc == 0;
  // The initial file list marks that the first start has happened, so it
  // is recorded only once per job, before the checkpoint.
  if (!wrapper_job().zip_filename.empty() && record_first_start(restarted) != 0) {
    return step_failed_end();
  }

  link.start_runtime();
  log_line("wrapper: starting\n");
  link.get_init_data(wrapper_aid());

  std::vector<TASK>& tasks = wrapper_job().tasks;
  const int ntasks = static_cast<int>(tasks.size());
  if (ntasks_completed > ntasks) {
    return finish_end(EXIT_WRAPPER_FAILED, "Checkpoint file: ntasks_completed too large: %d > %d\n",
                      ntasks_completed, ntasks);
  }
  if (restarted) log_resuming(ntasks_completed, ntasks, progress.checkpoint_cpu);
  for (const TASK& t : tasks) progress.total_weight += t.weight;
  // A task whose program cannot run would end the job when its turn came;
  // the job ends now instead, before the tasks ahead of it use the
  // volunteer's computer for nothing.
  if (check_job_programs(ntasks_completed) != 0) return step_failed_end();

  rc = start_daemons(argc, argv);
  if (rc == TASK_PROGRAM_MISSING) return step_failed_end();
  if (rc != 0) return coded_end(rc, "start_daemons(): %d\n", rc);
  for (const TASK& d : wrapper_job().daemons) log_task_started(d, 0, 0);

  for (int i = 0; i < ntasks; ++i) {
    TASK& task = tasks[static_cast<std::size_t>(i)];
    if (i < ntasks_completed) {
      progress.weight_done += task.weight;
      continue;
    }
    WRAPPER_END end;
    if (!run_task(task, i, ntasks, argc, argv, progress, link, end)) return end;
  }
  kill_daemons(link.kill_grace_seconds);
  end_job_processes(link.kill_grace_seconds);
  if (do_zip_outputs() != 0) return step_failed_end();
  return WRAPPER_END{0, END_WAY::FINISH, {}};
}

void wrapper_run(int argc, char** argv) noexcept {
  // The wrapper waits for its tasks. A SIGCHLD ignored by whoever started
  // it (the disposition survives exec) would make the system reap them
  // itself, so that every wait failed and a task that ended well counted
  // as failed.
  struct sigaction child_default {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  sigaction(SIGCHLD, &child_default, nullptr);
  // Under a file-size limit (set by the client or an administrator) a write
  // past it fails with EFBIG and goes the way of a full disk: the archive
  // steps report it and remove their partial files, the log line is lost.
  // The signal would end the wrapper in the middle of the write instead.
  // Its tasks get the default back (TASK::run resets ignored signals).
  signal(SIGXFSZ, SIG_IGN);
  // Before the runtime's timer thread and the archive workers start, room
  // for the files an unpacking or packing batch holds open.
  reserve_descriptor_table(ARCHIVE_DESCRIPTORS);
  const WRAPPER_REQUEST request = wrapper_request(argc, argv);
  if (request.check) {
    if (request.too_many) {
      std::fprintf(stderr, "kavri-wrapper: --check takes one job file at most\n");
      wrapper_exit(WRAPPER_END{EXIT_USAGE, END_WAY::PLAIN, {}});
    }
    wrapper_exit(WRAPPER_END{check_job_file(request.check_file, stdout), END_WAY::PLAIN, {}});
  }
  become_job_reaper();
  open_wrapper_log();
  wrapper_exit(run_job(argc, argv, runtime_link()));
}
