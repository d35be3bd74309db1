// api/trickle.h - trickle messages and upload requests.
//
// A trickle-up is the file "trickle_up.xml" that the client sends to the
// project's server; a trickle-down is a file whose name contains
// "trickle_down" that the client leaves in the slot. An upload request is
// the empty file "kavri_ufr_<name>"; the client answers with
// "kavri_ufs_<name>", whose first line holds "<status>" and the outcome.
// The application's calls run on the main thread; the timer thread sends
// the notices and reads the client's, sharing flags (atomic bytes) and the
// status list (behind a mutex) with them.
#pragma once

inline constexpr const char* TRICKLE_UP_FILE = "trickle_up.xml";
inline constexpr const char* TRICKLE_DOWN_MARK = "trickle_down";
inline constexpr const char* UPLOAD_FILE_REQ_PREFIX = "kavri_ufr_";
inline constexpr const char* UPLOAD_FILE_STATUS_PREFIX = "kavri_ufs_";
inline constexpr int UPLOAD_PREFIX_LEN = 10;
inline constexpr int UPLOAD_NAME_LEN = 256;

/// One outcome reported by the client for an upload request.
struct UPLOAD_FILE_STATUS {
  char name[UPLOAD_NAME_LEN] = {};  // the logical name
  int status = 0;
};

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

// Runtime internal, on the timer thread.

/// Takes one message from trickle_down_in, if any, and handles it with
/// handle_trickle_down_text.
void handle_trickle_down_msg() noexcept;
/// "<have_trickle_down/>": look for trickle-downs again; "<upload_file_status/>":
/// read every "kavri_ufs_" file of the working directory into the list.
void handle_trickle_down_text(const char* text) noexcept;
/// Reads the upload-status files of the working directory into the list,
/// reporting those that cannot be opened or parsed.
void handle_upload_file_status() noexcept;
/// Once a second: sends the pending trickle-up and upload notices on
/// trickle_up_out; a notice that finds the channel full stays pending.
void send_trickle_up_notice() noexcept;

/// Test only: clears the flags and the status list.
void trickle_reset_for_test() noexcept;
