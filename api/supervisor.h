// api/supervisor.h - parallel mode: a supervising parent over a worker child.
#pragma once

/// Forks. The child (the worker) runs the start-up again as a plain worker
/// (no lock file, no client watching, no process control) and returns its
/// result to the application. The parent takes the lock file, reads the
/// init data, attaches the segment and supervises: it relays suspend and
/// resume to the child, kills it on quit, abort or a lost client, and
/// finishes with the child's exit status when it ends. The parent returns
/// only when its own start-up fails (the child is then killed).
int run_parallel_mode() noexcept;
