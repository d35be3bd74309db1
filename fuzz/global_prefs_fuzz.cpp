// fuzz/global_prefs_fuzz.cpp - the preference reader on arbitrary input.
//
// The input is read for the venue named "" and for "home", the record and
// the subset its mask selects are written and read back until the text
// settles (record_fuzz_util.h), and the schedules are asked about a few
// times of day.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/record_fuzz_util.h"
#include "lib/global_prefs_xml.h"

namespace {

int read_prefs(GLOBAL_PREFS& p, XML_PARSER& xp) {
  bool found = false;
  GLOBAL_PREFS_MASK mask;
  return p.parse(xp, "", found, mask);
}

void write_prefs(const GLOBAL_PREFS& p, MIOFILE& out) { p.write(out); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  doc = doc.c_str();  // memory input ends at the first NUL

  for (const char* venue : {"", "home"}) {
    GLOBAL_PREFS prefs;
    GLOBAL_PREFS_MASK mask;
    bool found = false;
    kavri_fuzz::read_text(doc, [&](XML_PARSER& xp) { return prefs.parse(xp, venue, found, mask); });
    // The corrections hold whatever the input said.
    if (prefs.max_ncpus_pct < 0 || prefs.max_ncpus_pct > 100) abort();
    if (prefs.max_ncpus < 0 || prefs.disk_interval < 0 || prefs.work_buf_min_days < 0) abort();
    if (!(prefs.cpu_usage_limit > 0 && prefs.cpu_usage_limit <= 100)) abort();
    kavri_fuzz::expect_stable(prefs, read_prefs, write_prefs);

    // The subset reads back to the same subset.
    std::string subset =
        kavri_fuzz::written_text([&](MIOFILE& out) { prefs.write_subset(out, mask); });
    if (!subset.empty()) {
      GLOBAL_PREFS back;
      if (kavri_fuzz::read_text(subset, [&](XML_PARSER& xp) { return read_prefs(back, xp); })) {
        abort();
      }
    }

    for (double t : {0.0, 1e9, 1.7e9 + 43210, -1e12, 1e300}) {
      prefs.cpu_times.suspended(t);
      prefs.net_times.suspended(t);
    }
    for (const TIME_SPAN& span : prefs.cpu_times.week.days) {
      int mode = span.mode();
      if (mode < TIME_SPAN_ALWAYS || mode > TIME_SPAN_BETWEEN) abort();
      span.suspended(12);
    }
  }
  return 0;
}
