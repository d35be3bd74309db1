// proc/proc_platform.h - the Linux pieces of keeping children in hand: the
// child subreaper and the parent-death signal.
#pragma once

#include <sys/types.h>

/// Makes the calling process a child subreaper: orphans of its
/// descendants become its children instead of init's. Returns 0 or -1.
int become_child_subreaper() noexcept;

/// For a child between fork and exec (async-signal-safe): asks for SIGKILL
/// when the parent 'parent' dies, and ends the child at once if it has
/// already gone (the request only covers a death after it is made). The
/// signal comes when the thread that forked the child ends, so callers fork
/// from a thread that lives as long as the process.
void child_die_with_parent(pid_t parent) noexcept;
