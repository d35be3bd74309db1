// lib/eintr.h - retrying system calls that a signal interrupts.
//
// The runtime's 0.1 s interval timer interrupts the main thread's blocking
// calls ten times a second, so every such call must be retried on EINTR.
#pragma once

#include <cerrno>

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
