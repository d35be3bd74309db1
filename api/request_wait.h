// api/request_wait.h - the main thread's wait between two polls, which
// the client's next request ends early.
//
// A program that carries out the client's requests itself (act_directly
// off, as the wrapper runs) reads them from the status record once a
// poll. Waiting here instead of sleeping, it learns of a request within
// the timer thread's tick: the timer thread wakes the wait as soon as it
// has recorded a change of the requests the program acts on (suspend,
// resume, quit, abort, a lost client), and when it asks the main thread
// to end the process.
//
// The interval timer's SIGALRM is held back for the length of a wait: its
// handler has nothing to do unless the timer thread asks for the end, and
// that request ends the wait; a signal that came meanwhile is delivered
// once, as the wait returns. So a waiting main thread wakes once per wait
// instead of ten times a second.
#pragma once

/// Seconds on the steady clock of wait_for_request (not the time of day:
/// the clock never jumps).
double request_wait_clock() noexcept;

/// Main thread: waits until 'deadline' (request_wait_clock seconds).
/// Returns true as soon as the timer thread has signalled a change since
/// the last wait that returned true (at once if one came in between),
/// false at the deadline. A deadline already passed returns at once.
bool wait_for_request(double deadline) noexcept;

/// Timer thread: the requests changed, or the process must end; wakes the
/// main thread's wait, or makes its next one return at once.
void signal_request() noexcept;
