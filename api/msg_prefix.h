// api/msg_prefix.h - the prefix of the runtime's log lines.
#pragma once

/// Writes "HH:MM:SS (pid):" (local time, this process's id) into 'buf' of
/// 'len' bytes, always NUL-terminated, and returns 'buf'. When a step
/// fails 'buf' holds instead "time() failed", "localtime() failed",
/// "strftime() failed" or "sprintf() failed". Safe to call from any thread.
char* kavri_msg_prefix(char* buf, int len) noexcept;

/// Buffer size that holds any prefix.
inline constexpr int KAVRI_MSG_PREFIX_LEN = 256;
