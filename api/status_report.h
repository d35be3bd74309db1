// api/status_report.h - the status message the application sends the
// client: its text, built in one place, and its two senders.
//
// The timer thread sends the automatic report once a second (when
// auto_status_reports is on); a main program that switched that off sends
// its own with kavri_report_app_status, so that one thread at a time
// writes the status channel.
#pragma once

inline constexpr int STATUS_MSG_LEN = 1024;

/// The figures of one status message.
struct STATUS_FIGURES {
  double current_cpu_time = 0;
  double checkpoint_cpu_time = 0;
  bool want_network = false;  // "<want_network>1</want_network>" when set
  bool has_fraction = false;  // "<fraction_done>" only when set
  double fraction_done = 0;
  int other_pid = 0;          // "<other_pid>" unless 0
  double bytes_sent = 0;      // "<bytes_sent>" unless 0
  double bytes_received = 0;  // "<bytes_received>" unless 0
};

/// The message text into 'msg' of STATUS_MSG_LEN bytes (cut at its end,
/// always terminated): current and checkpoint CPU time in the exponent
/// form (%e), then each optional element present, in the order of the
/// record, one per line; the byte counts in fixed-point form (%f).
void format_status_msg(const STATUS_FIGURES& figures, char* msg) noexcept;

/// Timer thread, once a second: sends the automatic report with the CPU
/// time 'cpu_time' just computed. The fraction is mapped into the part of
/// the job's range that the init data gives this application. A report
/// that finds the channel full is dropped; the next follows a second
/// later. Requires an attached segment.
void send_automatic_status(double cpu_time) noexcept;
