// wrapper/job_processes.cpp - every process the job runs, found, accounted
// for and ended.
#include "wrapper/job_processes.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "api/proc_tree.h"
#include "api/process_control.h"
#include "lib/eintr.h"
#include "lib/msg_prefix.h"
#include "wrapper/job_file.h"

namespace {

// The guardians of the tasks and daemons that have not been finished:
// each is reaped by guardian_finish, never by the reaper.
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

// Tells 't's guardian to finish and reaps it, which credits the task with
// the CPU time of every process of its tree that was waited for; the
// task's own process has then ended.
void finish_guardian(TASK& t) {
  if (t.guardian.pid > 0) {
    const int gpid = t.guardian.pid;
    guardian_finish(t.guardian, t.ended_cpu);
    g_own_pids.erase(std::remove(g_own_pids.begin(), g_own_pids.end(), gpid), g_own_pids.end());
  }
  note_task_reaped(t);
  t.ended = true;
}

void append_tree(int pid, std::vector<PROC_STAT>& out) {
  std::vector<PROC_STAT> tree;
  list_process_tree(pid, tree);
  out.insert(out.end(), tree.begin(), tree.end());
}

}  // namespace

void become_job_reaper() noexcept {
  if (become_child_subreaper() != 0) {
    log_line("wrapper: can't become a child subreaper; processes a task leaves may escape\n");
  }
}

void note_task_started(TASK& t) noexcept {
  PROC_STAT st;
  // The task's process exists (it waits to be released by its guardian,
  // or is a zombie its guardian has not reaped yet) unless it ended at
  // once; its start time then stays unknown and its group is not used.
  t.start_time = read_proc_stat(t.pid, st) ? st.start_time : 0;
  t.reaped = false;
  t.ended = false;
  t.ended_cpu = 0;
  t.members.clear();
  g_own_pids.push_back(t.guardian.pid);
}

void note_task_reaped(TASK& t) noexcept { t.reaped = true; }

void reap_adopted_children() noexcept {
  std::vector<PROC_STAT> children;
  wrapper_children(children);
  for (const PROC_STAT& c : children) {
    // A guardian is left to guardian_finish.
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
  if (t.guardian.pid > 0) {
    // The guardian's tree without the guardian.
    std::vector<PROC_STAT> tree;
    list_process_tree(t.guardian.pid, tree);
    if (!tree.empty()) out.insert(out.end(), tree.begin() + 1, tree.end());
  } else if (owns_group(t)) {
    append_tree(t.pid, out);
  }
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
  for (TASK* t : ts) finish_guardian(*t);
}

void end_job_processes(double grace_seconds) noexcept {
  TREE_TO_END tree;
  tree.list = [](std::vector<PROC_ID>& out) {
    std::vector<PROC_STAT> all;
    list_process_tree(static_cast<int>(getpid()), all);
    for (std::size_t i = 1; i < all.size(); ++i) {
      if (all[i].state != 'Z' && all[i].state != 'X' && !is_own_process(all[i].pid)) {
        out.push_back(PROC_ID{all[i].pid, all[i].start_time});
      }
    }
  };
  tree.reap = reap_adopted_children;
  end_process_tree(tree, grace_seconds);
  for_each_task([](TASK& t) {
    if (t.guardian.pid > 0) finish_guardian(t);
  });
}
