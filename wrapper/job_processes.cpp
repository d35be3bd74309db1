// wrapper/job_processes.cpp - every process the job runs, found, accounted
// for, recorded in the slot and ended.
//
// The record is a text file of lines "<kind> <number> <start time>":
//   boot <boot id>
//   wrapper <pid> <start>   the wrapper that wrote it
//   group <pgid> <start>    a task's or daemon's process group, with the
//                           start time of the process it is named after
//   process <pid> <start>   a process of the job
// It is written to a temporary file and renamed over the old one, so a
// wrapper killed at any moment leaves either the old record or the new one.
// It is not flushed to disk: after a power loss nothing it names can run.
#include "wrapper/job_processes.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/proc_tree.h"
#include "api/process_control.h"
#include "lib/eintr.h"
#include "lib/file_open.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "wrapper/job_file.h"

namespace {

// A record larger than this is not one the wrapper wrote.
constexpr std::size_t PROCESS_RECORD_MAX_LEN = 16u << 20;

// What the record held when it was last written.
std::string g_last_record;
// Set once the record of an earlier run has been dealt with: only a
// wrapper that has done so writes one (a task started by a test program
// leaves none in its directory).
bool g_recording = false;
// The tasks' and daemons' own processes that have not been waited for:
// their statuses are read by their own waits, never by the reaper.
std::vector<int> g_own_pids;

double rusage_seconds(const struct rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool contains(const std::vector<PROC_ID>& ids, const PROC_ID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Every task and daemon of the job.
template <typename F>
void for_each_task(F f) {
  for (TASK& t : wrapper_job().daemons) f(t);
  for (TASK& t : wrapper_job().tasks) f(t);
}

// True while 't's process has not been reaped and is the one started:
// the group named after it is then the task's own (its number cannot be
// given to another process before the reap).
bool owns_group(const TASK& t) {
  return t.pid > 1 && t.start_time != 0 && !t.reaped && proc_same_process(t.pid, t.start_time);
}

bool is_own_process(int pid) {
  return std::find(g_own_pids.begin(), g_own_pids.end(), pid) != g_own_pids.end();
}

// The task or daemon an adopted process belongs to: the daemon in whose
// tree it was last seen, else the task that runs now (none between tasks).
TASK* owner_of(const PROC_ID& id) {
  for (TASK& d : wrapper_job().daemons) {
    if (contains(d.members, id)) return &d;
  }
  for (TASK& t : wrapper_job().tasks) {
    if (contains(t.members, id)) return &t;
  }
  for (TASK& t : wrapper_job().tasks) {
    if (t.pid != 0 && !t.ended) return &t;
  }
  return nullptr;
}

// The wrapper's children, zombies included.
void wrapper_children(std::vector<PROC_STAT>& out) {
  const int self = static_cast<int>(getpid());
  std::vector<int> pids;
  if (read_proc_children(self, pids)) {
    for (int pid : pids) {
      PROC_STAT st;
      if (read_proc_stat(pid, st)) out.push_back(st);
    }
    return;
  }
  std::vector<PROC_STAT> all;
  list_all_processes(all);
  for (const PROC_STAT& st : all) {
    if (st.ppid == self) out.push_back(st);
  }
}

void append_tree(int pid, std::vector<PROC_STAT>& out) {
  std::vector<PROC_STAT> tree;
  list_process_tree(pid, tree);
  out.insert(out.end(), tree.begin(), tree.end());
}

void write_record(const std::string& text) {
  if (!g_recording || text == g_last_record) return;
  // Made new, so that nothing planted under the name is written through.
  FILE* f = fopen_new_file(PROCESS_RECORD_TEMP);
  if (f == nullptr) return;
  const bool ok = std::fputs(text.c_str(), f) >= 0;
  if (std::fclose(f) != 0 || !ok || std::rename(PROCESS_RECORD_TEMP, PROCESS_RECORD_NAME) != 0) {
    std::remove(PROCESS_RECORD_TEMP);
    return;
  }
  g_last_record = text;
}

std::string id_line(const char* kind, const PROC_ID& id) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %d %llu\n", kind, id.pid, id.start_time);
  return line;
}

// The record's text for the wrapper's descendants now.
std::string record_text() {
  std::string text = "boot " + proc_boot_id() + "\n";
  PROC_ID self;
  if (proc_id_of(static_cast<int>(getpid()), self)) text += id_line("wrapper", self);
  for_each_task([&](const TASK& t) {
    if (t.pid > 1 && t.start_time != 0 && !t.ended) {
      text += id_line("group", PROC_ID{t.pid, t.start_time});
    }
  });
  std::vector<PROC_STAT> tree;
  list_process_tree(static_cast<int>(getpid()), tree);
  for (std::size_t i = 1; i < tree.size(); ++i) {
    if (tree[i].state == 'Z' || tree[i].state == 'X') continue;
    text += id_line("process", PROC_ID{tree[i].pid, tree[i].start_time});
  }
  return text;
}

struct RECORD {
  std::string boot;
  PROC_ID wrapper;
  std::vector<PROC_ID> groups;
  std::vector<PROC_ID> processes;
};

bool read_record(RECORD& r) {
  // Only a regular file of a sane size is read: a FIFO planted there must
  // not hold the start.
  FILE* f = nullptr;
  if (kavri_fopen_regular(PROCESS_RECORD_NAME, PROCESS_RECORD_MAX_LEN, f) != 0) return false;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char kind[16];
    char word[128];
    int pid = 0;
    unsigned long long start = 0;
    if (std::sscanf(line, "boot %127s", word) == 1) {
      r.boot = word;
    } else if (std::sscanf(line, "%15s %d %llu", kind, &pid, &start) == 3 && pid > 0) {
      const PROC_ID id{pid, start};
      if (std::strcmp(kind, "wrapper") == 0) r.wrapper = id;
      if (std::strcmp(kind, "group") == 0) r.groups.push_back(id);
      if (std::strcmp(kind, "process") == 0) r.processes.push_back(id);
    }
  }
  std::fclose(f);
  return true;
}

// True when the group 'g' of the record is still the one it named: the
// process it is named after still runs, or no process holds its number
// (a group's number is not given to a new process while the group has
// members, so the group is then the old one).
bool group_is_ours(const PROC_ID& g) {
  PROC_STAT st;
  if (!read_proc_stat(g.pid, st)) return true;
  return st.start_time == g.start_time;
}

}  // namespace

