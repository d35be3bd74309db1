// wrapper/job_processes.cpp - every process the job runs, found, accounted
// for and ended.
//
// A task's processes are a set of process control (PROC_SET): the tree
// below its guardian, the trees of the adopted processes that belong to
// it, and its process group while its own process is unreaped. The set is
// made anew at each call, so that it follows adoptions and reaps; process
// control looks it up again while it signals or ends it, so that processes
// forked meanwhile are reached too.
#include "wrapper/job_processes.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>

#include "lib/eintr.h"
#include "lib/msg_prefix.h"
#include "proc/cpu_time.h"
#include "proc/proc_identity.h"
#include "proc/proc_platform.h"
#include "proc/proc_tree.h"
#include "proc/tree_signal.h"
#include "wrapper/job_file.h"

ProcessTable* g_job_process_table = nullptr;

namespace {

// The guardians of the tasks and daemons that have not been finished:
// each is reaped by guardian_finish, never by the reaper.
std::vector<int> g_own_pids;

ProcessTable& table() {
  return g_job_process_table != nullptr ? *g_job_process_table : procfs_table();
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
  return t.pid > 1 && t.start_time != 0 && !t.reaped &&
         proc_exists(table(), PROC_ID{t.pid, t.start_time});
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

// The processes of 't' as a set: its guardian's tree without the guardian
// (the guardian is the wrapper's unreaped child, so its pid names it),
// or, started without one, the tree of its own process; the adopted
// processes that belong to it with theirs; its group while it owns it.
PROC_SET task_set(const TASK& t) {
  PROC_SET set;
  const bool own_group = owns_group(t);
  if (t.guardian.pid > 0) {
    set.below.push_back(PROC_ID{t.guardian.pid, 0});
  } else if (own_group) {
    set.trees.push_back(PROC_ID{t.pid, t.start_time});
  }
  std::vector<PROC_STAT> children;
  list_children(table(), table().self(), children);
  for (const PROC_STAT& c : children) {
    if (!is_own_process(c.pid) && owner_of(c.id()) == &t) set.trees.push_back(c.id());
  }
  if (own_group) set.groups.push_back(PROC_ID{t.pid, t.start_time});
  return set;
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
  t.start_time = table().read(t.pid, st) ? st.start_time : 0;
  t.reaped = false;
  t.ended = false;
  t.ended_cpu = 0;
  t.members.clear();
  g_own_pids.push_back(t.guardian.pid);
}

void note_task_reaped(TASK& t) noexcept { t.reaped = true; }

void reap_adopted_children() noexcept {
  // Nothing to reap while no child has ended, which one call tells: the
  // walk below reads a file per thread and per child, at every poll.
  siginfo_t ended{};
  if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0) return;
  std::vector<PROC_STAT> children;
  list_children(table(), table().self(), children);
  for (const PROC_STAT& c : children) {
    // A guardian is left to guardian_finish.
    if (c.state != 'Z' || is_own_process(c.pid)) continue;
    int status = 0;
    struct rusage ru {};
    if (retry_on_eintr([&] { return ::wait4(c.pid, &status, WNOHANG, &ru); }) != c.pid) continue;
    if (TASK* owner = owner_of(c.id())) owner->ended_cpu += rusage_seconds(ru);
  }
}

void list_task_processes(TASK& t, std::vector<PROC_STAT>& out) noexcept {
  const std::size_t first = out.size();
  list_proc_set(table(), task_set(t), out);
  t.members.clear();
  for (std::size_t i = first; i < out.size(); ++i) t.members.push_back(out[i].id());
}

double task_processes_cpu_time(TASK& t) noexcept {
  reap_adopted_children();
  std::vector<PROC_STAT> procs;
  list_task_processes(t, procs);
  double cpu = t.ended_cpu;
  // What the guardian reaped (the task's own process once it has ended,
  // and what it left) is in the guardian's counts of waited-for children.
  PROC_STAT g;
  if (t.guardian.pid > 0 && table().read(t.guardian.pid, g)) cpu += g.cpu() + g.children_cpu;
  for (const PROC_STAT& p : procs) cpu += p.cpu() + p.children_cpu;
  return cpu;
}

void signal_task_processes(TASK& t, int sig) noexcept {
  std::vector<TASK*> signalled;
  if (t.multi_process) {
    for (TASK& d : wrapper_job().daemons) {
      if (d.pid != 0 && !d.ended) signalled.push_back(&d);
    }
  }
  signalled.push_back(&t);
  PROC_SET set;
  for (TASK* s : signalled) set.add(task_set(*s));
  signal_proc_set(table(), set, sig);
  // What each of them holds now, for the owners of adopted processes.
  for (TASK* s : signalled) {
    std::vector<PROC_STAT> procs;
    list_task_processes(*s, procs);
  }
}

void end_task_processes(const std::vector<TASK*>& ts, double grace_seconds) noexcept {
  PROC_SET set;
  for (TASK* t : ts) {
    std::vector<PROC_STAT> procs;
    list_task_processes(*t, procs);  // the owners of what is adopted while they end
    set.add(task_set(*t));
  }
  log_processes_not_ended(end_proc_set(table(), set, grace_seconds));
  reap_adopted_children();
  for (TASK* t : ts) finish_guardian(*t);
}

void end_task_leftovers(TASK& t, double grace_seconds) noexcept {
  std::vector<PROC_STAT> left;
  list_task_processes(t, left);
  int running = 0;
  for (const PROC_STAT& p : left) running += !p.ended();
  if (running > 0) {
    log_line("task %s left %d process%s running; ending %s\n", t.application.c_str(), running,
             running == 1 ? "" : "es", running == 1 ? "it" : "them");
  }
  end_task_processes({&t}, grace_seconds);
}

void end_job_processes(double grace_seconds) noexcept {
  // Everything below the wrapper but the guardians themselves.
  PROC_SET set;
  set.below.push_back(PROC_ID{table().self(), 0});
  set.spared = g_own_pids;
  log_processes_not_ended(end_proc_set(table(), set, grace_seconds));
  reap_adopted_children();
  for_each_task([](TASK& t) {
    if (t.guardian.pid > 0) finish_guardian(t);
  });
}
