// wrapper/guardian_link.h - what the wrapper and a guardian say to each
// other over their socket (a sequenced-packet socket pair: one message a
// packet), for guardian.cpp and guardian_process.cpp only.
//
// Guardian to wrapper: GUARDIAN_TASK_PID (the task's process id, before
// the guardian's exec), then GUARDIAN_READY (the guardian watches; the task
// has been released) or GUARDIAN_FAILED (an errno value: nothing runs);
// later GUARDIAN_TASK_ENDED with the task's raw wait status. Wrapper to
// guardian: GUARDIAN_FINISH. End of file either way means the other side
// is gone.
#pragma once

struct GUARDIAN_MSG {
  char kind = 0;
  int value = 0;
};

inline constexpr char GUARDIAN_TASK_PID = 'P';
inline constexpr char GUARDIAN_READY = 'R';
inline constexpr char GUARDIAN_FAILED = 'X';
inline constexpr char GUARDIAN_TASK_ENDED = 'E';
inline constexpr char GUARDIAN_FINISH = 'F';

/// The executable that runs as the guardian: the running program itself
/// ("/proc/self/exe"). Named outside guardian.cpp only by the wrapper's
/// test hooks: a test program is not the wrapper, and they point it at
/// the built wrapper.
extern const char* g_guardian_program;

/// The slot's guardian lock, held for the life of the wrapper; -1: none.
/// Named outside guardian.cpp only by the test hooks, which release it.
extern int g_guardian_lock_fd;