void become_job_reaper() noexcept {
  if (become_child_subreaper() != 0) {
    log_line("wrapper: can't become a child subreaper; processes a task leaves may escape\n");
  }
}

void note_task_started(TASK& t) noexcept {
  PROC_STAT st;
  // The child exists (it may be between fork and exec, which keeps its
  // start time) until the wrapper reaps it.
  t.start_time = read_proc_stat(t.pid, st) ? st.start_time : 0;
  t.reaped = false;
  t.ended = false;
  t.ended_cpu = 0;
  t.members.clear();
  g_own_pids.push_back(t.pid);
  write_record(record_text());
}

void note_task_reaped(TASK& t) noexcept {
  t.reaped = true;
  g_own_pids.erase(std::remove(g_own_pids.begin(), g_own_pids.end(), t.pid), g_own_pids.end());
}

void reap_adopted_children() noexcept {
  std::vector<PROC_STAT> children;
  wrapper_children(children);
  for (const PROC_STAT& c : children) {
    // A task's or daemon's own process is left to its own wait, which
    // also keeps its group's number from being reused meanwhile.
    if (c.state != 'Z' || is_own_process(c.pid)) continue;
    int status = 0;
    struct rusage ru {};
    if (retry_on_eintr([&] { return ::wait4(c.pid, &status, WNOHANG, &ru); }) != c.pid) continue;
    if (TASK* owner = owner_of(PROC_ID{c.pid, c.start_time})) {
      owner->ended_cpu += rusage_seconds(ru);
    }
  }
}

void list_task_processes(TASK& t, std::vector<PROC_STAT>& out) noexcept {
  const std::size_t first = out.size();
  if (owns_group(t)) append_tree(t.pid, out);
  std::vector<PROC_STAT> children;
  wrapper_children(children);
  for (const PROC_STAT& c : children) {
    if (is_own_process(c.pid)) continue;
    if (owner_of(PROC_ID{c.pid, c.start_time}) == &t) append_tree(c.pid, out);
  }
  t.members.clear();
  for (std::size_t i = first; i < out.size(); ++i) {
    t.members.push_back(PROC_ID{out[i].pid, out[i].start_time});
  }
}

