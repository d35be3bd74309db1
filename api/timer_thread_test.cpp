// api/timer_thread_test.cpp - the timer thread's message handlers, tick and
// countdown, run in-process on a segment in memory.
#include "api/timer_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "api/client_messages.h"
#include "api/request_wait.h"
#include "api/runtime_options.h"
#include "api/runtime_test_hooks.h"
#include "kavri/kavri_api.h"
#include "lib/error_numbers.h"

namespace {

// A fresh runtime with the wrapper's options unless told otherwise, and a
// segment in ordinary memory.
class TimerThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime_reset_for_test();
    mem_ = std::make_unique<SHARED_MEM>();
    std::memset(mem_.get(), 0, sizeof(SHARED_MEM));
    use_segment_for_test(mem_.get());
    set_option(&KAVRI_OPTIONS::watch_client, 1);
    set_option(&KAVRI_OPTIONS::process_control_enabled, 1);
    restart_heartbeat_giveup(0);
  }
  void TearDown() override { runtime_reset_for_test(); }

  static void set_option(int KAVRI_OPTIONS::*flag, int value) {
    KAVRI_OPTIONS options = runtime_options();
    options.*flag = value;
    set_runtime_options(options);
  }
  CLIENT_REQUESTS& s() { return client_requests_for_test(); }
  APP_PROGRESS& progress() { return progress_for_test(); }
  int countdown() { return checkpoint_timer().time_until_checkpoint; }
  int ticks(int n) {
    for (int i = 0; i < n; i++) {
      int rc = timer_tick();
      if (rc != TIMER_CONTINUE) return rc;
    }
    return TIMER_CONTINUE;
  }

  std::unique_ptr<SHARED_MEM> mem_;
};

}  // namespace

TEST_F(TimerThreadTest, RecordedRequestsWithoutActingDirectly) {
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<suspend/><resume/>"));
  EXPECT_EQ(0, s().suspended);  // both in one message: not suspended
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<suspend/>"));
  EXPECT_EQ(1, s().suspended);
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<quit/>"));
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<resume/>"));
  EXPECT_EQ(0, s().suspended);
  EXPECT_EQ(1, s().quit_requested);  // stays set whatever follows
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<abort/><reread_app_info/>"));
  EXPECT_EQ(1, s().abort_requested);
  EXPECT_EQ(1, s().reread_requested);
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("garbage <quit"));
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text(nullptr));

  EXPECT_EQ(0, kavri_need_network());
  EXPECT_EQ(1, kavri_network_poll());
  handle_control_text("<network_available/>");
  EXPECT_EQ(0, kavri_network_poll());

  KAVRI_STATUS st;
  kavri_get_status(&st);
  EXPECT_EQ(1, st.quit_requested);
  EXPECT_EQ(1, st.abort_requested);
  EXPECT_EQ(0, st.client_lost);
}

TEST_F(TimerThreadTest, ActingDirectlyHonoursCriticalSections) {
  set_option(&KAVRI_OPTIONS::act_directly, 1);
  kavri_begin_critical_section();
  kavri_begin_critical_section();
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<suspend/>"));
  EXPECT_EQ(0, s().suspended);
  EXPECT_TRUE(s().suspend_request);
  kavri_end_critical_section();
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text(nullptr));  // still one section open
  EXPECT_EQ(0, s().suspended);
  kavri_end_critical_section();
  kavri_end_critical_section();  // never below zero
  EXPECT_EQ(0, progress().in_critical_section);
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text(nullptr));
  EXPECT_EQ(1, s().suspended);  // the postponed suspension
  EXPECT_FALSE(s().suspend_request);

  // Resume of a suspension still waiting for its section only drops it.
  handle_control_text("<resume/>");
  kavri_begin_critical_section();
  handle_control_text("<suspend/>");
  handle_control_text("<resume/>");
  EXPECT_FALSE(s().suspend_request);
  kavri_end_critical_section();
  handle_control_text(nullptr);
  EXPECT_EQ(0, s().suspended);

  // Quit waits for the section to close, then ends with status 0.
  kavri_begin_critical_section();
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<quit/>"));
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text(nullptr));
  kavri_end_critical_section();
  EXPECT_EQ(0, handle_control_text(nullptr));
}

