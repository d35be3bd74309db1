// proc/procinfo.cpp - the runtime's snapshot of the process table and the
// sums over its trees.
#include "proc/procinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lib/error_numbers.h"

namespace {

inline constexpr const char* BRANDING_FILE = "/Library/Application Support/KAVRI Data/Branding";
inline constexpr long NICE_LOW_PRIORITY = 10;

// Desktop manager names of the branded editions 1 and 2. No branded
// edition is distributed for this system, so the table names none and
// only the "kavri" rule marks platform processes; the entries stay so
// that an edition can add its name here.
const char* const brand_desktop_managers[3] = {nullptr, nullptr, nullptr};

long g_brand_id = 0;
std::once_flag g_brand_once;

void read_brand_id() noexcept {
  FILE* f = std::fopen(BRANDING_FILE, "r");
  if (f == nullptr) return;
  long id = 0;
  if (std::fscanf(f, "BrandId=%ld\n", &id) == 1) g_brand_id = id;
  std::fclose(f);
}

void fill_procinfo(const PROC_STAT& st, int self_pid, PROCINFO& p) noexcept {
  p.pid = st.pid;
  p.ppid = st.ppid;
  p.page_faults = st.page_faults;
  p.user_time = st.user_time;
  p.kernel_time = st.kernel_time;
  p.virtual_size = st.virtual_size;
  p.resident_size = st.resident_size;
  p.low_priority = st.nice >= NICE_LOW_PRIORITY;
  static_assert(sizeof p.command == sizeof st.command);
  std::memcpy(p.command, st.command, sizeof p.command);
  p.is_platform_process = p.pid == self_pid || procinfo_is_platform_command(p.command, g_brand_id);
}

}  // namespace

bool procinfo_is_platform_command(const char* command, long brand_id) noexcept {
  if (strcasestr(command, "kavri") != nullptr) return true;
  if (brand_id == 1 || brand_id == 2) {
    const char* name = brand_desktop_managers[brand_id];
    if (name != nullptr && std::strcmp(command, name) == 0) return true;
  }
  return false;
}

bool procinfo_parse_stat(const char* line, std::size_t len, int self_pid, PROCINFO& p) noexcept {
  PROC_STAT st;
  if (!parse_proc_stat(line, len, st)) return false;
  fill_procinfo(st, self_pid, p);
  return true;
}

int procinfo_setup(PROC_MAP& pm) noexcept {
  std::call_once(g_brand_once, read_brand_id);
  ProcessTable& table = procfs_table();
  std::vector<PROC_STAT> all;
  if (!table.list_all(all)) return ERR_FOPEN;
  const int self = table.self();
  for (const PROC_STAT& st : all) {
    PROCINFO p;
    fill_procinfo(st, self, p);
    pm.emplace(p.pid, std::move(p));  // the first entry of a pid wins
  }
  find_children(pm);
  return 0;
}

void find_children(PROC_MAP& pm) noexcept {
  for (auto& [pid, p] : pm) {
    auto parent = pm.find(p.ppid);
    if (parent != pm.end() && parent->first != pid) parent->second.children.push_back(pid);
  }
}

void add_child_totals(PROCINFO& total, PROC_MAP& pm, const PROCINFO& entry) noexcept {
  for (int child_pid : entry.children) {
    auto it = pm.find(child_pid);
    if (it == pm.end()) continue;
    PROCINFO& child = it->second;
    // A child already counted means a damaged table (a cycle, or a pid
    // reused while the table was read). Only that child is skipped: its
    // siblings are still real descendants and belong in the total.
    if (child.counted) continue;
    total.user_time += child.user_time;
    total.kernel_time += child.kernel_time;
    total.virtual_size = std::max(total.virtual_size, child.virtual_size);
    total.resident_size = std::max(total.resident_size, child.resident_size);
    child.counted = true;
    child.is_platform_process = true;
    add_child_totals(total, pm, child);
  }
}

void procinfo_app(PROCINFO& total, const std::vector<int>* other_pids, PROC_MAP& pm,
                  const char* graphics_exec) noexcept {
  for (auto& [pid, p] : pm) {
    bool wanted = pid == total.pid ||
                  (other_pids != nullptr &&
                   std::find(other_pids->begin(), other_pids->end(), pid) != other_pids->end());
    if (wanted && !p.counted) {
      total.user_time += p.user_time;
      total.kernel_time += p.kernel_time;
      total.virtual_size += p.virtual_size;
      total.resident_size += p.resident_size;
      p.is_platform_process = true;
      p.counted = true;
      add_child_totals(total, pm, p);
    }
    if (graphics_exec != nullptr && std::strcmp(p.command, graphics_exec) == 0)
      p.is_platform_process = true;
  }
}

void procinfo_non_kavri(PROCINFO& total, PROC_MAP& pm) noexcept {
  total = PROCINFO{};
  for (auto& [pid, p] : pm) {
    if (p.is_platform_process || p.low_priority) continue;
    if (std::strstr(p.command, "VBoxSVC") != nullptr) continue;
    if (std::strstr(p.command, "VBoxXPCOMIPCD") != nullptr) continue;
    total.user_time += p.user_time;
    total.kernel_time += p.kernel_time;
    total.virtual_size += p.virtual_size;
    total.resident_size += p.resident_size;
  }
}
