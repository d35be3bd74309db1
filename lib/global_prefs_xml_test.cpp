// lib/global_prefs_xml_test.cpp - the computing preferences: defaults and
// resets, the mask, corrections while reading, venues, day schedules,
// writing and reading back.
#include "lib/global_prefs_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "lib/error_numbers.h"
#include "lib/util.h"
#include "test_support/record_compare.h"
#include "test_support/test_util.h"

namespace {

// Reads 'doc' as preferences for 'venue'; standard error goes to 'err'.
int parse_prefs(const std::string& doc, GLOBAL_PREFS& prefs, GLOBAL_PREFS_MASK& mask,
                const char* venue = "", bool* found = nullptr, std::string* err = nullptr) {
  MIOFILE in;
  in.init_buf_read(doc.c_str());
  XML_PARSER xp(&in);
  // Starts true, so a caller that gets false back knows the parse wrote it: parse_override clears
  // it before the first tag is read.
  bool found_venue = true;
  // No return may be put between this call and GetCapturedStderr: gtest allows one capture of
  // standard error at a time, so one left open would break the next. The text is fetched even when
  // 'err' is null, because fetching it is what ends the capture.
  testing::internal::CaptureStderr();
  int rc = prefs.parse(xp, venue, found_venue, mask);
  std::string captured = testing::internal::GetCapturedStderr();
  if (err) *err = captured;
  if (found) *found = found_venue;
  return rc;
}

// The whole record as text. The buffer is static to keep 64 KiB (1 << 16) off the stack, and the
// return builds a std::string from it up to the first NUL, so a later call may overwrite the
// buffer without changing an earlier result.
std::string write_prefs(const GLOBAL_PREFS& prefs) {
  static char buf[1 << 16];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  // EXPECT_EQ, as ASSERT_EQ returns without a value and so does not compile in a function that
  // returns a string.
  EXPECT_EQ(0, prefs.write(out));
  return buf;
}

// The same for the members the mask selects. It has a static buffer of its own, and it too returns
// a copy, so the results of several calls can be held and compared.
std::string write_subset(const GLOBAL_PREFS& prefs, const GLOBAL_PREFS_MASK& mask) {
  static char buf[1 << 16];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  EXPECT_EQ(0, prefs.write_subset(out, mask));
  return buf;
}

// Puts 'body' between the start and end tags just as it is, with nothing escaped. The end tag
// matters: the reader returns 0 only on reaching "/global_preferences", and input that runs out
// earlier gives ERR_XML_PARSE.
std::string wrap(const std::string& body) {
  return "<global_preferences>\n" + body + "</global_preferences>\n";
}

}  // namespace