TEST_F(TimerThreadTest, AbortActingDirectlyEndsWith194) {
  set_option(&KAVRI_OPTIONS::act_directly, 1);
  kavri_begin_critical_section();
  EXPECT_EQ(TIMER_CONTINUE, handle_control_text("<abort/>"));
  kavri_end_critical_section();
  EXPECT_EQ(EXIT_ABORTED_BY_CLIENT, handle_control_text(nullptr));  // no backtrace on this path
  testing::internal::CaptureStderr();
  EXPECT_EQ(EXIT_ABORTED_BY_CLIENT, handle_control_text("<abort/>"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("built using KAVRI library version 7.1.3\n"));
}

TEST_F(TimerThreadTest, HeartbeatMessages) {
  handle_heartbeat_text(
      "<heartbeat/><wss>1.5e6</wss><max_wss>2e6</max_wss><suspend_network>1</suspend_network>", 50);
  EXPECT_EQ(350, s().heartbeat_giveup_count);
  EXPECT_DOUBLE_EQ(1.5e6, s().wss);
  EXPECT_DOUBLE_EQ(2e6, s().max_wss);
  EXPECT_EQ(1, s().network_suspended);
  // No suspend_network element clears it; bad numbers are ignored; no
  // heartbeat tag leaves the give-up count alone.
  handle_heartbeat_text("<wss>abc</wss><max_wss>inf</max_wss>", 90);
  EXPECT_EQ(0, s().network_suspended);
  EXPECT_DOUBLE_EQ(1.5e6, s().wss);
  EXPECT_DOUBLE_EQ(2e6, s().max_wss);
  EXPECT_EQ(350, s().heartbeat_giveup_count);
  handle_heartbeat_text("<suspend_network/>", 90);
  EXPECT_EQ(1, s().network_suspended);
}

TEST_F(TimerThreadTest, LostHeartbeatAtTheNextWholeSecondAfter30s) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(TIMER_CONTINUE, ticks(300));
  EXPECT_EQ(0, s().client_lost);
  EXPECT_EQ(TIMER_CONTINUE, ticks(9));
  EXPECT_EQ(0, s().client_lost);
  EXPECT_EQ(TIMER_CONTINUE, ticks(1));  // tick 310: the first whole second past 300
  EXPECT_EQ(1, s().client_lost);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find(" No heartbeat from client for 30 sec - exiting\n")) << err;

  // A heartbeat through the channel puts the give-up 30 s ahead again.
  s().client_lost = 0;
  ASSERT_TRUE(mem_->heartbeat_in.send_msg("<heartbeat/>"));
  EXPECT_EQ(TIMER_CONTINUE, ticks(300));
  EXPECT_EQ(0, s().client_lost);
  EXPECT_FALSE(mem_->heartbeat_in.has_msg());

  // With act_directly the thread ends with status 0 instead; not inside a
  // critical section.
  testing::internal::CaptureStderr();
  set_option(&KAVRI_OPTIONS::act_directly, 1);
  kavri_begin_critical_section();
  EXPECT_EQ(TIMER_CONTINUE, ticks(100));
  kavri_end_critical_section();
  EXPECT_EQ(0, ticks(10));
  testing::internal::GetCapturedStderr();
}

TEST_F(TimerThreadTest, ClientPidReplacesHeartbeats) {
  init_data_for_test().client_pid = getpid();  // a client that exists
  EXPECT_EQ(TIMER_CONTINUE, ticks(500));
  EXPECT_EQ(0, s().client_lost);
  EXPECT_FALSE(client_dead(timer_interrupt_count()));
}

