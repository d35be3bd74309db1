// lib/host_probe_linux.cpp - the host description read from Linux.
//
// A macOS client takes most of these facts from sysctl names (hw.ncpu,
// machdep.cpu.vendor, machdep.cpu.brand_string, machdep.cpu.features,
// hw.memsize, vm.swapusage, hw.model) and the system version file; Linux
// has none of them, so each fact comes from here instead:
//   p_ncpus            sysconf(_SC_NPROCESSORS_ONLN), the processors online
//                      (the "processor" entries of /proc/cpuinfo when it fails)
//   p_vendor, p_model, p_features, m_cache
//                      the first processor's entry of /proc/cpuinfo: vendor_id,
//                      model name and flags on x86, CPU implementer, Processor
//                      or cpu model and Features on ARM and others
//   m_nbytes, m_swap   MemTotal and SwapTotal of /proc/meminfo
//   d_total, d_free    statvfs of the given directory (free = what an
//                      unprivileged user may still fill)
//   os_name            uname's system name ("Linux")
//   os_version         PRETTY_NAME of /etc/os-release (or /usr/lib/os-release),
//                      a blank and uname's kernel release; the release alone
//                      without an os-release file
//   timezone           tm_gmtoff of the local time now: seconds east of UTC
//   domain_name        uname's node name
//   product_name       /sys/class/dmi/id/product_name, where readable
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/filesys.h"
#include "lib/host_probe.h"
#include "lib/str_util.h"

namespace {

// Files of /proc and /sys report a size of 0, so they are read to their end
// rather than by their size. At most 'max_len' bytes are kept.
std::string read_system_text(const char* path, std::size_t max_len) noexcept {
  std::string text;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return text;
  char buf[4096];
  std::size_t n;
  while (text.size() < max_len && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n < max_len - text.size() ? n : max_len - text.size());
  }
  std::fclose(f);
  return text;
}

// Text files of a few kilobytes per processor; machines with thousands of
// processors still fit.
constexpr std::size_t SYSTEM_TEXT_MAX = 16u << 20;

// Calls 'take(key, value)' for each "key : value" line of 'text',
// both stripped of surrounding whitespace.
template <class F>
void for_each_key_line(const char* text, F take) noexcept {
  const char* p = text;
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    std::size_t n = eol ? static_cast<std::size_t>(eol - p) : std::strlen(p);
    std::string line(p, n);
    p += eol ? n + 1 : n;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    strip_whitespace(key);
    strip_whitespace(value);
    take(key, value);
  }
}

// Copies the blank-separated names of 'list' in lower case into 'out' of
// 'len' bytes, as many whole names as fit: a name cut short would claim a
// feature the processor may not have.
void copy_feature_names(const std::string& list, char* out, std::size_t len) noexcept {
  std::string kept;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_ascii_space(static_cast<unsigned char>(list[i]))) i++;
    std::size_t start = i;
    while (i < list.size() && !is_ascii_space(static_cast<unsigned char>(list[i]))) i++;
    if (i == start) break;
    std::string name = list.substr(start, i - start);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::size_t need = kept.size() + (kept.empty() ? 0 : 1) + name.size();
    if (need > len - 1) break;
    if (!kept.empty()) kept += ' ';
    kept += name;
  }
  bounded_copy(out, len, kept);
}

}  // namespace

int host_facts_from_cpuinfo(const char* text, HOST_INFO& host) noexcept {
  // Keys by preference: a value is taken only from a key better than the
  // one already used, so each fact comes from the first processor's entry.
  const char* const vendor_keys[] = {"vendor_id", "CPU implementer"};
  const char* const model_keys[] = {"model name", "Processor", "cpu model", "cpu"};
  const char* const feature_keys[] = {"flags", "Features"};
  int vendor_rank = 2, model_rank = 4, feature_rank = 2;
  bool have_cache = false;
  int processors = 0;
  auto better = [](const std::string& key, const char* const* keys, int n, int& rank) {
    for (int i = 0; i < n && i < rank; i++) {
      if (key == keys[i]) {
        rank = i;
        return true;
      }
    }
    return false;
  };
  for_each_key_line(text, [&](const std::string& key, const std::string& value) {
    if (key == "processor") {
      processors++;
    } else if (value.empty()) {
      // nothing to take
    } else if (better(key, vendor_keys, 2, vendor_rank)) {
      bounded_copy(host.p_vendor, value);
    } else if (better(key, model_keys, 4, model_rank)) {
      bounded_copy(host.p_model, value);
    } else if (better(key, feature_keys, 2, feature_rank)) {
      copy_feature_names(value, host.p_features, sizeof host.p_features);
    } else if (!have_cache && key == "cache size") {
      // "512 KB"
      double kb = std::strtod(value.c_str(), nullptr);
      if (kb > 0) host.m_cache = kb * 1024;
      have_cache = true;
    }
  });
  return processors;
}

void host_facts_from_meminfo(const char* text, HOST_INFO& host) noexcept {
  for_each_key_line(text, [&](const std::string& key, const std::string& value) {
    // "MemTotal:       16333004 kB"
    if (key == "MemTotal") host.m_nbytes = std::strtod(value.c_str(), nullptr) * 1024;
    if (key == "SwapTotal") host.m_swap = std::strtod(value.c_str(), nullptr) * 1024;
  });
}

void os_release_pretty_name(const char* text, char* out, std::size_t len) noexcept {
  if (len == 0) return;
  out[0] = '\0';
  const char* p = text;
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    std::size_t n = eol ? static_cast<std::size_t>(eol - p) : std::strlen(p);
    std::string line(p, n);
    p += eol ? n + 1 : n;
    if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string value = line.substr(12);
    strip_whitespace(value);
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    bounded_copy(out, len, value);
    return;
  }
}

int probe_host_info(HOST_INFO& host, const char* disk_dir) noexcept {
  host.clear_host_info();

  std::string cpuinfo = read_system_text("/proc/cpuinfo", SYSTEM_TEXT_MAX);
  int listed = host_facts_from_cpuinfo(cpuinfo.c_str(), host);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  host.p_ncpus = online > 0 ? static_cast<int>(online) : listed;

  std::string meminfo = read_system_text("/proc/meminfo", SYSTEM_TEXT_MAX);
  host_facts_from_meminfo(meminfo.c_str(), host);

  struct utsname u;
  if (uname(&u) == 0) {
    bounded_copy(host.os_name, u.sysname);
    bounded_copy(host.domain_name, u.nodename);
    std::string release = read_system_text("/etc/os-release", SYSTEM_TEXT_MAX);
    if (release.empty()) release = read_system_text("/usr/lib/os-release", SYSTEM_TEXT_MAX);
    char pretty[HOST_TEXT_LEN];
    os_release_pretty_name(release.c_str(), pretty, sizeof pretty);
    std::string version = pretty[0] ? std::string(pretty) + " " + u.release : u.release;
    bounded_copy(host.os_version, version);
  }

  std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) != nullptr) host.timezone = static_cast<int>(local.tm_gmtoff);

  std::string product = read_system_text("/sys/class/dmi/id/product_name", HOST_TEXT_LEN);
  strip_whitespace(product);
  bounded_copy(host.product_name, product);

  return get_filesystem_info(host.d_total, host.d_free, disk_dir);
}
