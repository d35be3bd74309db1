// test_support/record_compare.h - member-by-member comparison of the host,
// proxy and preference records, for round-trip tests.
//
// Each function returns "" when the records agree, else one line per member
// that differs ("p_ncpus: 4 != 8"), so a failed check names every member at
// fault. Header-only: the tests that use it already link the records.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "lib/global_prefs_xml.h"
#include "lib/host_info_xml.h"
#include "lib/miofile.h"
#include "lib/proxy_info_xml.h"

namespace kavri_test {

/// Reads the records the test application's "--dump-records" wrote into
/// 'path' (their bytes, in this order). False when the file is missing or
/// not of the records' size.
inline bool read_record_dump(const std::string& path, HOST_INFO& host, PROXY_INFO& proxy,
                             GLOBAL_PREFS& prefs) {
  // Binary mode matters because the file holds raw record bytes; a text-mode stream on Windows
  // would translate line endings and treat some bytes as an end of file.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // The reads run in the order host, proxy, prefs and stop at the first short one, so on a false
  // return some records may already be overwritten. The final fgetc must hit the end of the file:
  // a single surplus byte means the writer's records were larger than the ones compiled here.
  // Since whole structs are read, the writer must lay them out exactly as this build does.
  bool ok = std::fread(&host, sizeof host, 1, f) == 1 &&
            std::fread(&proxy, sizeof proxy, 1, f) == 1 &&
            std::fread(&prefs, sizeof prefs, 1, f) == 1 && std::fgetc(f) == EOF;
  std::fclose(f);
  return ok;
}

/// Collects the members that differ.
class RecordDiff {
 public:
  // Every numeric member, flags and integers included, arrives here as a double. Integers up to
  // 2^53 convert exactly; larger ones that round to the same double count as equal. There is no
  // tolerance, so a value that loses its last digit on a round trip is reported.
  void num(const char* name, double a, double b) {
    // NaN equals NaN here: a value read back as NaN is the value written.
    if (a == b || (a != a && b != b)) return;
    char line[256];
    // Seventeen significant digits tell any two different doubles apart, so a reported pair never
    // prints as the same number, while small integers still print plainly, as in "4 != 8".
    std::snprintf(line, sizeof line, "%s: %.17g != %.17g\n", name, a, b);
    text_ += line;
  }
  // Both arguments must be NUL-terminated, since strcmp and the string appends read up to the NUL;
  // bytes behind it in a fixed-size member are not compared.
  void text(const char* name, const char* a, const char* b) {
    if (std::strcmp(a, b) != 0) text_ += std::string(name) + ": '" + a + "' != '" + b + "'\n";
  }
  // The reference points into this object. The diff functions below return std::string by value,
  // so the text is copied before their local RecordDiff goes away.
  const std::string& result() const { return text_; }