TEST_F(TimerThreadTest, BadChannelTextIsNoRequest) {
  // A whole buffer without a terminator.
  mem_->control_in.full = 1;
  // The buffer is filled by hand because send_msg takes a terminated string. The tick must still
  // empty both channels, or they would stay full and block the client's next message.
  std::memset(mem_->control_in.buf, '<', sizeof mem_->control_in.buf);
  mem_->heartbeat_in.full = 1;
  std::memset(mem_->heartbeat_in.buf, 'w', sizeof mem_->heartbeat_in.buf);
  EXPECT_EQ(TIMER_CONTINUE, ticks(1));
  EXPECT_FALSE(mem_->control_in.has_msg());
  EXPECT_FALSE(mem_->heartbeat_in.has_msg());
  KAVRI_STATUS st;
  kavri_get_status(&st);
  EXPECT_EQ(0, st.suspended + st.quit_requested + st.abort_requested + st.reread_requested);
}

TEST_F(TimerThreadTest, CheckpointCountdown) {
  // Before start-up: the process CPU time alone, and 300 seconds.
  EXPECT_EQ(0, kavri_time_to_checkpoint());
  kavri_checkpoint_completed();
  EXPECT_EQ(DEFAULT_CHECKPOINT_PERIOD, countdown());
  double cpu;
  kavri_wu_cpu_time(cpu);
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, 1000);

  // Period 60 and a minimum of 120: the minimum wins.
  init_data_for_test().checkpoint_period = 60.9;
  restart_checkpoint_countdown();
  EXPECT_EQ(60, countdown());  // whole seconds
  kavri_set_min_checkpoint_period(120);
  EXPECT_EQ(120, countdown());
  EXPECT_EQ(TIMER_CONTINUE, ticks(1190));
  EXPECT_EQ(0, kavri_time_to_checkpoint());
  EXPECT_EQ(TIMER_CONTINUE, ticks(10));
  EXPECT_EQ(1, kavri_time_to_checkpoint());
  EXPECT_EQ(1, progress().in_critical_section);
  init_data_for_test().wu_cpu_time = 1000;
  kavri_checkpoint_completed();
  EXPECT_EQ(0, progress().in_critical_section);
  EXPECT_EQ(0, kavri_time_to_checkpoint());
  EXPECT_EQ(120, countdown());
  kavri_wu_cpu_time(cpu);
  EXPECT_GE(cpu, 1000);
  EXPECT_DOUBLE_EQ(cpu, progress().last_checkpoint_cpu_time);
}

