// api/request_wait_test.cpp - the main thread's wait for the client's next
// request, between two threads of the test.
#include "api/request_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "test_support/test_util.h"

namespace {

std::atomic<int> g_alarms{0};
void count_alarm(int) { g_alarms.fetch_add(1); }

// True when SIGALRM is in the signal set 'field' ("SigBlk:", blocked, or
// "SigPnd:", pending) of thread 'tid' of this process now.
bool alarm_in(pid_t tid, const char* field) {
  const std::string status =
      kavri_test::read_file("/proc/self/task/" + std::to_string(tid) + "/status");
  const std::size_t at = status.find(field);
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return (mask >> (SIGALRM - 1) & 1) != 0;
}

// Waits up to 10 s for SIGALRM to show in 'field' of thread 'tid'.
bool alarm_shows_in(pid_t tid, const char* field) {
  for (int i = 0; i < 10000 && !alarm_in(tid, field); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return alarm_in(tid, field);
}

// A signal from another thread ends a wait long before its deadline, and
// only once: the next wait finds nothing at its deadline; a signal that
// came before a wait ends it at once. A SIGALRM sent to the waiting thread
// is held back while it waits and delivered once the wait returns, neither
// lost nor waking it.
TEST(RequestWait, EndsOnASignalAndHoldsAlarmsBack) {
  wait_for_request(request_wait_clock());  // what earlier tests signalled
  struct sigaction count {
  }, old{};
  count.sa_handler = count_alarm;
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(0, sigaction(SIGALRM, &count, &old));
  g_alarms = 0;

  std::promise<std::pair<pthread_t, pid_t>> waiter_id;
  std::atomic<int> alarms_when_woken{-1};
  std::future<bool> woken = std::async(std::launch::async, [&] {
    waiter_id.set_value({pthread_self(), gettid()});
    const bool changed = wait_for_request(request_wait_clock() + 60);
    alarms_when_woken = g_alarms.load();
    return changed;
  });
  const auto [waiter, tid] = waiter_id.get_future().get();
  // The thread blocks the signal only inside the wait; sent then, the
  // signal stays pending on it.
  ASSERT_TRUE(alarm_shows_in(tid, "SigBlk:"));
  pthread_kill(waiter, SIGALRM);
  EXPECT_TRUE(alarm_shows_in(tid, "SigPnd:"));
  EXPECT_EQ(0, g_alarms.load()) << "the alarm reached the thread while it waited";
  signal_request();
  ASSERT_EQ(std::future_status::ready, woken.wait_for(std::chrono::seconds(30)));
  EXPECT_TRUE(woken.get());
  EXPECT_EQ(1, alarms_when_woken.load());

  EXPECT_FALSE(wait_for_request(request_wait_clock()));
  EXPECT_FALSE(wait_for_request(request_wait_clock() - 1));
  signal_request();  // before the wait: it returns at once
  EXPECT_TRUE(wait_for_request(request_wait_clock() + 60));
  sigaction(SIGALRM, &old, nullptr);
}

}  // namespace
