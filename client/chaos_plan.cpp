// client/chaos_plan.cpp - drawing plans from a seed.
//
// The numbers come from splitmix64, whose output is fixed by its
// definition, and are turned into values by arithmetic of our own (not by
// the standard library's distributions, whose results differ between
// implementations), so that a seed gives the same plan everywhere. Values
// are rounded to what the description shows, so that the words and the
// plan agree exactly.
#include "client/chaos_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kind_names[] = {"suspend", "quit", "kill", "lost"};
constexpr CHAOS_KIND all_kinds[] = {CHAOS_KIND::SUSPEND, CHAOS_KIND::QUIT, CHAOS_KIND::KILL,
                                    CHAOS_KIND::LOST};

// The moments: a quarter early, the rest at a share of the work, with or
// without a checkpoint; one share in ten of those is the very end (the
// job's last report, while it packs its outputs and finishes).
constexpr double EARLY_SHARE = 0.25;
constexpr double PROGRESS_SHARE = 0.6;  // of all steps, early ones included
constexpr double AT_END_SHARE = 0.1;
constexpr double EARLY_FIRST = 0.3;  // seconds
constexpr double EARLY_SPAN = 2.7;
constexpr double SHARE_FIRST = 0.02;
constexpr double SHARE_SPAN = 0.93;
constexpr double CHECKPOINT_SPAN = 0.9;
constexpr double DELAY_SPAN = 0.25;  // seconds after a checkpoint
constexpr double SUSPEND_FIRST = 0.5;
constexpr double SUSPEND_SPAN = 2.0;
constexpr unsigned MAX_STEPS = 3;

struct SPLITMIX {
  unsigned long long state;
  unsigned long long next() {
    unsigned long long z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), from the top 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

double round_to(double v, double unit) { return std::round(v / unit) * unit; }

std::string fixed(const char* format, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string share(double at) { return fixed("%.0f%%", at * 100); }

}  // namespace

const char* chaos_kind_name(CHAOS_KIND kind) noexcept { return kind_names[static_cast<int>(kind)]; }

bool parse_chaos_kinds(const std::string& text, std::vector<CHAOS_KIND>& out, std::string& err) {
  std::vector<CHAOS_KIND> kinds;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string name = text.substr(pos, comma - pos);
    pos = comma + 1;
    bool found = false;
    for (CHAOS_KIND k : all_kinds) {
      if (name == chaos_kind_name(k)) {
        if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(k);
        found = true;
      }
    }
    if (!found) {
      err = "unknown interruption '" + name + "' in '" + text + "' (suspend, quit, kill, lost)";
      return false;
    }
  }
  out = kinds;
  return true;
}

CHAOS_PLAN make_chaos_plan(unsigned long long seed, const std::vector<CHAOS_KIND>& kinds) {
  CHAOS_PLAN plan;
  plan.seed = seed;
  if (kinds.empty()) return plan;
  SPLITMIX r{seed};
  const unsigned n = 1 + static_cast<unsigned>(r.next() % MAX_STEPS);
  for (unsigned i = 0; i < n; ++i) {
    CHAOS_STEP s;
    s.kind = kinds[r.next() % kinds.size()];
    const double when = r.uniform();
    const double a = r.uniform();
    const double b = r.uniform();
    if (when < EARLY_SHARE) {
      s.when = CHAOS_WHEN::EARLY;
      s.at = round_to(EARLY_FIRST + a * EARLY_SPAN, 0.1);
    } else if (when < PROGRESS_SHARE) {
      s.when = CHAOS_WHEN::PROGRESS;
      s.at = b < AT_END_SHARE ? 1.0 : round_to(SHARE_FIRST + a * SHARE_SPAN, 0.01);
    } else {
      s.when = CHAOS_WHEN::CHECKPOINT;
      s.at = round_to(a * CHECKPOINT_SPAN, 0.01);
      s.delay = round_to(b * DELAY_SPAN, 0.01);
    }
    const double c = r.uniform();
    if (s.kind == CHAOS_KIND::SUSPEND) s.duration = round_to(SUSPEND_FIRST + c * SUSPEND_SPAN, 0.1);
    if (s.kind == CHAOS_KIND::LOST) s.while_suspended = c < 0.5;
    plan.steps.push_back(s);
  }
  std::stable_sort(plan.steps.begin(), plan.steps.end(),
                   [](const CHAOS_STEP& x, const CHAOS_STEP& y) {
                     const bool xe = x.when == CHAOS_WHEN::EARLY;
                     const bool ye = y.when == CHAOS_WHEN::EARLY;
                     if (xe != ye) return xe;
                     return x.at < y.at;
                   });
  return plan;
}

std::string describe_step(const CHAOS_STEP& step) {
  std::string what = chaos_kind_name(step.kind);
  if (step.kind == CHAOS_KIND::SUSPEND) what += " " + fixed("%.1fs", step.duration);
  if (step.kind == CHAOS_KIND::LOST && step.while_suspended) what += " while suspended";
  switch (step.when) {
    case CHAOS_WHEN::EARLY:
      return what + " at " + fixed("%.1fs", step.at);
    case CHAOS_WHEN::PROGRESS:
      return what + (step.at >= 1 ? " at the end" : " at " + share(step.at));
    case CHAOS_WHEN::CHECKPOINT:
      return what + " " + fixed("%.2fs", step.delay) + " after a checkpoint past " + share(step.at);
  }
  return what;
}
