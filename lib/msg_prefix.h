// lib/msg_prefix.h - the prefix of log lines, and the one way to write a
// log line.
//
// A line that reports on the job starts with "HH:MM:SS (pid):" and a
// blank. Low-level lines (a missing program, archive steps) carry none and
// are printed as they are.
#pragma once

/// Writes "HH:MM:SS (pid):" (local time, this process's id) into 'buf' of
/// 'len' bytes, always NUL-terminated, and returns 'buf'. When a step
/// fails 'buf' holds instead "time() failed", "localtime() failed",
/// "strftime() failed" or "sprintf() failed". Safe to call from any thread.
char* kavri_msg_prefix(char* buf, int len) noexcept;

/// Buffer size that holds any prefix.
inline constexpr int KAVRI_MSG_PREFIX_LEN = 256;

/// Writes one log line to standard error: the prefix, one blank, then
/// 'format' formatted as by printf (the caller ends it with "\n"). The line
/// goes out in one write, so lines of two threads never interleave. Safe to
/// call from any thread, not from a signal handler.
void log_line(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
