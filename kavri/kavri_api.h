// kavri/kavri_api.h - the application's calls on the KAVRI runtime.
//
// An application joins the runtime once at start (kavri_init or
// kavri_init_options), reports its progress while it computes, writes its
// checkpoints when the runtime says one is due, and leaves through
// kavri_finish. Behind these calls the runtime keeps a second thread, the
// timer thread, which exchanges messages with the client ten times a
// second; the calls share their figures with it without locks. Unless
// said otherwise, call them from the application's main thread. Functions
// return 0 or a negative error code.
//
// This header and the headers beside it in kavri/ (the records it hands
// out, the file calls of kavri_files.h) are the whole of what an
// application needs: they include nothing of the runtime's or the support
// library's own headers. docs/runtime.md describes every call.
#pragma once

#include "kavri/app_init_data.h"
#include "kavri/coprocs.h"
#include "kavri/kavri_files.h"

// ---- Start-up options and the status record ----

/// Start-up options; each member is a flag (non-zero = on).
struct KAVRI_OPTIONS {
  int main_process = 0;             // take the slot lock, write the finish marker
  int watch_client = 0;             // read heartbeats, watch for the client's death
  int trickle_up_enabled = 0;       // announce trickle-ups and upload requests
  int trickle_down_enabled = 0;     // receive trickle-down and upload-status notices
  int process_control_enabled = 0;  // read suspend, resume, quit, abort, reread, network
  int auto_status_reports = 0;      // the timer thread sends status every second
  int act_directly = 0;             // the runtime itself suspends and ends the process
  int fork_supervisor = 0;          // fork; the parent supervises the worker child
  int manage_descendants = 0;       // descendants are suspended, resumed, killed too
};

/// The client's requests as the runtime records them (a copy taken with
/// kavri_get_status).
struct KAVRI_STATUS {
  int client_lost = 0;        // the client is gone and act_directly is off
  int suspended = 0;          // suspend asked and not yet resumed
  int quit_requested = 0;     // never cleared once set
  int reread_requested = 0;   // re-read the app info
  int abort_requested = 0;    // never cleared once set
  double wss = 0;             // working-set size last reported by the client
  double max_wss = 0;         // its maximum
  int network_suspended = 0;  // the last heartbeat said network activity is suspended
};

/// The options of kavri_init: all on except fork_supervisor and
/// manage_descendants.
KAVRI_OPTIONS kavri_default_options() noexcept;

// ---- Start-up and finish ----

/// Start-up with the default options (diagnostics initialised with
/// 0x227 first if needed). Returns 0 or the failing step's error.
int kavri_init() noexcept;
/// The same with a supervisor: the process forks; the parent supervises
/// the worker child and never returns; the child returns from this call.
int kavri_init_parallel() noexcept;
/// The full start-up with 'opt': the general part, the timer thread, the
/// SIGALRM handler and the 0.1 s interval timer. Returns 0, or the error of
/// the first step that failed (the later steps are not done).
int kavri_init_options(KAVRI_OPTIONS* opt) noexcept;
/// Normal end: fraction done 1, a 2-second pause for a last status report,
/// the marker "kavri_finish_called" (main process, status 0), then exit.
[[noreturn]] void kavri_finish(int status) noexcept;
/// Ends the process with status 0, leaving "kavri_temporary_exit" with the
/// delay and the reason (when not null) on lines of their own. Returns
/// ERR_FOPEN, and the process goes on, only if the marker cannot be made.
int kavri_temporary_exit(int delay, const char* reason) noexcept;
/// 1 in standalone mode (no client), else 0.
int kavri_is_standalone() noexcept;

// ---- The init data ----

/// Copies the runtime's init data into 'aid' (a deep copy). Returns 0.
int kavri_get_init_data(APP_INIT_DATA& aid) noexcept;
int kavri_get_init_data_p(APP_INIT_DATA* aid) noexcept;

// ---- Status and fraction done ----

/// Copies the status record into *status. Any thread. Returns 0.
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

// ---- Checkpoints and critical sections ----

/// 1, entering a critical section, when a checkpoint is due; else 0.
int kavri_time_to_checkpoint() noexcept;
/// Records the checkpoint's CPU time, restarts the countdown and leaves
/// the critical section. Returns 0. Works before start-up too.
int kavri_checkpoint_completed() noexcept;
/// Sets the application's minimum checkpoint period in seconds; a shorter
/// running countdown is raised to it. Returns 0.
int kavri_set_min_checkpoint_period(int seconds) noexcept;
/// Opens a critical section: no quit, abort, client-death exit or direct
/// suspension until it is closed. Sections nest. Returns 0. Works before
/// start-up too.
int kavri_begin_critical_section() noexcept;
/// Closes one critical section (never below none). Returns 0.
int kavri_end_critical_section() noexcept;

// ---- CPU and elapsed time ----

/// The CPU seconds of the job as last computed (earlier runs included).
int kavri_wu_cpu_time(double& cpu_time) noexcept;
/// User plus system CPU seconds of this process now (this run only).
double kavri_worker_thread_cpu_time() noexcept;
/// Seconds of this run while not suspended (ticks of 0.1 s).
double kavri_elapsed_time() noexcept;

// ---- Network ----

/// Byte counts for the automatic status report. Returns 0.
int kavri_network_usage(double sent, double received) noexcept;
/// Asks for the network: kavri_network_poll gives 1 until the client says
/// the network is available. Returns 0.
int kavri_need_network() noexcept;
/// 1 while the network is asked for and the client has not yet said it
/// is available; else 0.
int kavri_network_poll() noexcept;
/// Withdraws the request for the network. Returns 0.
int kavri_network_done() noexcept;

// ---- Timer ----

/// Registers a function the timer thread calls once a second (null: none).
/// It runs on the timer thread, beside the application's main thread.
int kavri_register_timer_callback(void (*callback)()) noexcept;

// ---- Trickles and uploads ----

/// Writes "trickle_up.xml": "<variety>VARIETY</variety>\n" then 'text'
/// unchanged, and marks a notice pending. An empty text is accepted (the
/// file then holds the variety line alone). Returns 0, ERR_NO_OPTION when
/// trickle_up_enabled is off, ERR_FOPEN when the file cannot be created,
/// ERR_WRITE when it cannot be written or closed whole.
int kavri_send_trickle_up(const char* variety, const char* text) noexcept;
/// While a trickle-down may be waiting: the first name in the working
/// directory (hidden names skipped) that contains "trickle_down", copied
/// into 'buf' of 'len' bytes (cut to fit, always terminated); returns 1.
/// When none is found stops looking until the client's next notice and
/// returns 0; returns 0 too when not looking or trickle_down_enabled is off.
/// The file is neither read nor deleted.
int kavri_receive_trickle_down(char* buf, int len) noexcept;
/// Creates the empty request file "kavri_ufr_<name>" and marks a notice
/// pending. Returns 0, or ERR_FOPEN when the file cannot be created, also
/// for a name the slot cannot hold as one file: empty, "." or "..", with a
/// "/", or too long for a path.
int kavri_upload_file(const char* name) noexcept;
/// The outcome the client reported first for the upload of 'name', or
/// ERR_NOT_FOUND when none has come.
int kavri_upload_status(const char* name) noexcept;

// ---- Published addresses ----

/// Publishes the web-graphics address (cut to 255 characters); sent to the
/// client within a second. Ignored in standalone mode.
void kavri_web_graphics_url(const char* text) noexcept;
/// Publishes the remote-desktop address (cut to 255 characters); sent to
/// the client within a second. Ignored in standalone mode.
void kavri_remote_desktop_addr(const char* text) noexcept;
