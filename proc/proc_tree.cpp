// proc/proc_tree.cpp - sums and walks over the process tree of a snapshot.
#include "proc/proc_tree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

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

void get_descendants_in(PROC_MAP& pm, int pid, std::vector<int>& pids) noexcept {
  // Depth first with a stack of its own (no recursion: the timer thread's
  // stack is small). The visited mark makes a cycle in a damaged table
  // harmless.
  std::vector<int> stack = {pid};
  bool root = true;
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    auto it = pm.find(at);
    if (it == pm.end() || it->second.counted) continue;
    it->second.counted = true;
    if (!root) pids.push_back(at);
    root = false;
    const std::vector<int>& children = it->second.children;
    for (auto c = children.rbegin(); c != children.rend(); ++c) {
      auto child = pm.find(*c);
      if (child != pm.end() && !child->second.counted) stack.push_back(*c);
    }
  }
}

void list_process_tree(int pid, std::vector<PROC_STAT>& out) noexcept {
  PROC_STAT root;
  if (!read_proc_stat(pid, root)) return;
  if (!proc_children_listed()) {
    PROC_MAP pm;
    if (procinfo_setup(pm) != 0) return;
    std::vector<int> pids;
    get_descendants_in(pm, pid, pids);
    out.push_back(root);
    for (int p : pids) {
      PROC_STAT st;
      if (read_proc_stat(p, st)) out.push_back(st);
    }
    return;
  }
  std::unordered_set<int> seen = {pid};
  std::vector<int> stack = {pid};
  std::vector<int> children;
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    PROC_STAT st;
    if (at == pid) {
      st = root;
    } else if (!read_proc_stat(at, st)) {
      continue;  // ended since its parent was read
    }
    out.push_back(st);
    children.clear();
    read_proc_children(at, children, st.threads);
    std::sort(children.begin(), children.end());
    for (auto c = children.rbegin(); c != children.rend(); ++c) {
      if (seen.insert(*c).second) stack.push_back(*c);
    }
  }
}

double process_tree_cpu_time(int pid) noexcept {
  std::vector<PROC_STAT> tree;
  list_process_tree(pid, tree);
  double sum = 0;
  for (const PROC_STAT& p : tree) sum += p.cpu + p.children_cpu;
  return sum;
}

void get_descendants(int pid, std::vector<int>& pids) noexcept {
  pids.clear();
  std::vector<PROC_STAT> tree;
  list_process_tree(pid, tree);
  for (std::size_t i = 1; i < tree.size(); ++i) pids.push_back(tree[i].pid);
}
