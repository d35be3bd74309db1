// kavri/kavri_api.h - the application's calls on the KAVRI runtime.
//
// An application joins the runtime once at start (kavri_init or
// kavri_init_options), reports its progress while it computes, writes its
// checkpoints when the runtime says one is due, and leaves through
// kavri_finish. Behind these calls the runtime keeps a second thread, the
// timer thread, which exchanges messages with the client ten times a
// second; the calls share their figures with it without locks. Unless
// said otherwise, call them from the application's main thread. Functions
// return 0 or a negative error code of kavri/kavri_errors.h.
//
// The header reads as C (C11) and as C++: the calls have C linkage in both.
// C++ programs also get the whole init data as the record APP_INIT_DATA
// (kavri_get_init_data); C programs get its main figures as plain values
// (kavri_get_init_values). Fortran programs use the module of
// kavri/kavri.f90 over the same calls.
//
// This header and the headers beside it in kavri/ (the records it hands
// out, the file calls of kavri_files.h, the error codes of kavri_errors.h)
// are the whole of what an application needs: they include nothing of the
// runtime's own. The runtime's reference for application developers,
// runtime.md, describes every call.
#pragma once

#include "kavri/kavri_decl.h"
#include "kavri/kavri_errors.h"
#include "kavri/kavri_files.h"

#ifdef __cplusplus
#include "kavri/app_init_data.h"
#include "kavri/coprocs.h"
#endif

// ---- Start-up options, the status record, the init data's values ----

/// Start-up options; each member is a flag (non-zero = on).
typedef struct KAVRI_OPTIONS {
  int main_process KAVRI_ZERO;             // take the slot lock, write the finish marker
  int watch_client KAVRI_ZERO;             // read heartbeats, watch for the client's death
  int trickle_up_enabled KAVRI_ZERO;       // announce trickle-ups and upload requests
  int trickle_down_enabled KAVRI_ZERO;     // receive trickle-down and upload-status notices
  int process_control_enabled KAVRI_ZERO;  // read suspend, resume, quit, abort, reread, network
  int auto_status_reports KAVRI_ZERO;      // the timer thread sends status every second
  int act_directly KAVRI_ZERO;             // the runtime itself suspends and ends the process
  int fork_supervisor KAVRI_ZERO;          // fork; the parent supervises the worker child
  int manage_descendants KAVRI_ZERO;       // descendants are suspended, resumed, killed too
} KAVRI_OPTIONS;

/// The client's requests as the runtime records them (a copy taken with
/// kavri_get_status).
typedef struct KAVRI_STATUS {
  int client_lost KAVRI_ZERO;        // the client is gone and act_directly is off
  int suspended KAVRI_ZERO;          // suspend asked and not yet resumed
  int quit_requested KAVRI_ZERO;     // never cleared once set
  int reread_requested KAVRI_ZERO;   // re-read the app info
  int abort_requested KAVRI_ZERO;    // never cleared once set
  double wss KAVRI_ZERO;             // working-set size last reported by the client
  double max_wss KAVRI_ZERO;         // its maximum
  int network_suspended KAVRI_ZERO;  // the last heartbeat said network activity is suspended
} KAVRI_STATUS;

/// Sizes of the texts of KAVRI_INIT_VALUES (each NUL-terminated).
#define KAVRI_INIT_TEXT_LEN 256
#define KAVRI_INIT_GPU_TYPE_LEN 64

/// The figures of the init data that a program needs to do its work, as
/// plain values (kavri_get_init_values). Standalone (no init data) every
/// number is 0 and every text empty, except checkpoint_period (300) and
/// the two GPU indices (-1).
typedef struct KAVRI_INIT_VALUES {
  char app_name[KAVRI_INIT_TEXT_LEN];     // the application's name
  char project_dir[KAVRI_INIT_TEXT_LEN];  // the project's directory
  char wu_name[KAVRI_INIT_TEXT_LEN];      // the job's name
  char result_name[KAVRI_INIT_TEXT_LEN];  // the name of this instance of it
  char user_name[KAVRI_INIT_TEXT_LEN];
  char team_name[KAVRI_INIT_TEXT_LEN];
  char gpu_type[KAVRI_INIT_GPU_TYPE_LEN];  // the GPU assigned to the job, "" for none
  int app_version;                         // the application's version number
  int userid;
  int teamid;
  int hostid;
  int slot;                      // the slot's number
  int gpu_device_num;            // the assigned GPU's device number, -1 for none
  int gpu_opencl_dev_index;      // its OpenCL device index, -1 for none
  int host_ncpus;                // processors of the host
  double ncpus;                  // processors the job may use
  double gpu_usage;              // how much of the GPU the job uses
  double checkpoint_period;      // seconds between checkpoints the client asks for
  double wu_cpu_time;            // CPU seconds of the job's earlier runs
  double starting_elapsed_time;  // elapsed seconds of the job when this run began
  double fraction_done_start;    // the part of the job's progress this program
  double fraction_done_end;      // covers (kavri_fraction_done is mapped into it)
  double rsc_fpops_est;          // estimated floating-point operations of the job
  double rsc_fpops_bound;        // and their limit
  double rsc_memory_bound;       // bytes of memory the job may use
  double rsc_disk_bound;         // bytes of disk the job may use
  double computation_deadline;   // when the result is due (epoch seconds)
  double host_memory;            // bytes of memory of the host
} KAVRI_INIT_VALUES;

