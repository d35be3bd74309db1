// lib/global_prefs_xml_write.cpp - writing the computing preferences: the whole
// record, the subset a mask selects, and the day schedules.
#include <cstdio>

#include "lib/coproc_text.h"
#include "lib/global_prefs_xml.h"

// Turns a preferences record into a "global_preferences" XML element on a MIOFILE, either whole or
// cut down to the settings a mask selects. Both writers put the general settings first and hand
// over to write_day_prefs just before the end tag, so day schedules come last inside the element.
// Fractions held in memory go out as percentages, booleans as 1 or 0, and plain doubles with six
// decimals. Nothing in the record changes, and both writers return 0 whatever the output calls do.
int GLOBAL_PREFS::write(MIOFILE& out) const noexcept {
  out.printf("<global_preferences>\n");
  coproc_write_text(out, 3, "source_project", source_project);
  // The values after the format string must stay in the same order as the tags and match their
  // types: %f takes a double and %d an int. printf pairs them by position alone, so adding a
  // setting means changing both lists at the same place. The three memory fractions are scaled
  // here, so a vm_max_used_frac of 0.75 goes out as 75.000000 under vm_max_used_pct.
  out.printf(
      "   <mod_time>%f</mod_time>\n"
      "   <battery_charge_min_pct>%f</battery_charge_min_pct>\n"
      "   <run_on_batteries>%d</run_on_batteries>\n"
      "   <run_if_user_active>%d</run_if_user_active>\n"
      "   <run_gpu_if_user_active>%d</run_gpu_if_user_active>\n"
      "   <suspend_if_no_recent_input>%f</suspend_if_no_recent_input>\n"
      "   <suspend_cpu_usage>%f</suspend_cpu_usage>\n"
      "   <start_hour>%f</start_hour>\n"
      "   <end_hour>%f</end_hour>\n"
      "   <net_start_hour>%f</net_start_hour>\n"
      "   <net_end_hour>%f</net_end_hour>\n"
      "   <leave_apps_in_memory>%d</leave_apps_in_memory>\n"
      "   <confirm_before_connecting>%d</confirm_before_connecting>\n"
      "   <hangup_if_dialed>%d</hangup_if_dialed>\n"
      "   <dont_verify_images>%d</dont_verify_images>\n"
      "   <work_buf_min_days>%f</work_buf_min_days>\n"
      "   <work_buf_additional_days>%f</work_buf_additional_days>\n"
      "   <max_ncpus_pct>%f</max_ncpus_pct>\n"
      "   <cpu_scheduling_period_minutes>%f</cpu_scheduling_period_minutes>\n"
      "   <disk_interval>%f</disk_interval>\n"
      "   <disk_max_used_gb>%f</disk_max_used_gb>\n"
      "   <disk_max_used_pct>%f</disk_max_used_pct>\n"
      "   <disk_min_free_gb>%f</disk_min_free_gb>\n"
      "   <vm_max_used_pct>%f</vm_max_used_pct>\n"
      "   <ram_max_used_busy_pct>%f</ram_max_used_busy_pct>\n"
      "   <ram_max_used_idle_pct>%f</ram_max_used_idle_pct>\n"
      "   <idle_time_to_run>%f</idle_time_to_run>\n"
      "   <max_bytes_sec_up>%f</max_bytes_sec_up>\n"
      "   <max_bytes_sec_down>%f</max_bytes_sec_down>\n"
      "   <cpu_usage_limit>%f</cpu_usage_limit>\n"
      "   <daily_xfer_limit_mb>%f</daily_xfer_limit_mb>\n"
      "   <daily_xfer_period_days>%d</daily_xfer_period_days>\n"
      "   <override_file_present>%d</override_file_present>\n"
      "   <network_wifi_only>%d</network_wifi_only>\n",
      mod_time, battery_charge_min_pct, run_on_batteries ? 1 : 0, run_if_user_active ? 1 : 0,
      run_gpu_if_user_active ? 1 : 0, suspend_if_no_recent_input, suspend_cpu_usage,
      cpu_times.start_hour, cpu_times.end_hour, net_times.start_hour, net_times.end_hour,
      leave_apps_in_memory ? 1 : 0, confirm_before_connecting ? 1 : 0, hangup_if_dialed ? 1 : 0,
      dont_verify_images ? 1 : 0, work_buf_min_days, work_buf_additional_days, max_ncpus_pct,
      cpu_scheduling_period_minutes, disk_interval, disk_max_used_gb, disk_max_used_pct,
      disk_min_free_gb, vm_max_used_frac * 100, ram_max_used_busy_frac * 100,
      ram_max_used_idle_frac * 100, idle_time_to_run, max_bytes_sec_up, max_bytes_sec_down,
      cpu_usage_limit, daily_xfer_limit_mb, daily_xfer_period_days, override_file_present ? 1 : 0,
      network_wifi_only ? 1 : 0);
  // Zero leaves the element out altogether, so a reader can't tell a limit of 0 from one that was
  // not given. Its tag is max_cpus, although the member is max_ncpus.
  if (max_ncpus) out.printf("   <max_cpus>%d</max_cpus>\n", max_ncpus);
  write_day_prefs(out);
  out.printf("</global_preferences>\n");
  return 0;
}