// The constructor runs init(), which runs defaults(), so a new record shows the values of both.
// The doubles can be compared exactly, 0.1 and 0.9 too, because they are stored from the same
// literals with no arithmetic between.
TEST(GlobalPrefs, DefaultsInitAndClearBools) {
  GLOBAL_PREFS p;
  EXPECT_EQ(0, p.mod_time);
  EXPECT_EQ(95, p.battery_charge_min_pct);
  EXPECT_TRUE(p.confirm_before_connecting);
  EXPECT_EQ(60, p.cpu_scheduling_period_minutes);
  EXPECT_EQ(100, p.cpu_usage_limit);
  EXPECT_EQ(0, p.daily_xfer_limit_mb);
  EXPECT_EQ(0, p.daily_xfer_period_days);
  EXPECT_EQ(60, p.disk_interval);
  EXPECT_EQ(1000, p.disk_max_used_gb);
  EXPECT_EQ(90, p.disk_max_used_pct);
  EXPECT_EQ(0.1, p.disk_min_free_gb);
  EXPECT_FALSE(p.dont_verify_images);
  EXPECT_FALSE(p.hangup_if_dialed);
  EXPECT_EQ(3, p.idle_time_to_run);
  EXPECT_FALSE(p.leave_apps_in_memory);
  EXPECT_EQ(0, p.max_bytes_sec_down);
  EXPECT_EQ(0, p.max_bytes_sec_up);
  EXPECT_EQ(0, p.max_ncpus);
  EXPECT_EQ(0, p.max_ncpus_pct);
  EXPECT_FALSE(p.network_wifi_only);
  EXPECT_EQ(0.5, p.ram_max_used_busy_frac);
  EXPECT_EQ(0.9, p.ram_max_used_idle_frac);
  EXPECT_FALSE(p.run_gpu_if_user_active);
  EXPECT_TRUE(p.run_if_user_active);
  EXPECT_TRUE(p.run_on_batteries);
  EXPECT_EQ(25, p.suspend_cpu_usage);
  EXPECT_EQ(0, p.suspend_if_no_recent_input);
  EXPECT_EQ(0.75, p.vm_max_used_frac);
  EXPECT_EQ(0.5, p.work_buf_additional_days);
  EXPECT_EQ(0.1, p.work_buf_min_days);
  EXPECT_STREQ("", p.source_project);
  EXPECT_STREQ("", p.source_scheduler);
  EXPECT_FALSE(p.host_specific);
  EXPECT_FALSE(p.override_file_present);
  // Both comparisons add to the same 'd', so one empty result at the end covers the processor and
  // the network schedule.
  TIME_PREFS cleared;
  cleared.clear();
  kavri_test::RecordDiff d;
  kavri_test::diff_time_prefs(d, "cpu_times", cleared, p.cpu_times);
  kavri_test::diff_time_prefs(d, "net_times", cleared, p.net_times);
  EXPECT_EQ("", d.result());

  // defaults() keeps the four identifying members; init() clears them.
  std::snprintf(p.source_project, sizeof p.source_project, "https://p.example/");
  std::snprintf(p.source_scheduler, sizeof p.source_scheduler, "https://p.example/cgi");
  p.mod_time = 5;
  p.host_specific = true;
  p.disk_interval = 7;
  // Marks a single day as present, to show that defaults() resets the week held inside cpu_times
  // along with the plain members.
  p.cpu_times.week.set(2, 1, 2);
  p.defaults();
  EXPECT_EQ(60, p.disk_interval);
  EXPECT_FALSE(p.cpu_times.week.days[2].present);
  EXPECT_STREQ("https://p.example/", p.source_project);
  EXPECT_STREQ("https://p.example/cgi", p.source_scheduler);
  EXPECT_EQ(5, p.mod_time);
  EXPECT_TRUE(p.host_specific);
  p.init();
  EXPECT_STREQ("", p.source_project);
  EXPECT_STREQ("", p.source_scheduler);
  EXPECT_EQ(0, p.mod_time);
  EXPECT_FALSE(p.host_specific);

  // After init() three of these flags are on: run_on_batteries, run_if_user_active and
  // confirm_before_connecting. Those are the ones seen to change here; the other four were off
  // already and must stay so. clear_bools() leaves run_gpu_if_user_active alone, so it is not
  // checked.
  p.clear_bools();
  EXPECT_FALSE(p.run_on_batteries);
  EXPECT_FALSE(p.run_if_user_active);
  EXPECT_FALSE(p.leave_apps_in_memory);
  EXPECT_FALSE(p.confirm_before_connecting);
  EXPECT_FALSE(p.hangup_if_dialed);
  EXPECT_FALSE(p.dont_verify_images);
  EXPECT_FALSE(p.network_wifi_only);
}

// Covers the two queries, which differ in reach: are_prefs_set walks all 33 flags as an array,
// while are_simple_prefs_set looks at nine named ones.
TEST(GlobalPrefsMask, ClearSetAllAndQueries) {
  GLOBAL_PREFS_MASK m;
  EXPECT_FALSE(m.are_prefs_set());
  EXPECT_FALSE(m.are_simple_prefs_set());
  m.set_all();
  EXPECT_TRUE(m.are_prefs_set());
  // set_all fills the record with ones and then takes this flag back, so a mask with "everything"
  // set still lacks it. Code that compares masks after set_all has to allow for that.
  EXPECT_FALSE(m.suspend_cpu_usage);
  EXPECT_TRUE(m.battery_charge_min_pct);
  EXPECT_TRUE(m.work_buf_min_days);
  // set_all turns this on although the reader never does, so a mask from set_all and one from
  // reading differ here.
  EXPECT_TRUE(m.network_wifi_only);
  m.clear();
  EXPECT_FALSE(m.are_prefs_set());
  m.disk_interval = true;  // set, but not one of the simple ones
  EXPECT_TRUE(m.are_prefs_set());
  EXPECT_FALSE(m.are_simple_prefs_set());
  // The nine flags that are_simple_prefs_set joins with "or", as pointers to members so that one
  // loop can set them. A flag added to that function or taken from it needs the same change here.
  bool GLOBAL_PREFS_MASK::*const simple[] = {
      &GLOBAL_PREFS_MASK::cpu_usage_limit,    &GLOBAL_PREFS_MASK::disk_max_used_gb,
      &GLOBAL_PREFS_MASK::end_hour,           &GLOBAL_PREFS_MASK::idle_time_to_run,
      &GLOBAL_PREFS_MASK::net_end_hour,       &GLOBAL_PREFS_MASK::net_start_hour,
      &GLOBAL_PREFS_MASK::run_if_user_active, &GLOBAL_PREFS_MASK::run_on_batteries,
      &GLOBAL_PREFS_MASK::start_hour,
  };
  for (auto flag : simple) {
    // A new mask for each flag: with only one set, a flag missing from the "or" cannot hide behind
    // another that is present.
    GLOBAL_PREFS_MASK one;
    one.*flag = true;
    EXPECT_TRUE(one.are_simple_prefs_set());
  }
}

