// wrapper/guardian_process.cpp - the guardian's program: watches one task
// for the wrapper, and ends the task's whole tree when the wrapper is gone.
//
// A single thread waits in poll on two descriptors: the socket to the
// wrapper and a signalfd for SIGCHLD (blocked since before the guardian's
// exec, so that no end of a child is missed). Every ended child is reaped
// at once; the task's own process is reported to the wrapper with its raw
// wait status. The guardian is a child subreaper, so every process the
// task leaves behind is re-parented to it and reaped here too.
//
// Ending the tree (guardian_tree, by process control): in rounds, every
// descendant (and the task's group, while its number is the task's) gets
// SIGKILL, which ends stopped processes as well and cannot be caught; a
// process forked meanwhile by one that was already killed is found by the
// next round. Then every child is reaped. Only a process stuck in the
// kernel can outlast a minute of the rounds; the guardian then logs it and
// exits (the pending SIGKILL still ends it).
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "lib/eintr.h"
#include "lib/msg_prefix.h"
#include "proc/proc_table.h"
#include "proc/proc_tree.h"
#include "proc/tree_signal.h"
#include "wrapper/guardian.h"
#include "wrapper/guardian_link.h"

namespace {

// A child that has been killed is reaped as soon as the kernel lets it go.
constexpr auto REAP_PAUSE = std::chrono::milliseconds(2);
constexpr double REAP_GIVE_UP_SECONDS = 60;

// Signals that would end or stop the guardian while its tree lives: it
// ends only when the wrapper says so or is gone (or by SIGKILL).
constexpr int IGNORED_SIGNALS[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGPIPE,
                                   SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2};

struct GUARD {
  int link = -1;          // the socket to the wrapper
  pid_t task = 0;         // the task's own process
  PROC_ID task_id;        // with its start time
  const char* what = "";  // the task's name, for log lines
  bool task_ended = false;
  int task_status = 0;
};

// A positive decimal number, or -1.
long parse_number(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0) return -1;
  return v;
}

void send_msg(const GUARD& g, char kind, int value) {
  GUARDIAN_MSG m;
  m.kind = kind;
  m.value = value;
  retry_on_eintr([&] { return ::send(g.link, &m, sizeof m, MSG_NOSIGNAL); });
}

// Reaps every ended child; the task's own end is reported to the wrapper.
void reap_children(GUARD& g) {
  for (;;) {
    int status = 0;
    const pid_t p = retry_on_eintr([&] { return ::waitpid(-1, &status, WNOHANG); });
    if (p <= 0) return;
    if (p == g.task && !g.task_ended) {
      g.task_ended = true;
      g.task_status = status;
      send_msg(g, GUARDIAN_TASK_ENDED, status);
    }
  }
}

bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Kills every descendant until none is left (or a minute has passed) and
// reaps them. 'wrapper_gone' adds the log line that says why.
void end_tree(GUARD& g, bool wrapper_gone) {
  ProcessTable& table = procfs_table();
  reap_children(g);
  const PROC_SET tree = guardian_tree(table.self(), g.task_id, g.task_ended);
  if (wrapper_gone) {
    std::vector<PROC_STAT> procs;
    list_proc_set(table, tree, procs);
    int running = 0;
    for (const PROC_STAT& p : procs) running += !p.ended();
    log_line("guardian of %s: the wrapper is gone; killing %d process%s of the task\n", g.what,
             running, running == 1 ? "" : "es");
  }
  const std::vector<PROC_ID> stuck = end_proc_set(table, tree, TREE_KILL_AT_ONCE);
  if (!stuck.empty()) {
    const int n = static_cast<int>(stuck.size());
    log_line("guardian of %s: %d process%s do not end after SIGKILL; no longer waiting\n", g.what,
             n, n == 1 ? "" : "es");
    reap_children(g);
    return;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(REAP_GIVE_UP_SECONDS);
  for (;;) {
    reap_children(g);
    if (!has_children() || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(REAP_PAUSE);
  }
}

// Ends the guardian with the task's status: its exit code, or death by
// the same signal (without a core dump of the guardian's own).
[[noreturn]] void exit_as_task(const GUARD& g) {
  if (!g.task_ended) _exit(1);
  const int status = g.task_status;
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    _exit(128 + sig);
  }
  _exit(1);
}

}  // namespace

PROC_SET guardian_tree(int guardian, const PROC_ID& task, bool task_reaped) noexcept {
  PROC_SET tree;
  tree.below.push_back(PROC_ID{guardian, 0});
  // The group as a whole: one signal reaches every member, a process
  // forked an instant ago included. Its number is the task's only until
  // the task is reaped.
  if (!task_reaped) tree.groups.push_back(task);
  return tree;
}

int guardian_main(int argc, char** argv) noexcept {
  GUARD g;
  const long link = argc == 5 ? parse_number(argv[1]) : -1;
  const long go = argc == 5 ? parse_number(argv[2]) : -1;
  const long task = argc == 5 ? parse_number(argv[3]) : -1;
  struct stat st;
  if (link < 0 || go < 0 || task <= 1 || ::fstat(static_cast<int>(link), &st) != 0 ||
      !S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "%s: started by the wrapper only, for each task it runs\n",
                 GUARDIAN_PROGRAM_NAME);
    return 2;
  }
  g.link = static_cast<int>(link);
  g.task = static_cast<pid_t>(task);
  // The task waits to be released: it exists, and its start time names it.
  PROC_STAT task_stat;
  if (procfs_table().read(g.task, task_stat)) g.task_id = task_stat.id();
  g.what = argv[4];
  ::prctl(PR_SET_NAME, GUARDIAN_PROGRAM_NAME, 0, 0, 0);
  for (int sig : IGNORED_SIGNALS) ::signal(sig, SIG_IGN);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, nullptr);
  const int sfd = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);

  // Releases the task, then tells the wrapper.
  const char release = 'g';
  retry_on_eintr([&] { return ::write(static_cast<int>(go), &release, 1); });
  ::close(static_cast<int>(go));
  send_msg(g, GUARDIAN_READY, 0);

  for (;;) {
    reap_children(g);
    struct pollfd fds[2] = {{g.link, POLLIN, 0}, {sfd, POLLIN, 0}};
    // Without a signalfd the children are looked at every tenth of a second.
    const int r = ::poll(fds, sfd >= 0 ? 2 : 1, sfd >= 0 ? -1 : 100);
    if (r < 0 && errno != EINTR) break;
    if (sfd >= 0 && (fds[1].revents & POLLIN) != 0) {
      struct signalfd_siginfo si;
      while (::read(sfd, &si, sizeof si) > 0) {
      }
    }
    if (fds[0].revents == 0) continue;
    GUARDIAN_MSG m;
    const ssize_t n = ::recv(g.link, &m, sizeof m, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n == static_cast<ssize_t>(sizeof m) && m.kind == GUARDIAN_FINISH) {
      end_tree(g, false);
      exit_as_task(g);
    }
    if (n <= 0) break;  // end of file: the wrapper is gone
  }
  end_tree(g, true);
  exit_as_task(g);
}
