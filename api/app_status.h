// api/app_status.h - the application's calls on status, progress,
// checkpoints, critical sections and the network.
//
// They share the runtime's state with the timer thread without locks. The
// critical-section and checkpoint calls also work before start-up.
#pragma once

#include "api/kavri_options.h"

inline constexpr int STATUS_MSG_LEN = 1024;

/// Copies the status record into *status. Returns 0.
int kavri_get_status(KAVRI_STATUS* status) noexcept;
/// Sets the fraction done (0 to 1 expected; not range-checked). Returns 0.
int kavri_fraction_done(double fraction) noexcept;
/// The fraction done; -1 before the first kavri_fraction_done.
double kavri_get_fraction_done() noexcept;
/// kavri_report_app_status_aux with no other pid and no byte counts.
int kavri_report_app_status(double cpu_time, double checkpoint_cpu_time,
                            double fraction_done) noexcept;
/// Sends one status report now on the status channel, the values as given
/// (the fraction is not mapped into the init data's range). Returns 0 (also
/// without sending in standalone mode or without a segment), or ERR_WRITE
/// when the channel still holds the previous report. For a main program
/// that has switched the automatic reports off.
int kavri_report_app_status_aux(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                                int other_pid, double bytes_sent, double bytes_received) noexcept;
/// 1, entering a critical section, when a checkpoint is due; else 0.
int kavri_time_to_checkpoint() noexcept;
/// Records the checkpoint's CPU time, restarts the countdown and leaves
/// the critical section. Returns 0.
int kavri_checkpoint_completed() noexcept;
/// Sets the application's minimum checkpoint period in seconds; a shorter
/// running countdown is raised to it. Returns 0.
int kavri_set_min_checkpoint_period(int seconds) noexcept;
/// Opens a critical section: no quit, abort, client-death exit or direct
/// suspension until it is closed. Sections nest. Returns 0.
int kavri_begin_critical_section() noexcept;
/// Closes one critical section (never below none). Returns 0.
int kavri_end_critical_section() noexcept;
/// The CPU seconds of the job as last computed (earlier runs included).
int kavri_wu_cpu_time(double& cpu_time) noexcept;
/// User plus system CPU seconds of this process now (this run only).
double kavri_worker_thread_cpu_time() noexcept;
/// Seconds of this run while not suspended (ticks of 0.1 s).
double kavri_elapsed_time() noexcept;
/// Byte counts for the automatic status report.
void kavri_network_usage(double sent, double received) noexcept;
/// Asks for the network: kavri_network_poll gives 1 until the client says
/// the network is available.
void kavri_need_network() noexcept;
int kavri_network_poll() noexcept;
void kavri_network_done() noexcept;
/// Registers a function the timer thread calls once a second (null: none).
int kavri_register_timer_callback(void (*callback)()) noexcept;
