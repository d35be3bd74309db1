// proc/procinfo_test.cpp - the stat line, the runtime's snapshot records
// and the sums over their trees.
#include "proc/procinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lib/str_util.h"
#include "proc/proc_test_hooks.h"
#include "proc/process_control.h"

namespace {

PROCINFO make(int pid, int ppid, double user, double kernel, double vsize, double rss,
              const char* cmd = "x") {
  PROCINFO p;
  p.pid = pid;
  p.ppid = ppid;
  p.user_time = user;
  p.kernel_time = kernel;
  p.virtual_size = vsize;
  p.resident_size = rss;
  bounded_copy(p.command, cmd);
  return p;
}

PROC_MAP make_map(std::initializer_list<PROCINFO> procs) {
  PROC_MAP pm;
  for (const PROCINFO& p : procs) pm.emplace(p.pid, p);
  find_children(pm);
  return pm;
}

}  // namespace

TEST(ProcStat, ParsesFieldsAndOddCommandNames) {
  struct Case {
    const char* line;
    bool ok;
    const char* command;
  };
  // Fields: pid (comm) state ppid pgrp session tty tpgid flags minflt
  // cminflt majflt cmajflt utime stime cutime cstime priority nice
  // num_threads itrealvalue starttime vsize rss ...
  const char* tail =
      " S 7 1 1 0 -1 0 5 0 42 0 250 150 30 20 20 0 1 0 100 8192000 300 18446744073709551615\n";
  std::string plain = "1234 (worker)" + std::string(tail);
  std::string odd = "1234 (a) (b c)" + std::string(tail);
  std::string upper = "1234 (KAVRI_app)" + std::string(tail);
  const Case cases[] = {
      {plain.c_str(), true, "worker"},
      {odd.c_str(), true, "a) (b c"},  // name runs to the last ")"
      {upper.c_str(), true, "KAVRI_app"},
      {"1234 (short) S 7 1", false, ""},  // too few fields
      {"1234 no parens", false, ""},
      {"", false, ""},
  };
  long ticks = sysconf(_SC_CLK_TCK);
  long page = sysconf(_SC_PAGESIZE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PROCINFO p;
    ASSERT_EQ(c.ok, procinfo_parse_stat(c.line, std::strlen(c.line), 99, p));
    if (!c.ok) continue;
    EXPECT_EQ(1234, p.pid);
    EXPECT_EQ(7, p.ppid);
    EXPECT_EQ(42ul, p.page_faults);
    EXPECT_DOUBLE_EQ(250.0 / ticks, p.user_time);
    EXPECT_DOUBLE_EQ(150.0 / ticks, p.kernel_time);
    EXPECT_DOUBLE_EQ(8192000.0, p.virtual_size);
    EXPECT_DOUBLE_EQ(300.0 * page, p.resident_size);
    EXPECT_FALSE(p.low_priority);
    EXPECT_STREQ(c.command, p.command);
    EXPECT_EQ(std::strstr(c.command, "KAVRI") != nullptr, p.is_platform_process);
    // The fields that only the walks read.
    PROC_STAT st;
    ASSERT_TRUE(parse_proc_stat(c.line, std::strlen(c.line), st));
    EXPECT_EQ('S', st.state);
    EXPECT_EQ(1, st.pgrp);
    EXPECT_EQ(1, st.threads);
    EXPECT_EQ(100u, st.start_time);
    EXPECT_DOUBLE_EQ(50.0 / ticks, st.children_cpu);
    EXPECT_DOUBLE_EQ(400.0 / ticks, st.cpu());
  }
  // The caller's own entry is a platform process; a nice value of 10 or
  // more is low priority.
  std::string niced = "99 (w) S 7 1 1 0 -1 0 5 0 42 0 250 150 0 0 39 19 1 0 100 8192000 300 5\n";
  PROCINFO p;
  ASSERT_TRUE(procinfo_parse_stat(niced.c_str(), niced.size(), 99, p));
  EXPECT_TRUE(p.is_platform_process);
  EXPECT_TRUE(p.low_priority);
}

