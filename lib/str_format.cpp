// lib/str_format.cpp - status strings, text substitution, and time and
// size formatting.
//
// Every text is formed with a bounded print into a buffer of known size.
// Doubles are clamped before they are converted to integers, so huge,
// negative or non-finite values give odd text, never undefined behaviour.
#include "lib/str_format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lib/error_numbers.h"
#include "lib/str_util.h"

namespace {

// The integer part of 'x' limited to [lo, hi]; NaN gives 0.
long long clamp_to_ll(double x, long long lo, long long hi) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(x)) return 0;
  if (x <= static_cast<double>(lo)) return lo;
  // The comparison must include equality. LLONG_MAX has no exact double and becomes 2^63, which is
  // one too large for the cast.
  if (x >= static_cast<double>(hi)) return hi;
  // The cast drops the fraction towards zero, so 3.7 gives 3 and -3.7 gives -3.
  return static_cast<long long>(x);
}

int clamp_to_int(double x) { return static_cast<int>(clamp_to_ll(x, INT_MIN, INT_MAX)); }

// Local time of 't' truncated to a whole second; false when it cannot be
// computed (including values far outside what time_t holds).
bool local_tm(double t, std::tm& tm_out) {
  // The bound is tested before the conversion, because casting a double that time_t cannot hold is
  // undefined.
  if (!std::isfinite(t) || std::fabs(t) > 1e15) return false;
  const std::time_t tt = static_cast<std::time_t>(t);
  return localtime_r(&tt, &tm_out) != nullptr;
}

}  // namespace

// Like the two functions after it, this returns string literals: the caller must not free or
// change them, and an unlisted number gets a fallback text, never null.
const char* network_status_string(int status) noexcept {
  switch (status) {
    case 0:
      return "online";
    case 1:
      return "need connection";
    case 2:
      return "don't need connection";
    case 3:
      return "reference site lookup pending";
    default:
      return "unknown";
  }
}

const char* rpc_reason_string(int reason) noexcept {
  switch (reason) {
    case 1:
      return "Requested by user";
    case 2:
      return "To report completed tasks";
    case 3:
      return "To fetch work";
    case 4:
      return "To send trickle-up message";
    case 5:
      return "Requested by account manager";
    case 6:
      return "Project initialization";
    case 7:
      return "Requested by project";
    default:
      return "Unknown reason";
  }
}

const char* run_mode_string(int mode) noexcept {
  switch (mode) {
    case 1:
      return "always";
    case 2:
      return "according to prefs";
    case 3:
      return "never";
    default:
      return "unknown";
  }
}

// Works in place and only shortens: _("Hello") becomes Hello. The two kinds of marker are removed
// in separate passes and are not paired, so a closing one goes even when no opening one came
// before it.
char* strip_translation(char* text) noexcept {
  if (text == nullptr) return text;
  // Searching again from the point of removal catches markers that the
  // removal itself brings together.
  for (char* p = text; (p = std::strstr(p, "_(\"")) != nullptr;) strcpy_overlap(p, p + 3);
  for (char* p = text; (p = std::strstr(p, "\")")) != nullptr;) strcpy_overlap(p, p + 2);
  return text;
}

// Scans 'haystack' once from left to right. Inserted text is not searched again, so a target that
// contains the needle cannot cause endless growth. On overflow 'out' holds the terminated part
// done so far.
int string_substitute(const char* haystack, char* out, int out_len, const char* needle,
                      const char* target) noexcept {
  // Without room for even the terminator nothing is written, so 'out' must not be read after this
  // return.
  if (out == nullptr || out_len < 1) return ERR_BUFFER_OVERFLOW;
  if (haystack == nullptr) haystack = "";
  if (needle == nullptr) needle = "";
  if (target == nullptr) target = "";
  const size_t needle_len = std::strlen(needle);
  const size_t target_len = std::strlen(target);
  // One byte is kept back for the terminator. With out_len 10 the limit is 9, and a target of 3
  // characters stops the work at the first step that finds n at 6 or more, also when that step
  // would copy a single character.
  const size_t limit = static_cast<size_t>(out_len) - 1;
  size_t n = 0;
  const char* p = haystack;
  while (*p != '\0') {
    // The room for a whole target is demanded before every step, so a
    // replacement can never be cut in the middle.
    if (n + target_len >= limit) {
      out[n] = '\0';
      return ERR_BUFFER_OVERFLOW;
    }
    // An empty needle would match everywhere without moving 'p', and the loop would never end; it
    // is therefore treated as never found.
    if (needle_len > 0 && std::strncmp(p, needle, needle_len) == 0) {
      std::memcpy(out + n, target, target_len);
      n += target_len;
      p += needle_len;
    } else {
      out[n++] = *p++;
    }
  }
  out[n] = '\0';
  return 0;
}

