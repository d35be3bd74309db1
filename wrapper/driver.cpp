// wrapper/driver.cpp - the task sequence driver.
//
// Start-up runs in a fixed order: the "--nthreads" scan, the job file, the
// input archives, the checkpoint (written once before the runtime starts
// when an output archive is wanted), the runtime, the init data, the
// checkpoint check and the daemons. Then each unfinished task runs to its
// end, polled once a second; the client's requests are relayed to it, its
// progress is reported, and a checkpoint is written whenever the task
// touches its checkpoint file or ends well.
#include "wrapper/driver.h"

#include <signal.h>

#include <cstdio>
#include <vector>

#include "kavri/kavri_api.h"
#include "lib/msg_prefix.h"
#include "lib/util.h"
#include "wrapper/checkpoint.h"
#include "wrapper/job_file.h"
#include "wrapper/task_process.h"
#include "wrapper/wrapper_args.h"
#include "wrapper/zip_io.h"

namespace {

// The costly process-tree walk runs at the first poll of a task and then
// at every tenth.
constexpr int CPU_SAMPLE_POLLS = 10;

// Runs task i to its end; returns the checkpoint CPU time after it.
double run_task(TASK& task, int i, double fraction_before, double total_weight,
                double checkpoint_cpu, int argc, char** argv) {
  double cpu_sample = 0;
  task.base_cpu_time = checkpoint_cpu;
  int rc = task.run(argc, argv);
  if (rc != 0) {
    // The daemons are signalled first so that none outlives the wrapper.
    kill_daemons();
    kavri_finish(rc);
  }

  for (int poll_count = 0;; ++poll_count) {
    int status = 0;
    if (task.poll(status)) {
      if (status != 0) {
        log_line("app exit status: 0x%x\n", static_cast<unsigned>(status));
        kill_daemons();
        kavri_finish(EXIT_TASK_FAILED);
      }
      checkpoint_cpu = task.base_cpu_time + task.exit_cpu_time;
      kavri_report_app_status(checkpoint_cpu, checkpoint_cpu,
                              fraction_before + weight_share(task.weight, total_weight));
      write_checkpoint(i + 1, checkpoint_cpu);
      return checkpoint_cpu;
    }
    poll_kavri_messages(task);
    double fraction =
        fraction_before + weight_share(task.weight * task.fraction_done(), total_weight);
    if (poll_count % CPU_SAMPLE_POLLS == 0) cpu_sample = task.cpu_time();
    kavri_report_app_status(task.base_cpu_time + cpu_sample, checkpoint_cpu, fraction);
    if (task.has_checkpointed()) {
      cpu_sample = task.cpu_time();
      checkpoint_cpu = task.base_cpu_time + cpu_sample;
      write_checkpoint(i, checkpoint_cpu);
    }
    kavri_sleep(1);
    if (!task.stopped) task.elapsed_time += 1;
  }
}

}  // namespace

double weight_share(double weight, double total_weight) noexcept {
  if (total_weight == 0) return 0;
  return weight / total_weight;
}

void poll_kavri_messages(TASK& task) noexcept {
  KAVRI_STATUS status;
  kavri_get_status(&status);
  if (status.client_lost || status.quit_requested || status.abort_requested) {
    task.kill();
    kill_daemons();
    wrapper_plain_exit(0);
  }
  if (status.suspended) {
    if (!task.stopped) task.stop();
  } else if (task.stopped) {
    task.resume();
  }
}

int wrapper_run(int argc, char** argv) noexcept {
  // The wrapper waits for its tasks. A SIGCHLD ignored by whoever started
  // it (the disposition survives exec) would make the system reap them
  // itself, so that every wait failed and a task that ended well counted
  // as failed.
  struct sigaction child_default {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  sigaction(SIGCHLD, &child_default, nullptr);
  scan_wrapper_args(argc, argv);

  int rc = parse_job_file();
  if (rc != 0) {
    log_line("can't parse job file: %d\n", rc);
    kavri_finish(rc);
  }
  do_unzip_inputs();

  int ntasks_completed = 0;
  double checkpoint_cpu = 0;
  if (read_checkpoint(ntasks_completed, checkpoint_cpu) != 0 &&
      !wrapper_job().zip_filename.empty()) {
    // The checkpoint file marks that the first start has happened, so the
    // initial file list is recorded only once per job.
    write_checkpoint(0, 0.0);
    get_initial_file_list();
  }

  KAVRI_OPTIONS options{};
  options.main_process = 1;
  options.watch_client = 1;
  options.process_control_enabled = 1;
  kavri_init_options(&options);
  log_line("wrapper: starting\n");
  kavri_get_init_data(wrapper_aid());

  std::vector<TASK>& tasks = wrapper_job().tasks;
  int ntasks = static_cast<int>(tasks.size());
  if (ntasks_completed > ntasks) {
    log_line("Checkpoint file: ntasks_completed too large: %d > %d\n", ntasks_completed, ntasks);
    kavri_finish(1);
  }
  double total_weight = 0;
  for (const TASK& t : tasks) total_weight += t.weight;

  rc = start_daemons(argc, argv);
  if (rc != 0) {
    log_line("start_daemons(): %d\n", rc);
    kill_daemons();
    kavri_finish(rc);
  }

  double weight_done = 0;
  for (int i = 0; i < ntasks; ++i) {
    TASK& task = tasks[static_cast<std::size_t>(i)];
    if (i < ntasks_completed) {
      weight_done += task.weight;
      continue;
    }
    double fraction_before = weight_share(weight_done, total_weight);
    checkpoint_cpu = run_task(task, i, fraction_before, total_weight, checkpoint_cpu, argc, argv);
    weight_done += task.weight;
  }
  kill_daemons();
  do_zip_outputs();
  kavri_finish(0);
}