// Writes a setting only if its mask flag is set, whatever its value, so a selected zero still
// appears. This differs from write(), which leaves out a zero max_ncpus. source_project, mod_time
// and override_file_present are not written here even when other settings are.
int GLOBAL_PREFS::write_subset(MIOFILE& out, const GLOBAL_PREFS_MASK& mask) const noexcept {
  // An empty selection produces no output at all: no wrapper element and no day schedules either.
  if (!mask.are_prefs_set()) return 0;
  out.printf("<global_preferences>\n");
  // One line per flag set, in this fixed order.
  auto flag = [&](bool set, const char* name, bool value) {
    // The name fills both the start and the end tag, so the two can't disagree. For example,
    // flag(true, "run_on_batteries", false) writes "<run_on_batteries>0</run_on_batteries>", while
    // a false first argument writes nothing.
    if (set) out.printf("   <%s>%d</%s>\n", name, value ? 1 : 0, name);
  };
  auto number = [&](bool set, const char* name, double value) {
    if (set) out.printf("   <%s>%f</%s>\n", name, value, name);
  };
  // Integers need their own helper because passing an int where the format says %f would be
  // undefined behaviour.
  auto count = [&](bool set, const char* name, int value) {
    if (set) out.printf("   <%s>%d</%s>\n", name, value, name);
  };
  flag(mask.run_on_batteries, "run_on_batteries", run_on_batteries);
  flag(mask.run_if_user_active, "run_if_user_active", run_if_user_active);
  flag(mask.run_gpu_if_user_active, "run_gpu_if_user_active", run_gpu_if_user_active);
  number(mask.idle_time_to_run, "idle_time_to_run", idle_time_to_run);
  number(mask.suspend_if_no_recent_input, "suspend_if_no_recent_input", suspend_if_no_recent_input);
  number(mask.suspend_cpu_usage, "suspend_cpu_usage", suspend_cpu_usage);
  // The hour flags in the mask are flat, while the values sit in two spans: start_hour and
  // end_hour come from cpu_times, the net_ pair from net_times.
  number(mask.start_hour, "start_hour", cpu_times.start_hour);
  number(mask.end_hour, "end_hour", cpu_times.end_hour);
  number(mask.net_start_hour, "net_start_hour", net_times.start_hour);
  number(mask.net_end_hour, "net_end_hour", net_times.end_hour);
  flag(mask.leave_apps_in_memory, "leave_apps_in_memory", leave_apps_in_memory);
  number(mask.battery_charge_min_pct, "battery_charge_min_pct", battery_charge_min_pct);
  flag(mask.confirm_before_connecting, "confirm_before_connecting", confirm_before_connecting);
  flag(mask.hangup_if_dialed, "hangup_if_dialed", hangup_if_dialed);
  flag(mask.dont_verify_images, "dont_verify_images", dont_verify_images);
  number(mask.work_buf_min_days, "work_buf_min_days", work_buf_min_days);
  number(mask.work_buf_additional_days, "work_buf_additional_days", work_buf_additional_days);
  number(mask.max_ncpus_pct, "max_ncpus_pct", max_ncpus_pct);
  count(mask.max_ncpus, "max_cpus", max_ncpus);
  number(mask.cpu_scheduling_period_minutes, "cpu_scheduling_period_minutes",
         cpu_scheduling_period_minutes);
  number(mask.disk_interval, "disk_interval", disk_interval);
  number(mask.disk_max_used_gb, "disk_max_used_gb", disk_max_used_gb);
  number(mask.disk_max_used_pct, "disk_max_used_pct", disk_max_used_pct);
  number(mask.disk_min_free_gb, "disk_min_free_gb", disk_min_free_gb);
  // Percentages outside, fractions inside: a ram_max_used_busy_frac of 0.5 is written as
  // 50.000000. The factor must match the one in write() so that both forms mean the same.
  number(mask.vm_max_used_pct, "vm_max_used_pct", vm_max_used_frac * 100);
  number(mask.ram_max_used_busy_pct, "ram_max_used_busy_pct", ram_max_used_busy_frac * 100);
  number(mask.ram_max_used_idle_pct, "ram_max_used_idle_pct", ram_max_used_idle_frac * 100);
  number(mask.max_bytes_sec_up, "max_bytes_sec_up", max_bytes_sec_up);
  number(mask.max_bytes_sec_down, "max_bytes_sec_down", max_bytes_sec_down);
  number(mask.cpu_usage_limit, "cpu_usage_limit", cpu_usage_limit);
  number(mask.daily_xfer_limit_mb, "daily_xfer_limit_mb", daily_xfer_limit_mb);
  count(mask.daily_xfer_period_days, "daily_xfer_period_days", daily_xfer_period_days);
  flag(mask.network_wifi_only, "network_wifi_only", network_wifi_only);
  // The day schedules are not governed by individual mask flags; once one setting is selected,
  // each day that has a schedule is written too.
  write_day_prefs(out);
  out.printf("</global_preferences>\n");
  return 0;
}