// Picks the shortest form that holds the time. For example 93784 s is 86400 + 2*3600 + 3*60 + 4
// and gives "1 days 02:03:04".
std::string timediff_format(double secs) noexcept {
  const long long s = clamp_to_ll(secs, -1000000000000000LL, 1000000000000000LL);
  char buf[128];
  if (s / 60 == 0) {
    std::snprintf(buf, sizeof buf, "00:00:%02lld", s);
  } else if (s / 3600 == 0) {
    std::snprintf(buf, sizeof buf, "00:%02lld:%02lld", s / 60, s % 60);
  } else if (s / 86400 == 0) {
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%lld days %02lld:%02lld:%02lld", s / 86400, (s % 86400) / 3600,
                  (s % 3600) / 60, s % 60);
  }
  return buf;
}

// 'buf' must have room for STR_FORMAT_TIME_LEN bytes. For example 3725.5 gives "1h02m05s50".
void secs_to_hmsf(double secs, char* buf) noexcept {
  if (buf == nullptr) return;
  // Written as a negated comparison so that NaN, for which every comparison is false, also becomes
  // 0.
  if (!(secs > 0) || !std::isfinite(secs)) secs = 0;
  const unsigned long long s = static_cast<unsigned long long>(clamp_to_ll(secs, 0, LLONG_MAX));
  // The largest second count divided by 3600 still exceeds an unsigned int, so the hours are
  // limited before they are narrowed.
  const unsigned hours = static_cast<unsigned>(s / 3600 > UINT_MAX ? UINT_MAX : s / 3600);
  const unsigned minutes = static_cast<unsigned>((s % 3600) / 60);
  const unsigned seconds = static_cast<unsigned>(s % 60);
  // The fraction is cut, not rounded, so 0.999 s shows as 99.
  const unsigned hundredths = static_cast<unsigned>((secs - std::floor(secs)) * 100);
  std::snprintf(buf, STR_FORMAT_TIME_LEN, "%uh%02um%02us%02u", hours, minutes, seconds, hundredths);
}

