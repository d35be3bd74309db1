// lib/global_prefs_xml.cpp - the computing preferences: defaults, the mask and
// reading, with the corrections applied to each value as it is read.
#include "lib/global_prefs_xml.h"

#include <cstdio>
#include <cstring>

#include "lib/coproc_text.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/tag_parse.h"
#include "lib/util.h"

// ---------------------------------------------------------------------------
// The mask

void GLOBAL_PREFS_MASK::clear() noexcept { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void GLOBAL_PREFS_MASK::set_all() noexcept {
  // Every member is a bool: the record is an array of flags.
  std::memset(static_cast<void*>(this), 1, sizeof *this);
  suspend_cpu_usage = false;
}

bool GLOBAL_PREFS_MASK::are_prefs_set() const noexcept {
  const bool* flag = reinterpret_cast<const bool*>(this);
  for (std::size_t i = 0; i < sizeof *this; i++) {
    if (flag[i]) return true;
  }
  return false;
}

bool GLOBAL_PREFS_MASK::are_simple_prefs_set() const noexcept {
  return cpu_usage_limit || disk_max_used_gb || end_hour || idle_time_to_run || net_end_hour ||
         net_start_hour || run_if_user_active || run_on_batteries || start_hour;
}

// The flag walk above relies on the mask holding nothing but its flags.
static_assert(sizeof(GLOBAL_PREFS_MASK) == 33 * sizeof(bool));

// ---------------------------------------------------------------------------
// Defaults

GLOBAL_PREFS::GLOBAL_PREFS() noexcept {
  // Zeroed first so that copies compare equal byte for byte, padding too.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  cpu_times.clear();
  net_times.clear();
  init();
}

void GLOBAL_PREFS::defaults() noexcept {
  battery_charge_min_pct = 95;
  confirm_before_connecting = true;
  cpu_scheduling_period_minutes = 60;
  cpu_times.clear();
  cpu_usage_limit = 100;
  daily_xfer_limit_mb = 0;
  daily_xfer_period_days = 0;
  disk_interval = 60;
  disk_max_used_gb = 1000;
  disk_max_used_pct = 90;
  disk_min_free_gb = 0.1;
  dont_verify_images = false;
  hangup_if_dialed = false;
  idle_time_to_run = 3;
  leave_apps_in_memory = false;
  max_bytes_sec_down = 0;
  max_bytes_sec_up = 0;
  max_ncpus = 0;
  max_ncpus_pct = 0;
  net_times.clear();
  network_wifi_only = false;
  ram_max_used_busy_frac = 0.5;
  ram_max_used_idle_frac = 0.9;
  run_gpu_if_user_active = false;
  run_if_user_active = true;
  run_on_batteries = true;
  suspend_cpu_usage = 25;
  suspend_if_no_recent_input = 0;
  vm_max_used_frac = 0.75;
  work_buf_additional_days = 0.5;
  work_buf_min_days = 0.1;
  override_file_present = false;
}

void GLOBAL_PREFS::init() noexcept {
  defaults();
  std::memset(source_project, 0, sizeof source_project);
  std::memset(source_scheduler, 0, sizeof source_scheduler);
  mod_time = 0;
  host_specific = false;
}

void GLOBAL_PREFS::clear_bools() noexcept {
  run_on_batteries = false;
  run_if_user_active = false;
  leave_apps_in_memory = false;
  confirm_before_connecting = false;
  hangup_if_dialed = false;
  dont_verify_images = false;
  // Off too, unlike the other preferences' defaults it is not the reverse
  // of: a file that does not name it must not restrict network use to
  // Wi-Fi. The reader never flags it in the mask, so a subset written from
  // a mask leaves it out, and it must read back as the default (off).
  network_wifi_only = false;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// How a number read from the file is turned into the stored value.
enum PREF_RULE {
  AS_READ,
  NOT_NEGATIVE,     // negative becomes 0
  CLAMP_PERCENT,    // below 0 becomes 0, above 100 becomes 100
  PERIOD_MINUTES,   // below 0.0001 becomes 60
  PERCENT,          // a percentage, stored as a fraction
  RAM_PERCENT,      // the same, 0 counting as 100
  USAGE_LIMIT,      // kept only if above 0 and at most 100
  REFUSE_NEGATIVE,  // kept only if not negative
};

// Applies 'rule' to 'v'; false when the value is refused (nothing stored,
// no mask flag).
bool apply_rule(PREF_RULE rule, double& v) noexcept {
  switch (rule) {
    case AS_READ:
      return true;
    case NOT_NEGATIVE:
      if (v < 0) v = 0;
      return true;
    case CLAMP_PERCENT:
      if (v < 0) v = 0;
      if (v > 100) v = 100;
      return true;
    case PERIOD_MINUTES:
      if (v < 0.0001) v = 60;
      return true;
    case PERCENT:
      v /= 100;
      return true;
    case RAM_PERCENT:
      if (v == 0) v = 100;
      v /= 100;
      return true;
    case USAGE_LIMIT:
      return v > 0 && v <= 100;
    case REFUSE_NEGATIVE:
      return !(v < 0);
  }
  return true;
}

struct DOUBLE_PREF {
  const char* name;
  double* dest;
  bool* flag;
  PREF_RULE rule;
};

struct INT_PREF {
  const char* name;
  int* dest;
  bool* flag;
  PREF_RULE rule;
};

struct BOOL_PREF {
  const char* name;
  bool* dest;
  bool* flag;  // null: read without a mask flag
};

// A tag that opens a venue block: any start tag whose name holds "venue".
bool opens_venue(const char* tag) noexcept { return tag[0] != '/' && std::strstr(tag, "venue"); }

// After the requested venue the reading ends; the rest of the element is
// passed over unread, so that a caller reading an enclosing document (the
// init data) goes on after "/global_preferences" and never takes the
// elements that follow the venue as its own.
int pass_over_rest(XML_PARSER& xp) noexcept {
  while (!xp.get_tag()) {
    if (xp.is_tag && xp.match_tag("/global_preferences")) break;
  }
  return 0;
}

}  // namespace

int GLOBAL_PREFS::parse(XML_PARSER& xp, const char* venue, bool& found_venue,
                        GLOBAL_PREFS_MASK& mask) noexcept {
  init();
  clear_bools();
  return parse_override(xp, venue, found_venue, mask);
}

int GLOBAL_PREFS::parse_override(XML_PARSER& xp, const char* venue, bool& found_venue,
                                 GLOBAL_PREFS_MASK& mask) noexcept {
  found_venue = false;
  mask.clear();
  if (venue == nullptr) venue = "";

  const DOUBLE_PREF doubles[] = {
      {"battery_charge_min_pct", &battery_charge_min_pct, &mask.battery_charge_min_pct, AS_READ},
      {"cpu_scheduling_period_minutes", &cpu_scheduling_period_minutes,
       &mask.cpu_scheduling_period_minutes, PERIOD_MINUTES},
      {"start_hour", &cpu_times.start_hour, &mask.start_hour, AS_READ},
      {"end_hour", &cpu_times.end_hour, &mask.end_hour, AS_READ},
      {"cpu_usage_limit", &cpu_usage_limit, &mask.cpu_usage_limit, USAGE_LIMIT},
      {"daily_xfer_limit_mb", &daily_xfer_limit_mb, &mask.daily_xfer_limit_mb, REFUSE_NEGATIVE},
      {"disk_interval", &disk_interval, &mask.disk_interval, NOT_NEGATIVE},
      {"disk_max_used_gb", &disk_max_used_gb, &mask.disk_max_used_gb, AS_READ},
      {"disk_max_used_pct", &disk_max_used_pct, &mask.disk_max_used_pct, AS_READ},
      {"disk_min_free_gb", &disk_min_free_gb, &mask.disk_min_free_gb, AS_READ},
      {"idle_time_to_run", &idle_time_to_run, &mask.idle_time_to_run, AS_READ},
      {"max_bytes_sec_down", &max_bytes_sec_down, &mask.max_bytes_sec_down, NOT_NEGATIVE},
      {"max_bytes_sec_up", &max_bytes_sec_up, &mask.max_bytes_sec_up, NOT_NEGATIVE},
      {"max_ncpus_pct", &max_ncpus_pct, &mask.max_ncpus_pct, CLAMP_PERCENT},
      {"net_start_hour", &net_times.start_hour, &mask.net_start_hour, AS_READ},
      {"net_end_hour", &net_times.end_hour, &mask.net_end_hour, AS_READ},
      {"ram_max_used_busy_pct", &ram_max_used_busy_frac, &mask.ram_max_used_busy_pct, RAM_PERCENT},
      {"ram_max_used_idle_pct", &ram_max_used_idle_frac, &mask.ram_max_used_idle_pct, RAM_PERCENT},
      {"suspend_cpu_usage", &suspend_cpu_usage, &mask.suspend_cpu_usage, AS_READ},
      {"suspend_if_no_recent_input", &suspend_if_no_recent_input, &mask.suspend_if_no_recent_input,
       AS_READ},
      {"vm_max_used_pct", &vm_max_used_frac, &mask.vm_max_used_pct, PERCENT},
      {"work_buf_additional_days", &work_buf_additional_days, &mask.work_buf_additional_days,
       NOT_NEGATIVE},
      {"work_buf_min_days", &work_buf_min_days, &mask.work_buf_min_days, NOT_NEGATIVE},
  };
  const INT_PREF ints[] = {
      {"daily_xfer_period_days", &daily_xfer_period_days, &mask.daily_xfer_period_days,
       REFUSE_NEGATIVE},
      {"max_cpus", &max_ncpus, &mask.max_ncpus, NOT_NEGATIVE},
  };
  const BOOL_PREF bools[] = {
      {"confirm_before_connecting", &confirm_before_connecting, &mask.confirm_before_connecting},
      {"dont_verify_images", &dont_verify_images, &mask.dont_verify_images},
      {"hangup_if_dialed", &hangup_if_dialed, &mask.hangup_if_dialed},
      {"leave_apps_in_memory", &leave_apps_in_memory, &mask.leave_apps_in_memory},
      {"run_gpu_if_user_active", &run_gpu_if_user_active, &mask.run_gpu_if_user_active},
      {"run_if_user_active", &run_if_user_active, &mask.run_if_user_active},
      {"run_on_batteries", &run_on_batteries, &mask.run_on_batteries},
      {"network_wifi_only", &network_wifi_only, nullptr},
      {"host_specific", &host_specific, nullptr},
  };

  bool in_venue = false;         // inside a venue block
  bool in_wanted_venue = false;  // ... and it is the requested one
  char attr[XML_LOCAL_LEN];
  while (!xp.get_tag(attr, sizeof attr)) {
    if (!xp.is_tag) continue;
    const char* tag = xp.tag_text;
    // An XML declaration ("<?xml ...?>") or a document type holds no
    // preference and has no end tag to skip to.
    if (tag[0] == '?' || tag[0] == '!') continue;
    if (xp.match_tag("global_preferences")) continue;
    if (xp.match_tag("/global_preferences")) return 0;
    if (in_venue) {
      if (xp.match_tag("/venue")) {
        if (in_wanted_venue) return pass_over_rest(xp);
        in_venue = false;
        continue;
      }
      if (!in_wanted_venue) continue;
    } else if (opens_venue(tag)) {
      char name[GLOBAL_PREFS_TEXT_LEN];
      parse_attr(attr, "name", name, sizeof name);
      bool wanted = std::strcmp(name, venue) == 0;
      if (wanted) {
        defaults();
        clear_bools();
        mask.clear();
        found_venue = true;
      }
      // "<venue name="x"/>" is a block with nothing in it. The tag text of
      // "<venue name="a/b">" ends in "/" too (every "/" of a tag goes into
      // it), but that one opens a block.
      if (xp.self_closing()) {
        if (wanted) return pass_over_rest(xp);
        continue;
      }
      in_venue = true;
      in_wanted_venue = wanted;
      continue;
    }

    if (coproc_parse_text(xp, "source_project", source_project, sizeof source_project)) continue;
    if (coproc_parse_text(xp, "source_scheduler", source_scheduler, sizeof source_scheduler)) {
      continue;
    }
    double when;
    if (xp.parse_double("mod_time", when)) {
      double now = dtime();
      mod_time = when > now ? now : when;
      continue;
    }
    if (xp.match_tag("day_prefs")) {
      int rc = parse_day(xp);
      if (rc) return rc;
      continue;
    }
    bool done = false;
    for (const DOUBLE_PREF& p : doubles) {
      double v;
      if (!xp.parse_double(p.name, v)) continue;
      if (apply_rule(p.rule, v)) {
        *p.dest = v;
        *p.flag = true;
      }
      done = true;
      break;
    }
    if (done) continue;
    for (const INT_PREF& p : ints) {
      int v;
      if (!xp.parse_int(p.name, v)) continue;
      double d = v;
      if (apply_rule(p.rule, d)) {
        *p.dest = static_cast<int>(d);
        *p.flag = true;
      }
      done = true;
      break;
    }
    if (done) continue;
    for (const BOOL_PREF& p : bools) {
      if (!xp.parse_bool(p.name, *p.dest)) continue;
      if (p.flag) *p.flag = true;
      done = true;
      break;
    }
    if (done) continue;
    char skipped[XML_TAG_TEXT_LEN];
    std::snprintf(skipped, sizeof skipped, "%s", tag);
    xp.skip_unexpected(skipped, false, "GLOBAL_PREFS::parse");
  }
  return ERR_XML_PARSE;
}

int GLOBAL_PREFS::parse_day(XML_PARSER& xp) noexcept {
  int day = -1;
  double start = 0, end = 0, net_start = 0, net_end = 0;
  bool have_cpu = false, have_net = false;
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/day_prefs")) {
      if (day < 0 || day >= WEEK_DAYS) return ERR_XML_PARSE;
      if (have_cpu) cpu_times.week.set(day, start, end);
      if (have_net) net_times.week.set(day, net_start, net_end);
      return 0;
    }
    if (xp.parse_int("day_of_week", day)) continue;
    if (xp.parse_double("start_hour", start) || xp.parse_double("end_hour", end)) {
      have_cpu = true;
      continue;
    }
    if (xp.parse_double("net_start_hour", net_start) || xp.parse_double("net_end_hour", net_end)) {
      have_net = true;
      continue;
    }
    char skipped[XML_TAG_TEXT_LEN];
    std::snprintf(skipped, sizeof skipped, "%s", xp.tag_text);
    xp.skip_unexpected(skipped, true, "GLOBAL_PREFS::parse_day");
  }
  return ERR_XML_PARSE;
}

int GLOBAL_PREFS::parse_file(const char* path, const char* venue, bool& found_venue) noexcept {
  FILE* f = kavri_fopen(path, "r");
  if (f == nullptr) return ERR_FOPEN;
  MIOFILE mf;
  mf.init_file(f);
  XML_PARSER xp(&mf);
  GLOBAL_PREFS_MASK mask;
  int rc = parse(xp, venue, found_venue, mask);
  std::fclose(f);
  return rc;
}