// Emits one day_prefs element for each day that has a computing span, a network span or both. Days
// run from 0 to WEEK_DAYS - 1, and the index itself is the day_of_week written.
void GLOBAL_PREFS::write_day_prefs(MIOFILE& out) const noexcept {
  for (int day = 0; day < WEEK_DAYS; day++) {
    const TIME_SPAN& cpu = cpu_times.week.days[day];
    const TIME_SPAN& net = net_times.week.days[day];
    // A day with neither span gets no element, so its absence from the output is what says it has
    // no schedule of its own.
    if (!cpu.present && !net.present) continue;
    out.printf("   <day_prefs>\n      <day_of_week>%d</day_of_week>\n", day);
    if (cpu.present) {
      // Hours keep two decimals here, against six for the general hours: 8.5 becomes 8.50, and
      // 8.333333 becomes 8.33, which reads back slightly changed.
      out.printf("      <start_hour>%.02f</start_hour>\n      <end_hour>%.02f</end_hour>\n",
                 cpu.start_hour, cpu.end_hour);
    }
    // Tested apart from the CPU span, so a day with network hours alone gets only the net_ pair.
    if (net.present) {
      out.printf(
          "      <net_start_hour>%.02f</net_start_hour>\n"
          "      <net_end_hour>%.02f</net_end_hour>\n",
          net.start_hour, net.end_hour);
    }
    out.printf("   </day_prefs>\n");
  }
}