// Each row reads one element into a new record and checks both the stored value and the mask flag.
// Both are needed: a corrected value sets its flag, a refused one leaves the default and no flag,
// and the two can store the same number.
TEST(GlobalPrefs, ValuesAreCorrectedAsTheyAreRead) {
  using Get = std::function<double(const GLOBAL_PREFS&)>;
  using Flag = std::function<bool(const GLOBAL_PREFS_MASK&)>;
  // 'get' and 'flag' pick the member to look at from the record and the mask. Values go through
  // double, so int and bool members fit the same table: a flag that is on compares as 1.
  struct Case {
    const char* element;
    Get get;
    // Compared exactly. That works for the fractions too: 30 / 100 and 40 / 100 are divisions of
    // exact numbers, rounded once, and give the same doubles as the literals 0.3 and 0.4.
    double want;
    Flag flag;
    bool flag_want;
  };
  // Some rows can be told apart only by the flag. max_ncpus_pct 150 is clamped to 100 and flagged;
  // cpu_usage_limit 100.5 is refused and shows 100 merely because that is the default.
  // daily_xfer_limit_mb gives 0 for both -1 and 0, but only the 0 is flagged. A zero percentage
  // also depends on the rule: ram_max_used_busy_pct 0 counts as 100 and becomes 1.0,
  // vm_max_used_pct 0 stays 0.
  const Case cases[] = {
      {"<max_ncpus_pct>150</max_ncpus_pct>", [](auto& p) { return p.max_ncpus_pct; }, 100,
       [](auto& m) { return m.max_ncpus_pct; }, true},
      {"<max_ncpus_pct>-3</max_ncpus_pct>", [](auto& p) { return p.max_ncpus_pct; }, 0,
       [](auto& m) { return m.max_ncpus_pct; }, true},
      {"<cpu_usage_limit>0</cpu_usage_limit>", [](auto& p) { return p.cpu_usage_limit; }, 100,
       [](auto& m) { return m.cpu_usage_limit; }, false},
      {"<cpu_usage_limit>100.5</cpu_usage_limit>", [](auto& p) { return p.cpu_usage_limit; }, 100,
       [](auto& m) { return m.cpu_usage_limit; }, false},
      {"<cpu_usage_limit>40</cpu_usage_limit>", [](auto& p) { return p.cpu_usage_limit; }, 40,
       [](auto& m) { return m.cpu_usage_limit; }, true},
      {"<ram_max_used_busy_pct>0</ram_max_used_busy_pct>",
       [](auto& p) { return p.ram_max_used_busy_frac; }, 1.0,
       [](auto& m) { return m.ram_max_used_busy_pct; }, true},
      {"<ram_max_used_idle_pct>30</ram_max_used_idle_pct>",
       [](auto& p) { return p.ram_max_used_idle_frac; }, 0.3,
       [](auto& m) { return m.ram_max_used_idle_pct; }, true},
      {"<vm_max_used_pct>40</vm_max_used_pct>", [](auto& p) { return p.vm_max_used_frac; }, 0.4,
       [](auto& m) { return m.vm_max_used_pct; }, true},
      {"<vm_max_used_pct>0</vm_max_used_pct>", [](auto& p) { return p.vm_max_used_frac; }, 0,
       [](auto& m) { return m.vm_max_used_pct; }, true},
      {"<work_buf_min_days>-1</work_buf_min_days>", [](auto& p) { return p.work_buf_min_days; }, 0,
       [](auto& m) { return m.work_buf_min_days; }, true},
      {"<work_buf_additional_days>-1</work_buf_additional_days>",
       [](auto& p) { return p.work_buf_additional_days; }, 0,
       [](auto& m) { return m.work_buf_additional_days; }, true},
      {"<disk_interval>-5</disk_interval>", [](auto& p) { return p.disk_interval; }, 0,
       [](auto& m) { return m.disk_interval; }, true},
      {"<max_bytes_sec_up>-5</max_bytes_sec_up>", [](auto& p) { return p.max_bytes_sec_up; }, 0,
       [](auto& m) { return m.max_bytes_sec_up; }, true},
      {"<max_bytes_sec_down>-5</max_bytes_sec_down>", [](auto& p) { return p.max_bytes_sec_down; },
       0, [](auto& m) { return m.max_bytes_sec_down; }, true},
      {"<max_cpus>-2</max_cpus>", [](auto& p) { return p.max_ncpus; }, 0,
       [](auto& m) { return m.max_ncpus; }, true},
      {"<max_cpus>6</max_cpus>", [](auto& p) { return p.max_ncpus; }, 6,
       [](auto& m) { return m.max_ncpus; }, true},
      {"<cpu_scheduling_period_minutes>0.00001</cpu_scheduling_period_minutes>",
       [](auto& p) { return p.cpu_scheduling_period_minutes; }, 60,
       [](auto& m) { return m.cpu_scheduling_period_minutes; }, true},
      {"<daily_xfer_limit_mb>-1</daily_xfer_limit_mb>",
       [](auto& p) { return p.daily_xfer_limit_mb; }, 0,
       [](auto& m) { return m.daily_xfer_limit_mb; }, false},
      {"<daily_xfer_limit_mb>0</daily_xfer_limit_mb>",
       [](auto& p) { return p.daily_xfer_limit_mb; }, 0,
       [](auto& m) { return m.daily_xfer_limit_mb; }, true},
      {"<daily_xfer_period_days>-1</daily_xfer_period_days>",
       [](auto& p) { return p.daily_xfer_period_days; }, 0,
       [](auto& m) { return m.daily_xfer_period_days; }, false},
      {"<daily_xfer_period_days>7</daily_xfer_period_days>",
       [](auto& p) { return p.daily_xfer_period_days; }, 7,
       [](auto& m) { return m.daily_xfer_period_days; }, true},
      // Read without a mask flag.
      {"<network_wifi_only>1</network_wifi_only>", [](auto& p) { return p.network_wifi_only; }, 1,
       [](auto& m) { return m.network_wifi_only; }, false},
      {"<host_specific/>", [](auto& p) { return p.host_specific; }, 1,
       [](auto& m) {
         // host_specific has no flag in the mask to look at, so the row checks that nothing else
         // was flagged for it. The change is made on a copy, as the mask comes in as const.
         GLOBAL_PREFS_MASK others = m;
         others.idle_time_to_run = false;  // the element after the one tested
         return others.are_prefs_set();
       },
       false},
      // A value that does not convert is left as it was, its element skipped.
      {"<disk_interval>soon</disk_interval>", [](auto& p) { return p.disk_interval; }, 60,
       [](auto& m) { return m.disk_interval; }, false},
      {"<start_hour>7.5</start_hour>", [](auto& p) { return p.cpu_times.start_hour; }, 7.5,
       [](auto& m) { return m.start_hour; }, true},
      {"<net_end_hour>3</net_end_hour>", [](auto& p) { return p.net_times.end_hour; }, 3,
       [](auto& m) { return m.net_end_hour; }, true},
      {"<run_gpu_if_user_active/>", [](auto& p) { return p.run_gpu_if_user_active; }, 1,
       [](auto& m) { return m.run_gpu_if_user_active; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // New for each row, so a value or flag from the row before cannot make this one pass.
    GLOBAL_PREFS p;
    GLOBAL_PREFS_MASK m;
    // A following element shows the reading went on past the one tested.
    ASSERT_EQ(
        0,
        parse_prefs(wrap(std::string(c.element) + "<idle_time_to_run>9</idle_time_to_run>"), p, m));
    EXPECT_EQ(c.want, c.get(p));
    EXPECT_EQ(c.flag_want, c.flag(m));
    // 9 is not the default of 3, so it can only have come from the element that follows.
    EXPECT_EQ(9, p.idle_time_to_run);
  }
}

// Contrasts the two ways in: parse() resets the record with init() and clear_bools() and then
// calls parse_override(), which resets only the mask and 'found_venue' before reading.
TEST(GlobalPrefs, ParseStartsFromDefaultsWithTheFlagsCleared) {
  GLOBAL_PREFS p;
  // Stale contents for parse() to wipe: this value, source_project and, below, a full mask.
  p.disk_interval = 1;
  std::snprintf(p.source_project, sizeof p.source_project, "old");
  GLOBAL_PREFS_MASK m;
  m.set_all();
  ASSERT_EQ(0, parse_prefs(wrap("<source_scheduler>https://s/</source_scheduler>"), p, m));
  EXPECT_EQ(60, p.disk_interval);
  EXPECT_STREQ("", p.source_project);
  EXPECT_STREQ("https://s/", p.source_scheduler);
  // The document gives only source_scheduler, which has no mask flag, so the mask that came in
  // full must come out empty.
  EXPECT_FALSE(m.are_prefs_set());
  // clear_bools: flags the file does not give are off, Wi-Fi only too.
  EXPECT_FALSE(p.run_on_batteries);
  EXPECT_FALSE(p.confirm_before_connecting);
  EXPECT_FALSE(p.network_wifi_only);

  // parse_override reads on top of what the record holds.
  MIOFILE in;
  // A named string, so the pointer handed to init_buf_read stays valid while the parser reads.
  std::string doc = wrap("<disk_interval>5</disk_interval>");
  in.init_buf_read(doc.c_str());
  XML_PARSER xp(&in);
  bool found = true;
  ASSERT_EQ(0, p.parse_override(xp, "", found, m));
  EXPECT_FALSE(found);
  EXPECT_EQ(5, p.disk_interval);
  // Still there from the parse above, since parse_override does not call init().
  EXPECT_STREQ("https://s/", p.source_scheduler);
  EXPECT_TRUE(m.disk_interval);
}

// A time later than the present is replaced by the clock's reading at that moment; an earlier one
// is kept as read.
TEST(GlobalPrefs, ModTimeInTheFutureBecomesNow) {
  GLOBAL_PREFS p;
  GLOBAL_PREFS_MASK m;
  // The reader takes its own dtime() somewhere inside the call, so the stored time must lie
  // between a reading taken before it and one taken after.
  double before = dtime();
  ASSERT_EQ(0, parse_prefs(wrap("<mod_time>9999999999</mod_time>"), p, m));
  EXPECT_GE(p.mod_time, before);
  EXPECT_LE(p.mod_time, dtime());
  ASSERT_EQ(0, parse_prefs(wrap("<mod_time>1000.5</mod_time>"), p, m));
  EXPECT_EQ(1000.5, p.mod_time);
  // mod_time is stored without a mask flag, so it does not count as a preference given.
  EXPECT_FALSE(m.are_prefs_set());
}

// A document has top-level preferences and named venue blocks. The reader applies the top level
// until it meets the requested block, starts again from the defaults there, and stops at the end
// of that block.
TEST(GlobalPrefs, Venues) {
  // Values stand before, inside and after the blocks, so each result shows which parts were read.
  // venue_note has "venue" in its name but sits inside a block, where the test for an opening tag
  // is not made, so it must be skipped as an unknown element and not start another block.
  const std::string doc = wrap(
      "<disk_interval>11</disk_interval>\n<idle_time_to_run>12</idle_time_to_run>\n"
      "<venue name=\"work\">\n<disk_interval>21</disk_interval>\n<run_on_batteries>1"
      "</run_on_batteries>\n<venue_note>x</venue_note>\n</venue>\n"
      "<venue name=\"home\">\n<disk_interval>31</disk_interval>\n<day_prefs>\n"
      "<day_of_week>2</day_of_week><start_hour>1</start_hour><end_hour>2</end_hour>\n"
      "</day_prefs>\n</venue>\n"
      "<max_bytes_sec_up>13</max_bytes_sec_up>\n");
  // What one requested venue must give; 'idle_flag' is the mask flag of idle_time_to_run.
  struct Case {
    const char* venue;
    bool found;
    double disk_interval, idle_time_to_run, max_bytes_sec_up;
    bool run_on_batteries, idle_flag;
  };
  // Traced for "work": 11 and 12 are read first, the block resets them to 60 and 3, then 21 is
  // read, and 13 comes after the block and is passed over, leaving 0. For "home", run_on_batteries
  // is off although its default is on, because clear_bools() follows defaults() when the block
  // opens.
  const Case cases[] = {
      // No venue by that name: the top level only, both blocks passed over.
      {"", false, 11, 12, 13, false, true},
      {"school", false, 11, 12, 13, false, true},
      // The venue replaces what came before it (back to the defaults, the
      // mask cleared) and ends the reading.
      {"work", true, 21, 3, 0, true, false},
      {"home", true, 31, 3, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    GLOBAL_PREFS p;
    GLOBAL_PREFS_MASK m;
    // Set to the opposite of what is expected, so the parse has to write it for the check to pass.
    bool found = !c.found;
    ASSERT_EQ(0, parse_prefs(doc, p, m, c.venue, &found));
    EXPECT_EQ(c.found, found);
    EXPECT_EQ(c.disk_interval, p.disk_interval);
    EXPECT_EQ(c.idle_time_to_run, p.idle_time_to_run);
    EXPECT_EQ(c.max_bytes_sec_up, p.max_bytes_sec_up);
    EXPECT_EQ(c.run_on_batteries, p.run_on_batteries);
    EXPECT_EQ(c.idle_flag, m.idle_time_to_run);
    // True in all four rows: disk_interval is given at the top level and in both blocks, so
    // whichever part counts has set the flag again after any clearing.
    EXPECT_TRUE(m.disk_interval);
    // The day schedule stands only in the "home" block. With another venue requested, the tags
    // inside that block must not reach parse_day.
    EXPECT_EQ(std::string(c.venue) == "home", p.cpu_times.week.days[2].present);
  }

  // After the requested venue the rest of the element is passed over, so a
  // reader of an enclosing document goes on after it.
  std::string enclosed =
      "<global_preferences><venue name=\"\"><disk_interval>5</disk_interval></venue>"
      "<disk_interval>6</disk_interval><slot>9</slot></global_preferences><after/>";
  // The block is named "" and so is the venue asked for, so it matches: an empty request selects a
  // block with an empty name and does not mean "no venue".
  MIOFILE in;
  in.init_buf_read(enclosed.c_str());
  XML_PARSER xp(&in);
  GLOBAL_PREFS p;
  GLOBAL_PREFS_MASK m;
  bool found = false;
  ASSERT_EQ(0, p.parse(xp, "", found, m));
  EXPECT_TRUE(found);
  EXPECT_EQ(5, p.disk_interval);
  // get_tag returns 0 when it finds a tag. Had parse() returned right at "/venue", the next tag
  // would be disk_interval and not the one after the enclosing element. The text keeps the "/" of
  // a self-closing tag.
  ASSERT_FALSE(xp.get_tag());
  EXPECT_STREQ("after/", xp.tag_text);
  // An empty venue block named as requested resets to the defaults.
  ASSERT_EQ(0, parse_prefs(wrap("<disk_interval>5</disk_interval><venue name=\"w\"/>"
                                "<disk_interval>7</disk_interval>"),
                           p, m, "w", &found));
  EXPECT_TRUE(found);
  // The 5 is undone by the reset when the block opens, and the 7 is passed over after it, which
  // leaves the default.
  EXPECT_EQ(60, p.disk_interval);
  // A "/" in a venue's name ends its tag text in "/" like a self-closing
  // tag, but the block is not empty: its elements are not top-level ones.
  ASSERT_EQ(0, parse_prefs(wrap("<max_cpus>2</max_cpus><venue name=\"home/office\">"
                                "<max_cpus>1</max_cpus></venue>"),
                           p, m, "", &found));
  EXPECT_FALSE(found);
  // Were the block taken for an empty one, its max_cpus would be read as a top-level element and
  // the count would be 1.
  EXPECT_EQ(2, p.max_ncpus);
}

// parse_day collects a day's hours in local variables and stores them only at the end tag, the
// processor span and the network span each only if an element of its own was seen.
TEST(GlobalPrefs, DaySchedules) {
  GLOBAL_PREFS p;
  GLOBAL_PREFS_MASK m;
  std::string err;
  ASSERT_EQ(0, parse_prefs(wrap("<day_prefs><day_of_week>0</day_of_week>"
                                "<start_hour>22</start_hour><end_hour>6</end_hour></day_prefs>\n"
                                "<day_prefs><day_of_week>6</day_of_week>"
                                "<net_start_hour>1.5</net_start_hour><color>red</color>"
                                "</day_prefs>\n"
                                "<day_prefs><day_of_week>3</day_of_week></day_prefs>\n"),
                           p, m, "", nullptr, &err));
  // parse_day asks skip_unexpected to report what it skips, while the main loop asks it to be
  // silent, so an unknown tag inside a day is the one that leaves a message.
  EXPECT_EQ("Unrecognized XML tag '<color>' in GLOBAL_PREFS::parse_day; skipping\n", err);
  const TIME_SPAN& sunday = p.cpu_times.week.days[0];
  EXPECT_TRUE(sunday.present);
  EXPECT_EQ(22, sunday.start_hour);
  EXPECT_EQ(6, sunday.end_hour);
  EXPECT_TRUE(sunday.suspended(12));  // a span across midnight
  EXPECT_FALSE(sunday.suspended(23));
  // Only processor hours were given for day 0, so the network schedule has no entry for it.
  EXPECT_FALSE(p.net_times.week.days[0].present);
  const TIME_SPAN& saturday = p.net_times.week.days[6];
  // One of the two hours is enough to set the span; the other keeps the 0 it started with.
  EXPECT_TRUE(saturday.present);
  EXPECT_EQ(1.5, saturday.start_hour);
  EXPECT_EQ(0, saturday.end_hour);  // not given
  EXPECT_FALSE(p.cpu_times.week.days[6].present);
  EXPECT_FALSE(p.cpu_times.week.days[3].present);  // no span given for it
  // Day schedules have no flags in the mask: a document holding nothing else leaves it empty.
  EXPECT_FALSE(m.are_prefs_set());

  // In order: no day, where the starting -1 remains; a day one past the last, as days run from 0
  // to 6; a negative day; a day that does not convert, which also leaves -1; and a block never
  // closed, where the input runs out before anything is stored.
  const char* const bad[] = {
      "<day_prefs><start_hour>1</start_hour></day_prefs>",
      "<day_prefs><day_of_week>7</day_of_week><start_hour>1</start_hour></day_prefs>",
      "<day_prefs><day_of_week>-1</day_of_week></day_prefs>",
      "<day_prefs><day_of_week>x</day_of_week></day_prefs>",
      "<day_prefs><day_of_week>2</day_of_week>",
  };
  for (const char* day : bad) {
    SCOPED_TRACE(day);
    GLOBAL_PREFS q;
    EXPECT_EQ(ERR_XML_PARSE, parse_prefs(wrap(day), q, m));
    // The day is checked before the spans are stored, so a refused block leaves no day behind.
    for (int d = 0; d < WEEK_DAYS; d++) EXPECT_FALSE(q.cpu_times.week.days[d].present);
  }
}

TEST(GlobalPrefs, ReadingErrors) {
  GLOBAL_PREFS p;
  GLOBAL_PREFS_MASK m;
  // Empty input has no tag at all, so the loop ends at once without having met the end tag that
  // success needs.
  EXPECT_EQ(ERR_XML_PARSE, parse_prefs("", p, m));
  EXPECT_EQ(ERR_XML_PARSE,
            parse_prefs("<global_preferences><disk_interval>3</disk_interval>", p, m));
  EXPECT_EQ(3, p.disk_interval);  // what was read stays
  // Unknown elements, nested ones too, are skipped whole and silently.
  std::string err;
  ASSERT_EQ(0, parse_prefs(wrap("<gui><disk_interval>1</disk_interval></gui>text<x/>"
                                "<disk_interval>2</disk_interval>"),
                           p, m, "", nullptr, &err));
  EXPECT_EQ(2, p.disk_interval);
  // An unknown element at this level is skipped without a message, unlike one inside day_prefs.
  EXPECT_EQ("", err);
}

// Takes a record through write() and parse() and compares both the text and the values.
TEST(GlobalPrefs, WriteThenParseGivesTheSameValues) {
  // The limits are set away from their defaults, such as 80 where battery_charge_min_pct has 95,
  // so a value lost on the way shows up as the default. For the flags only those set to true can
  // show a loss, because parse() starts with them off.
  GLOBAL_PREFS p;
  std::snprintf(p.source_project, sizeof p.source_project, "https://p.example/?a=1&b=<2>");
  p.mod_time = 1700000000.25;
  p.battery_charge_min_pct = 80;
  p.confirm_before_connecting = false;
  p.cpu_scheduling_period_minutes = 30;
  p.cpu_times.start_hour = 22;
  p.cpu_times.end_hour = 6;
  // Hours are written with two decimals (0.5 as "0.50"), so a test value with more decimals would
  // not come back equal. Day 0 gets processor hours only and day 5 gets both kinds, which gives
  // the two forms of day_prefs in the expected text.
  p.cpu_times.week.set(0, 0.5, 23.25);
  p.cpu_times.week.set(5, 9, 17);
  p.cpu_usage_limit = 75;
  p.daily_xfer_limit_mb = 500;
  p.daily_xfer_period_days = 3;
  p.disk_interval = 120;
  p.disk_max_used_gb = 20;
  p.disk_max_used_pct = 50;
  p.disk_min_free_gb = 2;
  p.dont_verify_images = true;
  p.hangup_if_dialed = true;
  p.idle_time_to_run = 10;
  p.leave_apps_in_memory = true;
  p.max_bytes_sec_down = 1e6;
  p.max_bytes_sec_up = 2e5;
  p.max_ncpus = 3;
  p.max_ncpus_pct = 50;
  p.net_times.start_hour = 1;
  p.net_times.end_hour = 5;
  p.net_times.week.set(5, 2, 4);
  p.network_wifi_only = false;
  // Stored as a fraction but written as the percentage "35.000000"; reading divides by 100 and
  // gives 0.35 again.
  p.ram_max_used_busy_frac = 0.35;
  p.ram_max_used_idle_frac = 0.8;
  p.run_gpu_if_user_active = true;
  p.run_if_user_active = false;
  p.run_on_batteries = false;
  p.suspend_cpu_usage = 40;
  p.suspend_if_no_recent_input = 15;
  p.vm_max_used_frac = 0.5;
  p.work_buf_additional_days = 1.5;
  p.work_buf_min_days = 0.25;
  p.override_file_present = true;

  std::string text = write_prefs(p);
  // Position 0 pins these lines to the very start. In the text "&" and "<" are escaped and ">" is
  // not, and the empty source_scheduler gets no line between the other two.
  EXPECT_EQ(0u, text.find("<global_preferences>\n   <source_project>"
                          "https://p.example/?a=1&amp;b=&lt;2></source_project>\n"
                          "   <mod_time>1700000000.250000</mod_time>\n"));
  EXPECT_NE(std::string::npos, text.find("   <ram_max_used_busy_pct>35.000000"
                                         "</ram_max_used_busy_pct>\n"));
  EXPECT_NE(std::string::npos, text.find("   <override_file_present>1</override_file_present>\n"
                                         "   <network_wifi_only>0</network_wifi_only>\n"
                                         "   <max_cpus>3</max_cpus>\n"
                                         "   <day_prefs>\n"
                                         "      <day_of_week>0</day_of_week>\n"
                                         "      <start_hour>0.50</start_hour>\n"
                                         "      <end_hour>23.25</end_hour>\n"
                                         "   </day_prefs>\n"
                                         "   <day_prefs>\n"
                                         "      <day_of_week>5</day_of_week>\n"
                                         "      <start_hour>9.00</start_hour>\n"
                                         "      <end_hour>17.00</end_hour>\n"
                                         "      <net_start_hour>2.00</net_start_hour>\n"
                                         "      <net_end_hour>4.00</net_end_hour>\n"
                                         "   </day_prefs>\n"
                                         "</global_preferences>\n"));

  GLOBAL_PREFS back;
  GLOBAL_PREFS_MASK m;
  ASSERT_EQ(0, parse_prefs(text, back, m));
  EXPECT_EQ("", kavri_test::diff_written_prefs(p, back));
  EXPECT_FALSE(back.override_file_present);  // written only
  // The second text differs in one character, as the reader does not take override_file_present
  // and it is written as 0. 23 is the length of the tag, 21 letters and underscores plus the
  // brackets, so the replaced character is the digit. The position found in 'text' fits the other
  // string because the two are equal up to there.
  EXPECT_EQ(text, write_prefs(back).replace(text.find("<override_file_present>") + 23, 1, "1"));

  // Without max_cpus the line is left out and the count reads back as 0.
  p.max_ncpus = 0;
  EXPECT_EQ(std::string::npos, write_prefs(p).find("max_cpus"));
}

// write_subset writes a preference only when its flag is set. The day schedules have no flag: they
// go along once something else is written.
TEST(GlobalPrefs, WriteSubsetWritesOnlyWhatTheMaskSelects) {
  GLOBAL_PREFS p;
  GLOBAL_PREFS_MASK m;
  // With no flag set not even the enclosing element is written.
  EXPECT_EQ("", write_subset(p, m));
  p.cpu_times.week.set(1, 8, 9);
  EXPECT_EQ("", write_subset(p, m));  // day schedules alone: still nothing
  // The flags are set in another order than the lines come out: the order is the writer's own.
  // max_cpus is written although it is 0, where the full write() leaves it out, so the flag
  // decides and not the value.
  m.daily_xfer_period_days = true;
  m.run_on_batteries = true;
  m.vm_max_used_pct = true;
  m.max_ncpus = true;
  EXPECT_EQ(
      "<global_preferences>\n"
      "   <run_on_batteries>1</run_on_batteries>\n"
      "   <max_cpus>0</max_cpus>\n"
      "   <vm_max_used_pct>75.000000</vm_max_used_pct>\n"
      "   <daily_xfer_period_days>0</daily_xfer_period_days>\n"
      "   <day_prefs>\n"
      "      <day_of_week>1</day_of_week>\n"
      "      <start_hour>8.00</start_hour>\n"
      "      <end_hour>9.00</end_hour>\n"
      "   </day_prefs>\n"
      "</global_preferences>\n",
      write_subset(p, m));
  {
    // A subset without the Wi-Fi line reads back with it off, as it was.
    GLOBAL_PREFS back;
    GLOBAL_PREFS_MASK read_mask;
    ASSERT_EQ(0, parse_prefs(write_subset(p, m), back, read_mask));
    EXPECT_FALSE(back.network_wifi_only);
    // The reader starts with this flag off, so true must have come from the written line.
    EXPECT_TRUE(back.run_on_batteries);
  }
  // Every flag: every preference, and the subset reads back with the same
  // mask (but for suspend_cpu_usage, which set_all leaves out).
  m.set_all();
  // The defaults must pass the reader's own rules for their flags to come back: cpu_usage_limit
  // 100 is just within its range, and daily_xfer_limit_mb 0 is accepted because only negative
  // values are refused.
  std::string all = write_subset(p, m);
  GLOBAL_PREFS back;
  GLOBAL_PREFS_MASK read_mask;
  ASSERT_EQ(0, parse_prefs(all, back, read_mask));
  read_mask.network_wifi_only = true;  // read without setting its flag
  // Comparing bytes is sound because the mask is nothing but bools, which the static_assert on its
  // size upholds. suspend_cpu_usage is off on both sides: set_all leaves it out, so it is neither
  // written nor flagged when read.
  EXPECT_EQ(0, std::memcmp(&m, &read_mask, sizeof m));
  EXPECT_EQ("", kavri_test::diff_written_prefs(p, back));
}

// parse_file opens the file, parses it as a whole document from a reset record and closes it on
// success and failure alike.
TEST(GlobalPrefs, ParseFile) {
  kavri_test::ScopedTempDir dir;
  GLOBAL_PREFS p;
  bool found = true;
  // A file that cannot be opened is reported before any parsing, so the record and 'found' stay as
  // they were; 'found' is still true for the next call to clear.
  EXPECT_EQ(ERR_FOPEN, p.parse_file(dir.file("none.xml").c_str(), "", found));
  // The reader has to get past the declaration and the comment to reach the first element.
  ASSERT_TRUE(
      kavri_test::write_file(dir.file("global_prefs_override.xml"),
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- edited by hand -->\n"
                             "<global_preferences>\n  <disk_interval>7</disk_interval>\n"
                             "  <venue name=\"home\"><disk_interval>8</disk_interval></venue>\n"
                             "</global_preferences>\n"));
  EXPECT_EQ(0, p.parse_file(dir.file("global_prefs_override.xml").c_str(), "", found));
  EXPECT_FALSE(found);
  EXPECT_EQ(7, p.disk_interval);
  // The same record is used again without a reset by the caller, as parse() begins with init().
  // The 7 is read first and dropped when the "home" block opens.
  EXPECT_EQ(0, p.parse_file(dir.file("global_prefs_override.xml").c_str(), "home", found));
  EXPECT_TRUE(found);
  EXPECT_EQ(8, p.disk_interval);
  // The input ends inside a day block, so the error starts in parse_day and has to come back
  // through parse_override and parse to the caller.
  ASSERT_TRUE(kavri_test::write_file(dir.file("cut.xml"), "<global_preferences><day_prefs>"));
  EXPECT_EQ(ERR_XML_PARSE, p.parse_file(dir.file("cut.xml").c_str(), "", found));
}
