// api/proc_tree.cpp - sums and walks over the process tree of a snapshot.
#include "api/proc_tree.h"

#include <algorithm>
#include <cstring>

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

double process_tree_cpu_time(int pid) noexcept {
  PROC_MAP pm;
  if (procinfo_setup(pm) != 0) return 0;
  PROCINFO total;
  total.pid = pid;
  procinfo_app(total, nullptr, pm, nullptr);
  return total.user_time + total.kernel_time;
}

void get_descendants_in(PROC_MAP& pm, int pid, std::vector<int>& pids) noexcept {
  auto it = pm.find(pid);
  // The visited mark makes a cycle in a damaged table harmless.
  if (it == pm.end() || it->second.counted) return;
  it->second.counted = true;
  for (int child : it->second.children) {
    pids.push_back(child);
    get_descendants_in(pm, child, pids);
  }
}

void get_descendants(int pid, std::vector<int>& pids) noexcept {
  pids.clear();
  PROC_MAP pm;
  if (procinfo_setup(pm) != 0) return;
  get_descendants_in(pm, pid, pids);
}