// Gives 14 digits of local time, year first, or an empty string when the time cannot be computed.
// 'buf' must have room for STR_FORMAT_TIME_LEN bytes.
void mysql_timestamp(double t, char* buf) noexcept {
  if (buf == nullptr) return;
  std::tm tm{};
  if (!local_tm(t, tm)) {
    buf[0] = '\0';
    return;
  }
  std::snprintf(buf, STR_FORMAT_TIME_LEN, "%4d%02d%02d%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {
// The functions below return pointers into these buffers, so a text lasts only until the next call
// of the same function. Having one buffer each lets a caller use both results together. Threads
// share them without a lock.
char g_time_text[100];
char g_precision_time_text[100];
}  // namespace

const char* time_to_string(double t) noexcept {
  std::tm tm{};
  g_time_text[0] = '\0';
  // When strftime returns 0 the buffer's contents are unspecified, so it is emptied again.
  if (local_tm(t, tm) &&
      std::strftime(g_time_text, sizeof g_time_text, "%d-%b-%Y %H:%M:%S", &tm) == 0)
    g_time_text[0] = '\0';
  return g_time_text;
}

const char* precision_time_to_string(double t) noexcept {
  char* const buf = g_precision_time_text;
  buf[0] = '\0';
  if (!std::isfinite(t)) return buf;
  // Rounding down, not towards zero, keeps the fraction from being negative before 1970: -0.25
  // splits into -1 and 0.75, which gives 7500.
  double whole = std::floor(t);
  int f = static_cast<int>((t - whole) * 10000);
  // Rounding of the product can give a full 10000; that is the next second.
  if (f >= 10000) {
    whole += 1;
    f = 0;
  }
  std::tm tm{};
  if (!local_tm(whole, tm)) return buf;
  const size_t n = std::strftime(buf, sizeof g_precision_time_text, "%Y-%m-%d %H:%M:%S", &tm);
  if (n == 0) {
    buf[0] = '\0';
    return buf;
  }
  // The zero padding keeps the digits in their places: a fraction of 0.0625 gives 625 and must
  // print as ".0625".
  std::snprintf(buf + n, sizeof g_precision_time_text - n, ".%04d", f);
  return buf;
}

void nbytes_to_string(double nbytes, double total, char* buf, int len) noexcept {
  if (buf == nullptr || len < 1) return;
  const double kb = 1024.0;
  const double mb = kb * 1024;
  const double gb = mb * 1024;
  const double tb = gb * 1024;
  // The total, when there is one, sets the unit for both numbers so that they can be compared: 512
  // KB of 2 MB prints as "0.50/2.00 MB".
  const double chooser = total == 0 ? nbytes : total;
  double unit = 1;
  const char* name = "bytes";
  if (chooser >= tb) {
    unit = tb;
    name = "TB";
  } else if (chooser >= gb) {
    unit = gb;
    name = "GB";
  } else if (chooser >= mb) {
    unit = mb;
    name = "MB";
  } else if (chooser >= kb) {
    unit = kb;
    name = "KB";
  }
  const size_t cap = static_cast<size_t>(len);
  // Plain bytes are printed without decimals; every larger unit gets two.
  const bool whole = unit == 1;
  if (total == 0) {
    std::snprintf(buf, cap, whole ? "%0.0f %s" : "%0.2f %s", nbytes / unit, name);
  } else {
    std::snprintf(buf, cap, whole ? "%0.0f/%0.0f %s" : "%0.2f/%0.2f %s", nbytes / unit,
                  total / unit, name);
  }
}

// 'smallest_unit' runs from 0 for seconds to 4 for years. That unit is printed with decimals even
// when it is zero, larger ones as whole numbers and only from 1 up, smaller ones not at all. So
// 2.5 days with unit 2 gives "2 days 12.00 hr ", trailing space included.
int ndays_to_string(double days, int smallest_unit, char* buf) noexcept {
  // The negated test turns away NaN as well as negative values.
  if (buf == nullptr || !(days >= 0)) return ERR_NULL;
  struct Part {
    int number;
    double value;
    const char* decimal_fmt;
    const char* whole_fmt;
  };
  // Ordered from the largest unit down, which is the order of printing. The remainder takes out
  // what the larger unit already shows: 2.5 days are 60 hours, and 60 mod 24 leaves 12.
  const Part parts[] = {
      {4, days / 365.25, "%.3f yr ", "%d yr "},
      {3, std::fmod(days, 365.25), "%.2f day%s ", "%d day%s "},
      {2, std::fmod(days * 24, 24), "%.2f hr ", "%d hr "},
      {1, std::fmod(days * 1440, 60), "%.2f min ", "%d min "},
      {0, std::fmod(days * 86400, 60), "%.2f sec ", "%d sec "},
  };
  size_t n = 0;
  const size_t cap = STR_FORMAT_NDAYS_LEN;
  buf[0] = '\0';
  for (const Part& p : parts) {
    if (n >= cap - 1) break;
    // Only the day part takes the plural "s"; the other formats ignore
    // the extra argument.
    const char* plural = p.value > 1 ? "s" : "";
    int w = 0;
    if (smallest_unit == p.number) {
      w = p.number == 3 ? std::snprintf(buf + n, cap - n, p.decimal_fmt, p.value, plural)
                        : std::snprintf(buf + n, cap - n, p.decimal_fmt, p.value);
    } else if (p.value >= 1 && smallest_unit < p.number) {
      // The year count of a huge input can exceed an int, so it is clamped before printing.
      const int v = clamp_to_int(p.value);
      w = p.number == 3 ? std::snprintf(buf + n, cap - n, p.whole_fmt, v, plural)
                        : std::snprintf(buf + n, cap - n, p.whole_fmt, v);
    }
    if (w < 0) break;
    n += static_cast<size_t>(w);
    // snprintf returns the length it wanted, not what it wrote. After a cut, 'n' is pulled back
    // onto the terminator, and the test at the top of the loop then stops.
    if (n >= cap) n = cap - 1;
  }
  return 0;
}
