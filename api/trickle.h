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

#include <atomic>
#include <mutex>
#include <vector>

inline constexpr const char* TRICKLE_DOWN_MARK = "trickle_down";
inline constexpr int UPLOAD_PREFIX_LEN = 10;
inline constexpr int UPLOAD_NAME_LEN = 256;

/// One outcome reported by the client for an upload request.
struct UPLOAD_FILE_STATUS {
  char name[UPLOAD_NAME_LEN] = {};  // the logical name
  int status = 0;
};

/// The flags and the status list. One instance, in trickle.cpp; other
/// files see it only through the functions below and the application's
/// calls (kavri_send_trickle_up, kavri_receive_trickle_down,
/// kavri_upload_file, kavri_upload_status in kavri_api.h).
struct TRICKLE_STATE {
  // A notice is pending: set by the application's calls, cleared by the
  // timer thread once the notice went out.
  std::atomic<bool> have_new_trickle_up{false};
  std::atomic<bool> have_new_upload_file{false};
  // True at start so that the first kavri_receive_trickle_down looks; set
  // by the timer thread on the client's notice, cleared by the application
  // when it found none.
  std::atomic<bool> have_trickle_down{true};
  // Appended by the timer thread, read by the application.
  std::mutex status_mutex;
  std::vector<UPLOAD_FILE_STATUS> upload_file_status;
};

// On the timer thread.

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
