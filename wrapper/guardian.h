// wrapper/guardian.h - the guardian: a small process between the wrapper
// and each task or daemon, so that nothing the task starts can outlive the
// wrapper, however the wrapper ends.
//
// The wrapper forks a guardian where it used to fork the task. The
// guardian makes itself a child subreaper, forks the task's process (which
// keeps the preparation the wrapper made before the fork) and then execs
// the wrapper's own executable under the program name GUARDIAN_PROGRAM_NAME,
// a fresh single-threaded process that only watches. Every process the
// task starts is a descendant of its guardian, and a process whose parent
// ends is re-parented to the nearest living subreaper, the guardian: no
// double fork, new session or process group leaves the tree.
//
// The guardian holds one end of a socket whose other end only the wrapper
// holds. When the wrapper dies (by any signal, SIGKILL included) that end
// reads end of file, and the guardian kills its whole tree with SIGKILL,
// stopped processes included, in rounds until it has no child left, then
// exits. It runs in a process group of its own (a suspend, or a kill of
// the wrapper's group by the client, never reaches it), ignores the
// termination and terminal signals, and is skipped by every walk that
// signals the task's processes. The task's own process dies with it too
// (parent-death signal).
//
// While the wrapper lives, the guardian only reports: the task's process
// id at start, and the raw wait status when the task's own process ends.
// Its tree is then the task's: the wrapper stops, continues, measures and
// ends it exactly as before (its own grace, its log lines). When the
// wrapper is done with the task it tells the guardian to finish; the
// guardian kills whatever is left (nothing, normally), exits with the
// task's status, and the wrapper reaps it: the resource use of the reap
// covers every process of the task exactly once.
//
// A restart finds the guardians of an earlier run through a lock: every
// guardian inherits the open file description of GUARDIAN_LOCK_NAME on
// which the wrapper holds an exclusive flock, so the lock is free only
// once the wrapper and all its guardians are gone. A new wrapper waits for
// it and signals nothing itself.
#pragma once

#include <sys/types.h>

#include "lib/slot_files.h"  // GUARDIAN_LOCK_NAME
#include "proc/proc_tree.h"

/// Program name (argv[0]) under which the wrapper's executable runs as a
/// guardian; the process also takes it as its command name.
inline constexpr char GUARDIAN_PROGRAM_NAME[] = "kavri-guardian";

/// Longest wait of a starting wrapper for the guardians of an earlier run
/// (they end their trees within milliseconds; only a process stuck in the
/// kernel can hold one longer).
inline constexpr double GUARDIAN_WAIT_SECONDS = 60;

/// One task's or daemon's guardian, as the wrapper holds it. Main thread
/// only.
struct GUARDIAN {
  pid_t pid = 0;            // the guardian's process; 0: none (finished)
  int fd = -1;              // the wrapper's end of the socket to it
  bool task_ended = false;  // the guardian has reported the task's end
  int task_status = 0;      // then: the task's raw wait status
};

/// The task's side of a guarded start: runs in the task's process, a fork
/// of a fork of the multi-threaded wrapper, and so may only make
/// async-signal-safe calls. It must exec or _exit, never return.
using GUARDED_START = void (*)(void* context);

/// Starts a guardian and, under it, the task's process, which runs
/// 'start(context)' in a process group of its own once the guardian is
/// watching (it never runs unguarded). Returns 0 with 'g' set and
/// 'task_pid' the task's process; ERR_FORK (after "fork(): <reason>", or
/// "wrapper: can't start the guardian of <what>: <reason>") when either
/// process cannot be made, nothing then running. 'what' names the task in
/// log lines.
int guardian_start(GUARDED_START start, void* context, const char* what, GUARDIAN& g,
                   pid_t& task_pid) noexcept;

/// What guardian_poll found.
enum class GUARDIAN_POLL {
  RUNNING,  // the task's own process runs
  ENDED,    // it has ended: 'status' holds its raw wait status
  LOST,     // the guardian is gone without reporting the task's end
};

/// Looks, without blocking, whether the guardian has reported the end of
/// the task's own process.
GUARDIAN_POLL guardian_poll(GUARDIAN& g, int& status) noexcept;

/// Tells the guardian to finish, waits for it (a guardian that does not
/// exit within a minute is killed) and reaps it: adds to 'cpu' the user
/// and system seconds of the guardian and of every process of its tree
/// that was waited for. Closes the socket; 'g' is reset. Nothing when 'g'
/// has no guardian.
void guardian_finish(GUARDIAN& g, double& cpu) noexcept;

/// At start-up, before anything else: takes the slot's GUARDIAN_LOCK_NAME
/// (made anew, with a log line, when the entry there is not the wrapper's
/// own: a symbolic link, not a regular file, another user's), waiting up
/// to 'max_wait' seconds while guardians of an earlier run still hold it
/// (logged when it waits, and when it gives up and goes on). No wait when
/// a wrapper that runs now holds the file (a second instance in the slot).
/// Every guardian started afterwards inherits the lock. Signals nothing.
void await_earlier_guardians(double max_wait = GUARDIAN_WAIT_SECONDS) noexcept;

/// What a guardian ends when it finishes, or when its wrapper is gone:
/// every descendant of the guardian 'guardian', and the task's process
/// group as a whole (its leader is the task's process 'task') until the
/// task is reaped. It ends them with SIGKILL at once (TREE_KILL_AT_ONCE).
PROC_SET guardian_tree(int guardian, const PROC_ID& task, bool task_reaped) noexcept;

/// The guardian's program: the wrapper's main calls it when argv[0] is
/// GUARDIAN_PROGRAM_NAME. Arguments: the socket's descriptor, the
/// descriptor that releases the task, the task's process id and the name
/// of the task. Returns 2 after a usage line when they are not a
/// guardian's; otherwise it does not return: it exits with the task's
/// status (the same exit code, or death by the same signal).
int guardian_main(int argc, char** argv) noexcept;
