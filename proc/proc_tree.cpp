// proc/proc_tree.cpp - walks over the process tree.
//
// One walk over a set shares its record of the processes met, so that a
// process reached from two entries is listed once. Without the kernel's
// children lists the walk takes one listing of the whole table, the first
// time it needs a process's children, and reads every record from it.
#include "proc/proc_tree.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace {

class TREE_WALK {
 public:
  explicit TREE_WALK(ProcessTable& table) : table_(table), listed_(table.lists_children()) {}

  // Appends the walk from 'entry' (without the entry when !with_root) to
  // 'out', passing over what was met before and the 'spared' pids.
  void walk(const PROC_ID& entry, bool with_root, const std::vector<int>& spared,
            std::vector<PROC_STAT>& out) {
    PROC_STAT root;
    if (!read(entry.pid, root)) return;
    if (entry.start_time != 0 && root.start_time != entry.start_time) return;
    if (!seen_.insert(entry.pid).second) return;  // walked from an earlier entry
    std::vector<PROC_STAT> stack = {root};
    std::vector<int> kids;
    bool first = true;
    while (!stack.empty()) {
      const PROC_STAT at = stack.back();
      stack.pop_back();
      const bool is_spared = std::find(spared.begin(), spared.end(), at.pid) != spared.end();
      if ((with_root || !first) && !is_spared) out.push_back(at);
      first = false;
      kids.clear();
      children(at, kids);
      std::sort(kids.begin(), kids.end());
      for (auto c = kids.rbegin(); c != kids.rend(); ++c) {
        if (!seen_.insert(*c).second) continue;
        PROC_STAT child;
        if (read(*c, child)) stack.push_back(child);  // else ended since its parent was read
      }
    }
  }

 private:
  bool read(int pid, PROC_STAT& out) {
    if (listed_) return table_.read(pid, out);
    load_all();
    auto it = all_.find(pid);
    if (it == all_.end()) return false;
    out = it->second;
    return true;
  }

  void children(const PROC_STAT& p, std::vector<int>& out) {
    if (listed_) {
      table_.children(p, out);
      return;
    }
    load_all();
    auto it = kids_.find(p.pid);
    if (it != kids_.end()) out = it->second;
  }

  // The whole table, once: every process's record and its children.
  void load_all() {
    if (loaded_) return;
    loaded_ = true;
    std::vector<PROC_STAT> procs;
    table_.list_all(procs);
    for (const PROC_STAT& p : procs) all_.emplace(p.pid, p);  // the first entry of a pid wins
    for (const auto& [pid, p] : all_) {
      if (p.ppid != pid && all_.count(p.ppid) != 0) kids_[p.ppid].push_back(pid);
    }
  }

  ProcessTable& table_;
  const bool listed_;
  bool loaded_ = false;
  std::map<int, PROC_STAT> all_;
  std::map<int, std::vector<int>> kids_;
  std::unordered_set<int> seen_;
};

}  // namespace

void PROC_SET::add(const PROC_SET& other) {
  trees.insert(trees.end(), other.trees.begin(), other.trees.end());
  below.insert(below.end(), other.below.begin(), other.below.end());
  spared.insert(spared.end(), other.spared.begin(), other.spared.end());
  groups.insert(groups.end(), other.groups.begin(), other.groups.end());
}

void list_proc_set(ProcessTable& table, const PROC_SET& set, std::vector<PROC_STAT>& out) noexcept {
  TREE_WALK w(table);
  for (const PROC_ID& e : set.trees) w.walk(e, true, set.spared, out);
  for (const PROC_ID& e : set.below) w.walk(e, false, set.spared, out);
}

void list_process_tree(ProcessTable& table, int pid, std::vector<PROC_STAT>& out) noexcept {
  TREE_WALK w(table);
  w.walk(PROC_ID{pid, 0}, true, {}, out);
}

void list_children(ProcessTable& table, int pid, std::vector<PROC_STAT>& out) noexcept {
  PROC_STAT self;
  if (!table.read(pid, self)) return;
  std::vector<int> pids;
  if (table.lists_children()) {
    table.children(self, pids);
    std::sort(pids.begin(), pids.end());
    for (int c : pids) {
      PROC_STAT st;
      if (table.read(c, st)) out.push_back(st);
    }
    return;
  }
  std::vector<PROC_STAT> all;
  table.list_all(all);
  std::sort(all.begin(), all.end(),
            [](const PROC_STAT& a, const PROC_STAT& b) { return a.pid < b.pid; });
  for (const PROC_STAT& st : all) {
    if (st.ppid == pid && st.pid != pid) out.push_back(st);
  }
}