 private:
  // Stays empty until a difference is added, which is how callers recognise equal records.
  std::string text_;
};

/// The XML of the coprocessor set, which names every member it carries.
inline std::string coprocs_text(const COPROCS& c) {
  // 256 KiB, static to keep it off the stack. All calls share it, so a later call overwrites the
  // earlier text and two threads must not call this at once.
  static char buf[1 << 18];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  c.write_xml(out, false);
  // The conversion to std::string copies the text out of the shared buffer, which lets one
  // expression hold the results of two calls.
  return buf;
}

// The list is kept by hand: a member added to HOST_INFO goes uncompared until it gets a line here.
inline std::string diff_host_info(const HOST_INFO& a, const HOST_INFO& b) {
  RecordDiff d;
  d.num("timezone", a.timezone, b.timezone);
  d.text("domain_name", a.domain_name, b.domain_name);
  d.text("ip_addr", a.ip_addr, b.ip_addr);
  d.text("host_cpid", a.host_cpid, b.host_cpid);
  d.num("p_ncpus", a.p_ncpus, b.p_ncpus);
  d.text("p_vendor", a.p_vendor, b.p_vendor);
  d.text("p_model", a.p_model, b.p_model);
  d.text("p_features", a.p_features, b.p_features);
  d.num("p_fpops", a.p_fpops, b.p_fpops);
  d.num("p_iops", a.p_iops, b.p_iops);
  d.num("p_membw", a.p_membw, b.p_membw);
  d.num("p_calculated", a.p_calculated, b.p_calculated);
  d.num("p_vm_extensions_disabled", a.p_vm_extensions_disabled, b.p_vm_extensions_disabled);
  d.num("m_nbytes", a.m_nbytes, b.m_nbytes);
  d.num("m_cache", a.m_cache, b.m_cache);
  d.num("m_swap", a.m_swap, b.m_swap);
  d.num("d_total", a.d_total, b.d_total);
  d.num("d_free", a.d_free, b.d_free);
  d.text("os_name", a.os_name, b.os_name);
  d.text("os_version", a.os_version, b.os_version);
  d.text("product_name", a.product_name, b.product_name);
  d.text("virtualbox_version", a.virtualbox_version, b.virtualbox_version);
  d.num("coprocs.n_slots", a.coprocs.n_slots, b.coprocs.n_slots);
  // Stops at the smaller count and at MAX_RSC, so a bad n_slots cannot index past the array. With
  // 3 slots against 2, slots 0 and 1 are compared and the extra one shows up through the n_slots
  // line above.
  for (int i = 0; i < a.coprocs.n_slots && i < b.coprocs.n_slots && i < MAX_RSC; i++) {
    d.text("coprocs.slots[].type", a.coprocs.slots[i].type, b.coprocs.slots[i].type);
    d.num("coprocs.slots[].count", a.coprocs.slots[i].count, b.coprocs.slots[i].count);
  }
  // Catches differences in members the loop does not look at. The two temporary strings live until
  // the end of this statement, so their c_str() pointers stay valid during the call.
  d.text("coprocs", coprocs_text(a.coprocs).c_str(), coprocs_text(b.coprocs).c_str());
  d.num("have_cpu_opencl_prop", a.have_cpu_opencl_prop, b.have_cpu_opencl_prop);
  // The properties are compared only when both records have them. If just one does, the flag's
  // line above already reports it.
  if (a.have_cpu_opencl_prop && b.have_cpu_opencl_prop) {
    d.text("cpu_opencl_prop.name", a.cpu_opencl_prop.name, b.cpu_opencl_prop.name);
    d.num("cpu_opencl_prop.global_mem_size", static_cast<double>(a.cpu_opencl_prop.global_mem_size),
          static_cast<double>(b.cpu_opencl_prop.global_mem_size));
    d.num("cpu_opencl_prop.max_compute_units", a.cpu_opencl_prop.max_compute_units,
          b.cpu_opencl_prop.max_compute_units);
    d.text("cpu_opencl_prop.opencl_device_version", a.cpu_opencl_prop.opencl_device_version,
           b.cpu_opencl_prop.opencl_device_version);
  }
  return d.result();
}

inline std::string diff_proxy_info(const PROXY_INFO& a, const PROXY_INFO& b) {
  RecordDiff d;
  d.num("present", a.present, b.present);
  d.num("use_http_proxy", a.use_http_proxy, b.use_http_proxy);
  d.num("use_http_auth", a.use_http_auth, b.use_http_auth);
  d.text("http_server_name", a.http_server_name, b.http_server_name);
  d.num("http_server_port", a.http_server_port, b.http_server_port);
  // The credentials are compared without printing them.
  if (std::strcmp(a.http_user_name, b.http_user_name)) d.text("http_user_name", "a", "b");
  // The fixed letters always differ, so text() adds a line that names the member while neither
  // password reaches the test output. The SOCKS credentials below work the same way.
  if (std::strcmp(a.http_user_passwd, b.http_user_passwd)) d.text("http_user_passwd", "a", "b");
  d.num("use_socks_proxy", a.use_socks_proxy, b.use_socks_proxy);
  d.text("socks_server_name", a.socks_server_name, b.socks_server_name);
  d.num("socks_server_port", a.socks_server_port, b.socks_server_port);
  if (std::strcmp(a.socks5_user_name, b.socks5_user_name)) d.text("socks5_user_name", "a", "b");
  if (std::strcmp(a.socks5_user_passwd, b.socks5_user_passwd)) {
    d.text("socks5_user_passwd", "a", "b");
  }
  d.text("no_proxy", a.no_proxy, b.no_proxy);
  d.num("autodetect_protocol", a.autodetect_protocol, b.autodetect_protocol);
  d.text("autodetect_server_name", a.autodetect_server_name, b.autodetect_server_name);
  d.num("autodetect_port", a.autodetect_port, b.autodetect_port);
  d.num("need_autodetect", a.need_autodetect, b.need_autodetect);
  d.num("have_autodetect", a.have_autodetect, b.have_autodetect);
  return d.result();
}

// Appends to the caller's RecordDiff instead of returning text, so its lines keep their place
// among the other members. 'name' becomes the prefix, giving for example
// "net_times.week.days[2].end_hour".
inline void diff_time_prefs(RecordDiff& d, const char* name, const TIME_PREFS& a,
                            const TIME_PREFS& b) {
  std::string n = name;
  d.num((n + ".start_hour").c_str(), a.start_hour, b.start_hour);
  d.num((n + ".end_hour").c_str(), a.end_hour, b.end_hour);
  // Hours are compared even for days whose 'present' is unset, so such days must also hold equal
  // hours in both records.
  for (int day = 0; day < WEEK_DAYS; day++) {
    std::string dn = n + ".week.days[" + std::to_string(day) + "]";
    d.num((dn + ".present").c_str(), a.week.days[day].present, b.week.days[day].present);
    d.num((dn + ".start_hour").c_str(), a.week.days[day].start_hour, b.week.days[day].start_hour);
    d.num((dn + ".end_hour").c_str(), a.week.days[day].end_hour, b.week.days[day].end_hour);
  }
}

/// Compares every member the preference writer writes; source_scheduler
/// and host_specific are not in that form, and override_file_present is
/// written but never read, so they are left out.
inline std::string diff_written_prefs(const GLOBAL_PREFS& a, const GLOBAL_PREFS& b) {
  RecordDiff d;
  d.num("mod_time", a.mod_time, b.mod_time);
  d.num("battery_charge_min_pct", a.battery_charge_min_pct, b.battery_charge_min_pct);
  d.num("confirm_before_connecting", a.confirm_before_connecting, b.confirm_before_connecting);
  d.num("cpu_scheduling_period_minutes", a.cpu_scheduling_period_minutes,
        b.cpu_scheduling_period_minutes);
  diff_time_prefs(d, "cpu_times", a.cpu_times, b.cpu_times);
  d.num("cpu_usage_limit", a.cpu_usage_limit, b.cpu_usage_limit);
  d.num("daily_xfer_limit_mb", a.daily_xfer_limit_mb, b.daily_xfer_limit_mb);
  d.num("daily_xfer_period_days", a.daily_xfer_period_days, b.daily_xfer_period_days);
  d.num("disk_interval", a.disk_interval, b.disk_interval);
  d.num("disk_max_used_gb", a.disk_max_used_gb, b.disk_max_used_gb);
  d.num("disk_max_used_pct", a.disk_max_used_pct, b.disk_max_used_pct);
  d.num("disk_min_free_gb", a.disk_min_free_gb, b.disk_min_free_gb);
  d.num("dont_verify_images", a.dont_verify_images, b.dont_verify_images);
  d.num("hangup_if_dialed", a.hangup_if_dialed, b.hangup_if_dialed);
  d.num("idle_time_to_run", a.idle_time_to_run, b.idle_time_to_run);
  d.num("leave_apps_in_memory", a.leave_apps_in_memory, b.leave_apps_in_memory);
  d.num("max_bytes_sec_down", a.max_bytes_sec_down, b.max_bytes_sec_down);
  d.num("max_bytes_sec_up", a.max_bytes_sec_up, b.max_bytes_sec_up);
  d.num("max_ncpus", a.max_ncpus, b.max_ncpus);
  d.num("max_ncpus_pct", a.max_ncpus_pct, b.max_ncpus_pct);
  // The second use of the helper; the prefix is what tells its lines from those of cpu_times.
  diff_time_prefs(d, "net_times", a.net_times, b.net_times);
  d.num("network_wifi_only", a.network_wifi_only, b.network_wifi_only);
  d.num("ram_max_used_busy_frac", a.ram_max_used_busy_frac, b.ram_max_used_busy_frac);
  d.num("ram_max_used_idle_frac", a.ram_max_used_idle_frac, b.ram_max_used_idle_frac);
  d.num("run_gpu_if_user_active", a.run_gpu_if_user_active, b.run_gpu_if_user_active);
  d.num("run_if_user_active", a.run_if_user_active, b.run_if_user_active);
  d.num("run_on_batteries", a.run_on_batteries, b.run_on_batteries);
  d.num("suspend_cpu_usage", a.suspend_cpu_usage, b.suspend_cpu_usage);
  d.num("suspend_if_no_recent_input", a.suspend_if_no_recent_input, b.suspend_if_no_recent_input);
  d.num("vm_max_used_frac", a.vm_max_used_frac, b.vm_max_used_frac);
  d.num("work_buf_additional_days", a.work_buf_additional_days, b.work_buf_additional_days);
  d.num("work_buf_min_days", a.work_buf_min_days, b.work_buf_min_days);
  d.text("source_project", a.source_project, b.source_project);
  return d.result();
}

}  // namespace kavri_test