KAVRI_BEGIN_DECLS

#if defined(__cplusplus) && defined(__clang__)
// The record is C's; only C++ gives its members a starting value.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
/// The options of kavri_init: all on except fork_supervisor and
/// manage_descendants.
KAVRI_OPTIONS kavri_default_options(void) KAVRI_NOEXCEPT;
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#endif

// ---- Start-up and finish ----

/// Start-up with the default options (diagnostics initialised with
/// 0x227 first if needed). Returns 0 or the failing step's error.
int kavri_init(void) KAVRI_NOEXCEPT;
/// The same with a supervisor: the process forks; the parent supervises
/// the worker child and never returns; the child returns from this call.
int kavri_init_parallel(void) KAVRI_NOEXCEPT;
/// The full start-up with 'opt': the general part, the timer thread, the
/// SIGALRM handler and the 0.1 s interval timer. Returns 0, or the error of
/// the first step that failed (the later steps are not done).
int kavri_init_options(KAVRI_OPTIONS* opt) KAVRI_NOEXCEPT;
/// Normal end: fraction done 1, a 2-second pause for a last status report,
/// the marker "kavri_finish_called" (main process, status 0), then exit.
KAVRI_NORETURN void kavri_finish(int status) KAVRI_NOEXCEPT;
/// Ends the process with status 0, leaving "kavri_temporary_exit" with the
/// delay and the reason (when not null) on lines of their own. Returns
/// KAVRI_ERR_FOPEN, and the process goes on, only if the marker cannot be
/// made.
int kavri_temporary_exit(int delay, const char* reason) KAVRI_NOEXCEPT;
/// 1 in standalone mode (no client), else 0.
int kavri_is_standalone(void) KAVRI_NOEXCEPT;

// ---- The init data ----

/// Copies the main figures of the runtime's init data into '*values'.
/// Returns 0, or KAVRI_ERR_NULL for a null pointer.
int kavri_get_init_values(KAVRI_INIT_VALUES* values) KAVRI_NOEXCEPT;

// ---- Status and fraction done ----

/// Copies the status record into *status. Any thread. Returns 0.
int kavri_get_status(KAVRI_STATUS* status) KAVRI_NOEXCEPT;
/// Sets the fraction done (0 to 1 expected; not range-checked). Returns 0.
int kavri_fraction_done(double fraction) KAVRI_NOEXCEPT;
/// The fraction done; -1 before the first kavri_fraction_done.
double kavri_get_fraction_done(void) KAVRI_NOEXCEPT;
/// kavri_report_app_status_aux with no other pid and no byte counts.
int kavri_report_app_status(double cpu_time, double checkpoint_cpu_time,
                            double fraction_done) KAVRI_NOEXCEPT;
/// Sends one status report now on the status channel, the values as given
/// (the fraction is not mapped into the init data's range). Returns 0 (also
/// without sending in standalone mode or without a segment), or KAVRI_ERR_WRITE
/// when the channel still holds the previous report. For a main program
/// that has switched the automatic reports off.
int kavri_report_app_status_aux(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                                int other_pid, double bytes_sent,
                                double bytes_received) KAVRI_NOEXCEPT;

// ---- Checkpoints and critical sections ----

