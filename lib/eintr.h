// lib/eintr.h - retrying system calls that a signal interrupts.
//
// The runtime's 0.1 s interval timer interrupts the main thread's blocking
// calls ten times a second, so every such call must be retried on EINTR.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

/// Calls 'call()' until it returns something other than -1 with errno
/// EINTR, and returns that result (errno is left as the last call set it).
/// For calls that return -1 on failure: read, write, open, close-free
/// calls, waitpid, fcntl, nanosleep-free waits.
template <typename Call>
auto retry_on_eintr(Call call) noexcept -> decltype(call()) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

/// Writes the 'len' bytes at 'buf' to 'fd', going on after short writes and
/// retrying on EINTR. Returns true when every byte was written, false at
/// the first failure (errno tells). Async-signal-safe, for messages written
/// from signal handlers too.
inline bool write_fully(int fd, const void* buf, std::size_t len) noexcept {
  const char* next = static_cast<const char*>(buf);
  while (len > 0) {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd, next, len); });
    if (n <= 0) return false;
    next += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}