TEST_F(TimerThreadTest, AutomaticAndExplicitStatusReports) {
  set_option(&KAVRI_OPTIONS::watch_client, 0);
  set_option(&KAVRI_OPTIONS::auto_status_reports, 1);
  init_data_for_test().fraction_done_start = 0.5;
  init_data_for_test().fraction_done_end = 1;
  progress().initial_wu_cpu_time = 50;
  progress().last_checkpoint_cpu_time = 40;
  char buf[MSG_CHANNEL_BUF_LEN];

  ticks(10);  // no fraction reported yet
  ASSERT_TRUE(mem_->status_out.get_msg(buf));
  EXPECT_EQ(0u, std::string(buf).find("<current_cpu_time>5.00"));
  EXPECT_NE(std::string::npos,
            std::string(buf).find("<checkpoint_cpu_time>4.000000e+01</checkpoint_cpu_time>\n"));
  EXPECT_EQ(std::string::npos, std::string(buf).find("fraction_done"));

  kavri_fraction_done(0.5);
  kavri_need_network();
  EXPECT_EQ(0, kavri_network_usage(1024, 0));
  ticks(10);
  ASSERT_TRUE(mem_->status_out.get_msg(buf));
  std::string report = buf;
  EXPECT_NE(
      std::string::npos,
      report.find("\n<want_network>1</want_network>\n<fraction_done>7.500000e-01</fraction_done>\n"
                  "<bytes_sent>1024.000000</bytes_sent>\n"))
      << report;
  EXPECT_EQ(std::string::npos, report.find("bytes_received"));
  double last;
  kavri_wu_cpu_time(last);
  EXPECT_GE(last, 50);

  // Withdrawn: the next report no longer asks for the network.
  EXPECT_EQ(0, kavri_network_done());
  ticks(10);
  ASSERT_TRUE(mem_->status_out.get_msg(buf));
  EXPECT_EQ(std::string::npos, std::string(buf).find("want_network"));

  // Suspended: no report. A full channel: the report is dropped.
  s().suspended = 1;
  ticks(10);
  EXPECT_FALSE(mem_->status_out.has_msg());
  s().suspended = 0;
  ASSERT_TRUE(mem_->status_out.send_msg("old"));
  ticks(10);
  ASSERT_TRUE(mem_->status_out.get_msg(buf));
  EXPECT_STREQ("old", buf);

  // The explicit report: values as given, not mapped.
  set_option(&KAVRI_OPTIONS::auto_status_reports, 0);
  EXPECT_EQ(0, kavri_report_app_status_aux(10, 5, 0.5, 77, 0, 2048));
  EXPECT_EQ(ERR_WRITE, kavri_report_app_status(1, 1, 1));  // still full
  ASSERT_TRUE(mem_->status_out.get_msg(buf));
  EXPECT_STREQ(
      "<current_cpu_time>1.000000e+01</current_cpu_time>\n<checkpoint_cpu_time>5.000000e+00</"
      "checkpoint_cpu_time>\n"
      "<fraction_done>5.000000e-01</fraction_done>\n<other_pid>77</other_pid>\n"
      "<bytes_received>2048.000000</bytes_received>\n",
      buf);
  set_standalone_for_test(true);
  EXPECT_EQ(0, kavri_report_app_status(1, 1, 1));
  EXPECT_FALSE(mem_->status_out.has_msg());
}

TEST_F(TimerThreadTest, FinishingStopsTheTicksAndCallbacksRunOnceASecond) {
  static int calls = 0;
  calls = 0;
  kavri_register_timer_callback([] { calls++; });
  ticks(25);
  EXPECT_EQ(2, calls);
  EXPECT_DOUBLE_EQ(2.5, kavri_elapsed_time());
  s().suspended = 1;
  ticks(10);
  EXPECT_DOUBLE_EQ(2.5, kavri_elapsed_time());  // suspended time is not counted
  runtime_exit_for_test().finishing = true;
  int before = timer_interrupt_count();
  ticks(20);
  EXPECT_EQ(before, timer_interrupt_count());
}

// Each tick that changes what a main program acts on (suspend, resume,
// quit, abort, a lost client) ends its wait at once; one that changes
// nothing of it does not.
TEST_F(TimerThreadTest, ChangedRequestsEndTheMainThreadsWait) {
  wait_for_request(request_wait_clock());  // what earlier tests signalled
  struct CASE {
    const char* message;  // nullptr: the client is found gone
    bool ends_wait;
  };
  const CASE cases[] = {
      {"<suspend/>", true},        {"<suspend/>", false}, {"<reread_app_info/>", false},
      {"<resume/>", true},         {"<quit/>", true},     {"<quit/>", false},
      {"<abort/><resume/>", true}, {nullptr, true},       {nullptr, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "client lost");
    if (c.message != nullptr) {
      ASSERT_TRUE(mem_->control_in.send_msg(c.message));
      EXPECT_EQ(TIMER_CONTINUE, ticks(1));
    } else {
      mark_client_lost();
    }
    // A deadline already past: the wait tells at once whether a change
    // came since the last one.
    EXPECT_EQ(c.ends_wait, wait_for_request(request_wait_clock()));
  }
}