TEST(ProcStat, PlatformCommands) {
  EXPECT_TRUE(procinfo_is_platform_command("kavri-slot", 0));
  EXPECT_TRUE(procinfo_is_platform_command("my_KaVrI_task", 0));
  EXPECT_FALSE(procinfo_is_platform_command("worker", 0));
  // No branded edition names a desktop manager of its own.
  EXPECT_FALSE(procinfo_is_platform_command("worker", 1));
}

TEST(ProcTree, AccumulationCountsEachProcessOnce) {
  // 10 has children 11 and 12; 12 has child 13; 20 is unrelated.
  PROC_MAP pm = make_map({make(10, 1, 1, 0.5, 100, 10), make(11, 10, 2, 0.25, 300, 5),
                          make(12, 10, 3, 0, 50, 40), make(13, 12, 4, 0, 10, 1),
                          make(20, 1, 100, 0, 1, 1, "gfx")});
  PROCINFO total;
  total.pid = 10;
  procinfo_app(total, nullptr, pm, "gfx");
  EXPECT_DOUBLE_EQ(10.0, total.user_time);
  EXPECT_DOUBLE_EQ(0.75, total.kernel_time);
  // Sizes: the root's own plus the largest of the descendants.
  EXPECT_DOUBLE_EQ(300, total.virtual_size);
  EXPECT_DOUBLE_EQ(40, total.resident_size);
  for (int pid : {10, 11, 12, 13}) {
    EXPECT_TRUE(pm[pid].counted) << pid;
    EXPECT_TRUE(pm[pid].is_platform_process) << pid;
  }
  EXPECT_FALSE(pm[20].counted);
  EXPECT_TRUE(pm[20].is_platform_process);  // the graphics program

  // Other pids: a descendant already counted is not added a second time.
  PROC_MAP pm2 =
      make_map({make(10, 1, 1, 0, 0, 0), make(11, 10, 2, 0, 0, 0), make(30, 1, 5, 0, 0, 0)});
  PROCINFO total2;
  total2.pid = 10;
  std::vector<int> others = {11, 30};
  procinfo_app(total2, &others, pm2, nullptr);
  EXPECT_DOUBLE_EQ(8.0, total2.user_time);
}

TEST(ProcTree, DamagedTableCycleIsHarmless) {
  // 5 and 6 name each other as parent; 7 is a second child of 6.
  PROC_MAP pm = make_map({make(5, 6, 1, 0, 0, 0), make(6, 5, 2, 0, 0, 0), make(7, 6, 4, 0, 0, 0)});
  PROCINFO total;
  total.pid = 5;
  procinfo_app(total, nullptr, pm, nullptr);
  EXPECT_DOUBLE_EQ(7.0, total.user_time);
  // The walk of the table itself, through children lists and through the
  // whole table alike.
  const int a = FAKE_PID_BASE + 5, b = FAKE_PID_BASE + 6, c = FAKE_PID_BASE + 7;
  for (bool lists : {true, false}) {
    SCOPED_TRACE(lists);
    FakeProcessTable table;
    table.add(a, b);
    table.add(b, a);
    table.add(c, b);
    table.lists = lists;
    std::vector<int> d;
    get_descendants(table, a, d);
    EXPECT_EQ((std::vector<int>{b, c}), d);  // the root is not its own descendant
  }
}

TEST(ProcTree, NonPlatformLoad) {
  PROC_MAP pm = make_map({make(1, 0, 1, 1, 10, 10, "init"), make(2, 1, 2, 0, 0, 0, "kavri-client"),
                          make(3, 1, 4, 0, 0, 0, "VBoxSVC"), make(4, 1, 8, 0, 0, 0, "nice_job"),
                          make(5, 1, 16, 0, 5, 5, "other")});
  pm[2].is_platform_process = true;
  pm[4].low_priority = true;
  PROCINFO total;
  total.user_time = 99;
  procinfo_non_kavri(total, pm);
  EXPECT_DOUBLE_EQ(17.0, total.user_time);
  EXPECT_DOUBLE_EQ(1.0, total.kernel_time);
  EXPECT_DOUBLE_EQ(15, total.virtual_size);
}
