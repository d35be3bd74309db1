// bench/proc_tree_bench.cpp - cost of a process-table snapshot and of the
// CPU time of a process tree, with a few hundred processes on the machine.
//
// The program first forks enough sleeping children to bring the table to
// at least 300 processes (a tree: a few children, each with children of
// its own), then times repeated snapshots and tree sums over that tree.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api/proc_tree.h"
#include "api/procinfo.h"

namespace {

constexpr int TARGET_PROCESSES = 300;
constexpr int FANOUT = 10;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A child that forks 'grandchildren' sleepers and then sleeps itself.
pid_t fork_subtree(int grandchildren) {
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < grandchildren; i++) {
      if (fork() == 0) {
        for (;;) pause();
      }
    }
    for (;;) pause();
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  PROC_MAP pm;
  procinfo_setup(pm);
  int have = static_cast<int>(pm.size());
  int extra = have < TARGET_PROCESSES ? TARGET_PROCESSES - have : 0;
  std::vector<pid_t> children;
  for (int made = 0; made < extra; made += FANOUT) children.push_back(fork_subtree(FANOUT - 1));
  // Let the tree form before measuring.
  for (int i = 0; i < 100; i++) {
    PROC_MAP check;
    procinfo_setup(check);
    std::vector<int> d;
    get_descendants_in(check, getpid(), d);
    if (static_cast<int>(d.size()) >= extra) break;
    usleep(20000);
  }

  pm.clear();
  procinfo_setup(pm);
  std::printf("processes in the table: %zu (of them %zu started by this benchmark)\n", pm.size(),
              children.size() * FANOUT);

  double t0 = now();
  std::size_t seen = 0;
  for (int i = 0; i < rounds; i++) {
    PROC_MAP snap;
    procinfo_setup(snap);
    seen += snap.size();
  }
  double per_snapshot = (now() - t0) / rounds;
  std::printf("procinfo_setup:        %8.3f ms per snapshot (%.1f us per process)\n",
              per_snapshot * 1e3, per_snapshot * 1e6 / (static_cast<double>(seen) / rounds));

  t0 = now();
  double sum = 0;
  for (int i = 0; i < rounds; i++) sum += process_tree_cpu_time(getpid());
  double per_tree = (now() - t0) / rounds;
  std::printf("process_tree_cpu_time: %8.3f ms per call (tree CPU %.2f s)\n", per_tree * 1e3,
              sum / rounds);

  t0 = now();
  std::size_t listed = 0;
  for (int i = 0; i < rounds; i++) {
    std::vector<int> d;
    get_descendants(getpid(), d);
    listed += d.size();
  }
  std::printf("get_descendants:       %8.3f ms per call (%zu descendants)\n",
              (now() - t0) / rounds * 1e3, listed / rounds);

  // Grandchildren first listed, then all ended, so none is left behind.
  std::vector<int> all;
  get_descendants(getpid(), all);
  for (int pid : all) kill(pid, SIGKILL);
  for (pid_t c : children) waitpid(c, nullptr, 0);
  return 0;
}
