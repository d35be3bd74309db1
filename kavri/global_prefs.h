// kavri/global_prefs.h - the volunteer's computing preferences
// ("global_preferences"), with the mask that says which of them were given
// explicitly.
//
// The three "frac" members hold fractions (0.5 is half) but are read and
// written as percentages under elements ending in "_pct". Values are
// corrected while they are read (negative limits become 0, percentages are
// clamped), so a record never holds a value the reader would refuse.
//
// A record that applications see in the init data. Its reading and
// writing are the runtime's own; applications use the members.
#pragma once

#include <type_traits>

#include "kavri/time_prefs.h"

class MIOFILE;
class XML_PARSER;

/// Size of the text members.
inline constexpr int GLOBAL_PREFS_TEXT_LEN = 256;

/// One flag per preference: the preference was given explicitly.
struct GLOBAL_PREFS_MASK {
  bool battery_charge_min_pct;
  bool confirm_before_connecting;
  bool cpu_scheduling_period_minutes;
  bool cpu_usage_limit;
  bool daily_xfer_limit_mb;
  bool daily_xfer_period_days;
  bool disk_interval;
  bool disk_max_used_gb;
  bool disk_max_used_pct;
  bool disk_min_free_gb;
  bool dont_verify_images;
  bool end_hour;
  bool hangup_if_dialed;
  bool idle_time_to_run;
  bool leave_apps_in_memory;
  bool max_bytes_sec_down;
  bool max_bytes_sec_up;
  bool max_ncpus;
  bool max_ncpus_pct;
  bool net_end_hour;
  bool net_start_hour;
  bool network_wifi_only;
  bool ram_max_used_busy_pct;
  bool ram_max_used_idle_pct;
  bool run_if_user_active;
  bool run_gpu_if_user_active;
  bool run_on_batteries;
  bool start_hour;
  bool suspend_cpu_usage;
  bool suspend_if_no_recent_input;
  bool vm_max_used_pct;
  bool work_buf_additional_days;
  bool work_buf_min_days;

  /// Every flag cleared.
  GLOBAL_PREFS_MASK() noexcept { clear(); }
  /// Sets every flag false.
  void clear() noexcept;
  /// Sets every flag true except suspend_cpu_usage, which it sets false.
  void set_all() noexcept;
  /// True if any flag is set.
  bool are_prefs_set() const noexcept;
  /// True if any of cpu_usage_limit, disk_max_used_gb, end_hour,
  /// idle_time_to_run, net_end_hour, net_start_hour, run_if_user_active,
  /// run_on_batteries or start_hour is set.
  bool are_simple_prefs_set() const noexcept;
};

/// The computing preferences. Element names are the member names except
/// where noted.
struct GLOBAL_PREFS {
  double mod_time;  // when the preferences were last changed (epoch seconds)
  double battery_charge_min_pct;
  bool confirm_before_connecting;
  double cpu_scheduling_period_minutes;
  TIME_PREFS cpu_times;  // "start_hour", "end_hour" and the day spans
  double cpu_usage_limit;
  double daily_xfer_limit_mb;
  int daily_xfer_period_days;
  double disk_interval;
  double disk_max_used_gb;
  double disk_max_used_pct;
  double disk_min_free_gb;
  bool dont_verify_images;
  bool hangup_if_dialed;
  double idle_time_to_run;
  bool leave_apps_in_memory;
  double max_bytes_sec_down;
  double max_bytes_sec_up;
  int max_ncpus;  // element "max_cpus"
  double max_ncpus_pct;
  TIME_PREFS net_times;  // "net_start_hour", "net_end_hour" and the day spans
  bool network_wifi_only;
  double ram_max_used_busy_frac;  // element "ram_max_used_busy_pct"
  double ram_max_used_idle_frac;  // element "ram_max_used_idle_pct"
  bool run_gpu_if_user_active;
  bool run_if_user_active;
  bool run_on_batteries;
  double suspend_cpu_usage;
  double suspend_if_no_recent_input;
  double vm_max_used_frac;  // element "vm_max_used_pct"
  double work_buf_additional_days;
  double work_buf_min_days;
  char source_project[GLOBAL_PREFS_TEXT_LEN];
  char source_scheduler[GLOBAL_PREFS_TEXT_LEN];
  bool host_specific;
  bool override_file_present;  // written, never read

  /// Both schedules cleared, then init().
  GLOBAL_PREFS() noexcept;
  /// Every preference to its default, the schedules cleared; source_project,
  /// source_scheduler, mod_time and host_specific are left as they are.
  void defaults() noexcept;
  /// defaults(), and those four cleared too.
  void init() noexcept;
  /// run_on_batteries, run_if_user_active, leave_apps_in_memory,
  /// confirm_before_connecting, hangup_if_dialed, dont_verify_images and
  /// network_wifi_only false. Reading then sets only what the input gives
  /// (so after parse, network_wifi_only is on only when the input says so).
  void clear_bools() noexcept;

  /// init(), clear_bools(), then parse_override. 'xp' stands anywhere
  /// before or just after the "global_preferences" start tag.
  int parse(XML_PARSER& xp, const char* venue, bool& found_venue, GLOBAL_PREFS_MASK& mask) noexcept;
  /// Reads preferences into the record as it stands, until
  /// "/global_preferences". 'mask' is cleared first and gets a flag for
  /// each preference read. Elements inside a "venue" block count only when
  /// the block's name attribute equals 'venue'; such a block first resets
  /// the record to its defaults and the mask, sets 'found_venue', and ends
  /// the reading at its end tag (the rest of the element is passed over
  /// unread). Unknown elements are skipped whole. Returns 0; KAVRI_ERR_XML_PARSE
  /// when the input ends first or a day schedule is malformed.
  int parse_override(XML_PARSER& xp, const char* venue, bool& found_venue,
                     GLOBAL_PREFS_MASK& mask) noexcept;
  /// Reads one "day_prefs" element (its start tag just read) into the
  /// schedules. Returns 0; KAVRI_ERR_XML_PARSE when the day number is missing or
  /// outside 0 to 6, or the input ends first (nothing is stored then).
  int parse_day(XML_PARSER& xp) noexcept;
  /// Opens 'path' and parses it. Returns 0; KAVRI_ERR_FOPEN when it cannot be
  /// opened; the reader's error otherwise.
  int parse_file(const char* path, const char* venue, bool& found_venue) noexcept;

  /// Writes every preference as one "global_preferences" element. Returns 0.
  int write(MIOFILE& out) const noexcept;
  /// Writes the preferences whose mask flag is set, and the day schedules;
  /// nothing at all when no flag is set. Returns 0.
  int write_subset(MIOFILE& out, const GLOBAL_PREFS_MASK& mask) const noexcept;
  /// Writes a "day_prefs" element for each day with a CPU or network span.
  void write_day_prefs(MIOFILE& out) const noexcept;
};

static_assert(std::is_trivially_copyable_v<GLOBAL_PREFS_MASK>);
static_assert(std::is_trivially_copyable_v<GLOBAL_PREFS>);
