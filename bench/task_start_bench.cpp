// bench/task_start_bench.cpp - cost of starting and ending one task under
// its guardian, beside a plain fork, exec and wait of the same program.
//
// Usage: task_start_bench [--rounds R] [--tsv]
//
// Each round starts "/bin/true" twice: once with fork, execl and waitpid
// (what any start of a program costs), once as a task (TASK::run, then
// TASK::poll until it has ended, which finishes and reaps its guardian).
// It prints the minimum and median of each over R rounds (default 200);
// with --tsv one line per figure:
//   name <TAB> minimum seconds <TAB> median seconds <TAB> rounds
// The wrapper execs its own executable as each task's guardian; this
// program does the same, so its main serves as a guardian too. The task's
// log lines go to standard error.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wrapper/guardian.h"
#include "wrapper/job_processes.h"
#include "wrapper/task.h"

namespace {

const char USAGE[] = "usage: task_start_bench [--rounds R] [--tsv]\n";
const char PROGRAM[] = "/bin/true";

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void report(const char* name, std::vector<double>& v, bool tsv) {
  std::sort(v.begin(), v.end());
  const double median = v[v.size() / 2];
  if (tsv) {
    std::printf("%s\t%.6f\t%.6f\t%zu\n", name, v.front(), median, v.size());
  } else {
    std::printf("%-28s minimum %7.3f ms  median %7.3f ms  (%zu rounds)\n", name, v.front() * 1e3,
                median * 1e3, v.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && std::strcmp(argv[0], GUARDIAN_PROGRAM_NAME) == 0) {
    return guardian_main(argc, argv);
  }
  int rounds = 200;
  bool tsv = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--tsv") == 0) {
      tsv = true;
    } else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (rounds < 1) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  become_job_reaper();
  char* task_argv[] = {argv[0], nullptr};
  std::vector<double> plain;
  std::vector<double> guarded;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl(PROGRAM, PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    plain.push_back(seconds_since(start));

    TASK task;
    task.application = PROGRAM;
    start = std::chrono::steady_clock::now();
    if (task.run(1, task_argv) != 0) {
      std::fprintf(stderr, "task_start_bench: the task could not be started\n");
      return 1;
    }
    while (!task.poll(status)) {
    }
    guarded.push_back(seconds_since(start));
  }
  report("fork, exec, wait", plain, tsv);
  report("task under its guardian", guarded, tsv);
  return 0;
}
