// api/kavri_options.h - the runtime's start-up options and status record.
#pragma once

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
