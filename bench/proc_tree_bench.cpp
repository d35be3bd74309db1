// bench/proc_tree_bench.cpp - cost of the CPU time of a task's process
// tree with a few hundred processes on the machine, beside reading the
// process table with "ps" through a pipe.
//
// Usage: proc_tree_bench [--processes N] [--rounds R] [--no-ps] [--tsv]
//
// The program starts idle processes (they sleep in pause()) until the
// machine holds at least N processes (default 400), and one small task
// tree: a child with two children of its own, as a task that runs a
// helper or two. It then times, R times each (default 50), the project's
// calls on the task's tree - process_tree_cpu_time, get_descendants - and
// a whole-table snapshot (procinfo_setup), and, as the peer, starting
//   ps -e -o pid,ppid,rss,vsz,maj_flt,pri,time,comm
// and reading all of its output through a pipe, which is what the process
// table costs where it is taken from that command. It prints the minimum
// and median of each; with --tsv one line per figure:
//   name <TAB> minimum seconds <TAB> median seconds <TAB> rounds
// plus a "processes" line with the table size. --no-ps leaves the peer out
// (for profiling the project's calls alone). Every process started here
// is ended before the program exits (and dies with it if it is killed).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "proc/process_control.h"
#include "proc/procinfo.h"

namespace {

const char USAGE[] = "usage: proc_tree_bench [--processes N] [--rounds R] [--no-ps] [--tsv]\n";
const char PS_COMMAND[] = "ps -e -o pid,ppid,rss,vsz,maj_flt,pri,time,comm";

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// Forks a process that sleeps until it is killed, or dies with its parent.
/// With 'children' > 0 it first starts that many such processes itself.
pid_t fork_idle(int children) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int i = 0; i < children; ++i) {
    if (fork() == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) pause();
    }
  }
  for (;;) pause();
}

int table_size() {
  PROC_MAP pm;
  procinfo_setup(pm);
  return static_cast<int>(pm.size());
}

/// Reads the whole output of the ps command; returns its line count.
int read_ps() {
  FILE* p = popen(PS_COMMAND, "r");
  if (p == nullptr) return -1;
  char buf[65536];
  int lines = 0;
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    lines += static_cast<int>(std::count(buf, buf + n, '\n'));
  return pclose(p) == 0 ? lines : -1;
}

struct FIGURE {
  const char* name;
  std::vector<double> times;
  double min() const { return *std::min_element(times.begin(), times.end()); }
  double median() const {
    std::vector<double> t = times;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  int target = 400;
  int rounds = 50;
  bool tsv = false;
  bool with_ps = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--processes") == 0 && i + 1 < argc) {
      target = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--tsv") == 0) {
      tsv = true;
    } else if (std::strcmp(argv[i], "--no-ps") == 0) {
      with_ps = false;
    } else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }

  const pid_t task = fork_idle(2);
  std::vector<pid_t> idle;
  for (int have = table_size(); have + static_cast<int>(idle.size()) < target;)
    idle.push_back(fork_idle(0));
  // Wait until the task's two children exist, so every round sees the same tree.
  for (int i = 0; i < 200; ++i) {
    std::vector<int> d;
    get_descendants(task, d);
    if (d.size() >= 2) break;
    usleep(10000);
  }
  const int processes = table_size();
  std::vector<int> task_tree;
  get_descendants(task, task_tree);
  if (with_ps && read_ps() < 0)
    std::fprintf(stderr, "proc_tree_bench: \"%s\" failed\n", PS_COMMAND);

  // The calls take turns within each round, each round starting with the
  // next one, so that a change of the machine's load during the run, and
  // the aftermath of the ps process, fall on all of them alike.
  double sink = 0;
  std::vector<FIGURE> figures = {
      {"process_tree_cpu_time", {}}, {"get_descendants", {}}, {"procinfo_setup", {}}};
  if (with_ps) figures.push_back({"ps_pipe", {}});
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const std::size_t k = (i + static_cast<std::size_t>(r)) % figures.size();
      const double t0 = now();
      if (k == 0) {
        sink += process_tree_cpu_time(task);
      } else if (k == 1) {
        std::vector<int> d;
        get_descendants(task, d);
        sink += static_cast<double>(d.size());
      } else if (k == 2) {
        PROC_MAP pm;
        procinfo_setup(pm);
        sink += static_cast<double>(pm.size());
      } else {
        sink += read_ps();
      }
      figures[k].times.push_back(now() - t0);
    }
  }

  if (tsv) {
    std::printf("processes\t%d\t%d\t1\n", processes, static_cast<int>(task_tree.size()) + 1);
    for (const FIGURE& f : figures)
      std::printf("%s\t%.9f\t%.9f\t%d\n", f.name, f.min(), f.median(), rounds);
  } else {
    std::printf("processes on the machine: %d; the task's tree: %zu processes; %d rounds\n",
                processes, task_tree.size() + 1, rounds);
    for (const FIGURE& f : figures)
      std::printf("%-22s %9.3f ms minimum %9.3f ms median\n",
                  std::strcmp(f.name, "ps_pipe") == 0 ? "ps through a pipe" : f.name, f.min() * 1e3,
                  f.median() * 1e3);
  }

  kill(task, SIGKILL);
  for (pid_t p : idle) kill(p, SIGKILL);
  waitpid(task, nullptr, 0);
  for (pid_t p : idle) waitpid(p, nullptr, 0);
  return sink < 0 ? 1 : 0;
}