void end_task_processes(const std::vector<TASK*>& ts, double grace_seconds) noexcept {
  TREE_TO_END tree;
  tree.list = [&ts](std::vector<PROC_ID>& out) {
    for (TASK* t : ts) {
      std::vector<PROC_STAT> procs;
      list_task_processes(*t, procs);
      for (const PROC_STAT& p : procs) {
        if (p.state != 'Z' && p.state != 'X') out.push_back(PROC_ID{p.pid, p.start_time});
      }
    }
  };
  for (TASK* t : ts) {
    if (owns_group(*t)) tree.pgids.push_back(t->pid);
  }
  tree.reap = reap_adopted_children;
  end_process_tree(tree, grace_seconds);
  for (TASK* t : ts) {
    if (t->pid > 1 && !t->reaped) {
      int status = 0;
      struct rusage ru {};
      if (retry_on_eintr([&] { return ::wait4(t->pid, &status, 0, &ru); }) == t->pid) {
        t->ended_cpu += rusage_seconds(ru);
      }
      note_task_reaped(*t);
    }
    t->ended = true;
  }
  update_process_record();
}

void end_job_processes(double grace_seconds) noexcept {
  TREE_TO_END tree;
  tree.list = [](std::vector<PROC_ID>& out) {
    std::vector<PROC_STAT> all;
    list_process_tree(static_cast<int>(getpid()), all);
    for (std::size_t i = 1; i < all.size(); ++i) {
      if (all[i].state != 'Z' && all[i].state != 'X') {
        out.push_back(PROC_ID{all[i].pid, all[i].start_time});
      }
    }
  };
  tree.reap = reap_adopted_children;
  end_process_tree(tree, grace_seconds);
  std::remove(PROCESS_RECORD_NAME);
  g_last_record.clear();
}

void update_process_record() noexcept {
  for_each_task([](TASK& t) {
    if (t.pid > 0 && !t.ended) {
      std::vector<PROC_STAT> procs;
      list_task_processes(t, procs);
    }
  });
  write_record(record_text());
}

int end_recorded_leftovers(double grace_seconds) noexcept {
  g_recording = true;
  RECORD r;
  if (!read_record(r)) return 0;
  const int self = static_cast<int>(getpid());
  if (r.wrapper.pid != self && r.wrapper.pid > 0 && proc_id_alive(r.wrapper)) {
    return 0;  // the slot's wrapper still runs: its processes are its own
  }
  if (r.boot != proc_boot_id()) {
    std::remove(PROCESS_RECORD_NAME);
    return 0;
  }
  std::vector<PROC_ID> logged;
  TREE_TO_END tree;
  tree.list = [&](std::vector<PROC_ID>& out) {
    std::vector<PROC_ID> found;
    for (const PROC_ID& id : r.processes) {
      if (id.pid != self && proc_id_alive(id)) found.push_back(id);
    }
    // Members of a recorded group that no walk had seen yet (forked just
    // before the crash); each started after the process the group is
    // named after.
    std::vector<PROC_STAT> all;
    if (!r.groups.empty()) list_all_processes(all);
    for (const PROC_ID& g : r.groups) {
      if (!group_is_ours(g)) continue;
      for (const PROC_STAT& p : all) {
        if (p.pgrp == g.pid && p.start_time >= g.start_time && p.pid != self && p.state != 'Z' &&
            p.state != 'X') {
          found.push_back(PROC_ID{p.pid, p.start_time});
        }
      }
    }
    // And what those started since.
    const std::size_t roots = found.size();
    for (std::size_t i = 0; i < roots; ++i) {
      std::vector<PROC_STAT> sub;
      list_process_tree(found[i].pid, sub);
      for (std::size_t k = 1; k < sub.size(); ++k) {
        if (sub[k].state != 'Z' && sub[k].state != 'X') {
          found.push_back(PROC_ID{sub[k].pid, sub[k].start_time});
        }
      }
    }
    for (const PROC_ID& id : found) {
      if (contains(logged, id)) continue;
      logged.push_back(id);
      log_line("wrapper: ending process %d left running by an earlier run: %s\n", id.pid,
               proc_command_line(id.pid).c_str());
      out.push_back(id);
    }
  };
  end_process_tree(tree, grace_seconds);
  std::remove(PROCESS_RECORD_NAME);
  return static_cast<int>(logged.size());
}