/// 1, entering a critical section, when a checkpoint is due; else 0.
int kavri_time_to_checkpoint(void) KAVRI_NOEXCEPT;
/// Records the checkpoint's CPU time, restarts the countdown and leaves
/// the critical section. Returns 0. Works before start-up too.
int kavri_checkpoint_completed(void) KAVRI_NOEXCEPT;
/// Sets the application's minimum checkpoint period in seconds; a shorter
/// running countdown is raised to it. Returns 0.
int kavri_set_min_checkpoint_period(int seconds) KAVRI_NOEXCEPT;
/// Opens a critical section: no quit, abort, client-death exit or direct
/// suspension until it is closed. Sections nest. Returns 0. Works before
/// start-up too.
int kavri_begin_critical_section(void) KAVRI_NOEXCEPT;
/// Closes one critical section (never below none). Returns 0.
int kavri_end_critical_section(void) KAVRI_NOEXCEPT;

// ---- CPU and elapsed time ----

/// The CPU seconds of the job as last computed (earlier runs included),
/// into '*cpu_time'. Returns 0.
int kavri_wu_cpu_time(double* cpu_time) KAVRI_NOEXCEPT;
/// User plus system CPU seconds of this process now (this run only).
double kavri_worker_thread_cpu_time(void) KAVRI_NOEXCEPT;
/// Seconds of this run while not suspended (ticks of 0.1 s).
double kavri_elapsed_time(void) KAVRI_NOEXCEPT;

// ---- Network ----

/// Byte counts for the automatic status report. Returns 0.
int kavri_network_usage(double sent, double received) KAVRI_NOEXCEPT;
/// Asks for the network: kavri_network_poll gives 1 until the client says
/// the network is available. Returns 0.
int kavri_need_network(void) KAVRI_NOEXCEPT;
/// 1 while the network is asked for and the client has not yet said it
/// is available; else 0.
int kavri_network_poll(void) KAVRI_NOEXCEPT;
/// Withdraws the request for the network. Returns 0.
int kavri_network_done(void) KAVRI_NOEXCEPT;

// ---- Timer ----

/// Registers a function the timer thread calls once a second (null: none).
/// It runs on the timer thread, beside the application's main thread.
int kavri_register_timer_callback(void (*callback)(void)) KAVRI_NOEXCEPT;

// ---- Trickles and uploads ----

/// Writes "trickle_up.xml": "<variety>VARIETY</variety>\n" then 'text'
/// unchanged, and marks a notice pending. An empty text is accepted (the
/// file then holds the variety line alone). Returns 0, KAVRI_ERR_NO_OPTION when
/// trickle_up_enabled is off, KAVRI_ERR_FOPEN when the file cannot be created,
/// KAVRI_ERR_WRITE when it cannot be written or closed whole.
int kavri_send_trickle_up(const char* variety, const char* text) KAVRI_NOEXCEPT;
/// While a trickle-down may be waiting: the first name in the working
/// directory (hidden names skipped) that contains "trickle_down", copied
/// into 'buf' of 'len' bytes (cut to fit, always terminated); returns 1.
/// When none is found stops looking until the client's next notice and
/// returns 0; returns 0 too when not looking or trickle_down_enabled is off.
/// The file is neither read nor deleted.
int kavri_receive_trickle_down(char* buf, int len) KAVRI_NOEXCEPT;
/// Creates the empty request file "kavri_ufr_<name>" and marks a notice
/// pending. Returns 0, or KAVRI_ERR_FOPEN when the file cannot be created, also
/// for a name the slot cannot hold as one file: empty, "." or "..", with a
/// "/", or too long for a path.
int kavri_upload_file(const char* name) KAVRI_NOEXCEPT;
/// The outcome the client reported first for the upload of 'name', or
/// KAVRI_ERR_NOT_FOUND when none has come.
int kavri_upload_status(const char* name) KAVRI_NOEXCEPT;

// ---- Published addresses ----

/// Publishes the web-graphics address (cut to 255 characters); sent to the
/// client within a second. Ignored in standalone mode.
void kavri_web_graphics_url(const char* text) KAVRI_NOEXCEPT;
/// Publishes the remote-desktop address (cut to 255 characters); sent to
/// the client within a second. Ignored in standalone mode.
void kavri_remote_desktop_addr(const char* text) KAVRI_NOEXCEPT;

KAVRI_END_DECLS

#ifdef __cplusplus
// ---- C++ only ----

extern "C" {
/// Copies the runtime's init data into 'aid' (a deep copy). Returns 0.
int kavri_get_init_data(APP_INIT_DATA& aid) noexcept;
int kavri_get_init_data_p(APP_INIT_DATA* aid) noexcept;
}

/// kavri_wu_cpu_time into a reference.
inline int kavri_wu_cpu_time(double& cpu_time) noexcept { return kavri_wu_cpu_time(&cpu_time); }
#endif
