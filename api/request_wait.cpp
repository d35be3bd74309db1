// api/request_wait.cpp - the main thread's wait between two polls, which
// the client's next request ends early.
//
// A count of the changes signalled, and the count the main thread's last
// woken wait took, both under one mutex: the wait ends once they differ.
// The timer thread signals rarely (a request, an exit), so it takes the
// mutex rarely; neither side holds it with SIGALRM open (the timer thread
// always blocks the signal, the main thread blocks it for the wait), so
// the main thread's handler can never run while its thread holds it.
#include "api/request_wait.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct REQUEST_WAIT {
  std::mutex mu;
  std::condition_variable woken;
  unsigned long signalled = 0;  // timer thread, under mu
  unsigned long taken = 0;      // main thread, under mu
};
REQUEST_WAIT g_wait;

}  // namespace

double request_wait_clock() noexcept {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool wait_for_request(double deadline) noexcept {
  using std::chrono::steady_clock;
  const steady_clock::time_point until(
      std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(deadline)));
  sigset_t alarm, old;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &old);
  bool changed;
  {
    std::unique_lock<std::mutex> lock(g_wait.mu);
    changed = g_wait.woken.wait_until(lock, until, [] { return g_wait.signalled != g_wait.taken; });
    g_wait.taken = g_wait.signalled;
  }
  // A SIGALRM held back during the wait is delivered here.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return changed;
}

void signal_request() noexcept {
  {
    std::lock_guard<std::mutex> lock(g_wait.mu);
    ++g_wait.signalled;
  }
  g_wait.woken.notify_one();
}
