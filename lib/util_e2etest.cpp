// kavri_sleep on the real clock, under the interval timer that interrupts
// the runtime's main thread ten times a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include "lib/util.h"

namespace {

// Runs the process's 0.1 s interval timer with a handler that does nothing,
// so that every blocking call is interrupted ten times a second.
class IntervalTimer {
 public:
  IntervalTimer() {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: sleeps really are cut short
    sigaction(SIGALRM, &sa, &old_);
    itimerval it{};
    it.it_interval.tv_usec = 100000;
    it.it_value.tv_usec = 100000;
    setitimer(ITIMER_REAL, &it, nullptr);
  }
  ~IntervalTimer() {
    itimerval it{};
    setitimer(ITIMER_REAL, &it, nullptr);
    sigaction(SIGALRM, &old_, nullptr);
  }

 private:
  struct sigaction old_ {};
};

}  // namespace

TEST(Util, SleepIsNotShortenedBySignals) {
  IntervalTimer timer;
  struct Case {
    double seconds;
  };
  // 1.3 takes the whole-second sleep first and then the remainder.
  for (const Case c : {Case{0.35}, Case{1.3}}) {
    SCOPED_TRACE(c.seconds);
    const double start = dtime();
    kavri_sleep(c.seconds);
    const double elapsed = dtime() - start;
    EXPECT_GE(elapsed, c.seconds - 0.011);
    EXPECT_LT(elapsed, c.seconds + 0.25);
  }
}
