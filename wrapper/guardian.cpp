// wrapper/guardian.cpp - the wrapper's side of the guardians: starting
// one with its task, hearing from it, finishing it, and the slot's lock
// that tells a restarted wrapper when the guardians of an earlier run are
// gone.
//
// The start forks twice: the wrapper (multi-threaded) forks the guardian,
// which forks the task and then execs. Between the first fork and the
// guardian's exec, and in the task's process until its own exec, only
// async-signal-safe calls are made; every text they need (the guardian's
// argument vector, its log line) is formatted before the first fork.
#include "wrapper/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/msg_prefix.h"
#include "lib/util.h"
#include "proc/cpu_time.h"
#include "proc/proc_platform.h"
#include "wrapper/guardian_link.h"

const char* g_guardian_program = "/proc/self/exe";
int g_guardian_lock_fd = -1;

namespace {

// How long the wrapper waits for a new guardian to say it watches, and for
// a finished one to exit, before it gives up on it.
constexpr int GUARDIAN_START_TIMEOUT_MS = 30000;
constexpr double GUARDIAN_EXIT_SECONDS = 65;
constexpr auto LOCK_RETRY = std::chrono::milliseconds(20);

// Async-signal-safe: sends one message; failures are the receiver's to see.
void send_msg(int fd, char kind, int value) {
  GUARDIAN_MSG m;
  m.kind = kind;
  m.value = value;
  retry_on_eintr([&] { return ::send(fd, &m, sizeof m, MSG_NOSIGNAL); });
}

// Async-signal-safe: the decimal digits of 'v' (> 0) into 'out' (room for 12).
void format_pid(pid_t v, char* out) {
  char digits[12];
  int n = 0;
  while (v > 0 && n < 11) {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
}

// Everything the first child needs, prepared before the fork.
struct SPAWN {
  GUARDED_START start;
  void* context;
  int link[2];  // [0] the wrapper's end, [1] the guardian's
  int go[2];    // the task waits on [0] until the guardian writes to [1]
  char link_text[16];
  char go_text[16];
  char pid_text[16];
  char* argv[6];
};

// The first child: becomes the guardian. Never returns.
[[noreturn]] void guardian_child(SPAWN& s) {
  // A group of its own: the client's kill of the wrapper's group, and a
  // suspend of the task's, pass it by.
  ::setpgid(0, 0);
  become_child_subreaper();
  // A task that ends before the guardian watches leaves its SIGCHLD
  // pending across the exec, where the guardian collects it.
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, nullptr);
  ::close(s.link[0]);
  const pid_t self = ::getpid();
  const pid_t task = ::_Fork();
  if (task < 0) {
    send_msg(s.link[1], GUARDIAN_FAILED, errno);
    _exit(1);
  }
  if (task == 0) {
    // The task holds nothing of the guardian's but the pipe it waits on.
    ::close(s.link[1]);
    ::close(s.go[1]);
    ::setpgid(0, 0);
    child_die_with_parent(self);
    char go = 0;
    const ssize_t n = retry_on_eintr([&] { return ::read(s.go[0], &go, 1); });
    ::close(s.go[0]);
    // End of file: the guardian never came up, and the task must not run
    // without it.
    if (n != 1) _exit(ERR_EXEC & 0xff);
    s.start(s.context);
    _exit(ERR_EXEC & 0xff);
  }
  // Set here as well as in the task, so that the group exists whichever
  // runs first.
  ::setpgid(task, task);
  ::close(s.go[0]);
  send_msg(s.link[1], GUARDIAN_TASK_PID, task);
  format_pid(task, s.pid_text);
  // The guardian keeps its end of the socket, the pipe and the slot's lock
  // across the exec; the wrapper's copies stay close-on-exec.
  ::fcntl(s.link[1], F_SETFD, 0);
  ::fcntl(s.go[1], F_SETFD, 0);
  if (g_guardian_lock_fd >= 0) ::fcntl(g_guardian_lock_fd, F_SETFD, 0);
  ::execv(g_guardian_program, s.argv);
  send_msg(s.link[1], GUARDIAN_FAILED, errno);
  // The task sees the pipe close and ends without running.
  ::close(s.go[1]);
  ::kill(task, SIGKILL);
  _exit(1);
}

// Waits up to 'timeout_ms' for one message; false on end of file, error or
// timeout.
bool receive(int fd, GUARDIAN_MSG& m, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  const int r = retry_on_eintr([&] { return ::poll(&p, 1, timeout_ms); });
  if (r <= 0) return false;
  const ssize_t n = retry_on_eintr([&] { return ::recv(fd, &m, sizeof m, 0); });
  return n == static_cast<ssize_t>(sizeof m);
}

// Reaps the guardian 'pid', whose socket end is 'fd', waiting no longer
// than 'seconds' (it then is killed). Its socket reads end of file as it
// exits. Returns its resource use.
struct rusage reap(pid_t pid, int fd, double seconds) {
  struct rusage ru {};
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const pid_t r = retry_on_eintr([&] { return ::wait4(pid, &status, WNOHANG, &ru); });
    if (r == pid || r < 0) return ru;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    // Messages still on their way are read and dropped until end of file.
    struct pollfd p = {fd, POLLIN, 0};
    const int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
    if (retry_on_eintr([&] { return ::poll(&p, 1, ms); }) > 0) {
      GUARDIAN_MSG m;
      if (retry_on_eintr([&] { return ::recv(fd, &m, sizeof m, MSG_DONTWAIT); }) == 0) {
        // End of file: the guardian is exiting.
        retry_on_eintr([&] { return ::wait4(pid, &status, 0, &ru); });
        return ru;
      }
    }
  }
  log_line("guardian %d does not exit; killing it\n", static_cast<int>(pid));
  ::kill(pid, SIGKILL);
  retry_on_eintr([&] { return ::wait4(pid, &status, 0, &ru); });
  return ru;
}

// Why the slot's lock entry is not the wrapper's own, or null when it is.
const char* not_own_reason(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "another user's file";
  return nullptr;
}

// Opens the slot's lock file, never through a link, made anew when the
// entry there is not the wrapper's own. -1 when it cannot be had.
int open_lock_file() {
  struct stat st;
  if (::lstat(GUARDIAN_LOCK_NAME, &st) == 0) {
    if (const char* why = not_own_reason(st)) {
      log_line("wrapper: %s is not the wrapper's own (%s); made anew\n", GUARDIAN_LOCK_NAME, why);
      if (::unlink(GUARDIAN_LOCK_NAME) != 0) return -1;
    }
  }
  const int fd = retry_on_eintr([] {
    return ::open(GUARDIAN_LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  });
  if (fd < 0) return -1;
  // Checked again on what was opened: the entry may have been replaced
  // since the look.
  if (::fstat(fd, &st) != 0 || not_own_reason(st) != nullptr) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int guardian_start(GUARDED_START start, void* context, const char* what, GUARDIAN& g,
                   pid_t& task_pid) noexcept {
  SPAWN s{};
  s.start = start;
  s.context = context;
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, s.link) != 0) {
    std::fprintf(stderr, "fork(): %s\n", std::strerror(errno));
    return ERR_FORK;
  }
  if (::pipe2(s.go, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "fork(): %s\n", std::strerror(errno));
    ::close(s.link[0]);
    ::close(s.link[1]);
    return ERR_FORK;
  }
  std::snprintf(s.link_text, sizeof s.link_text, "%d", s.link[1]);
  std::snprintf(s.go_text, sizeof s.go_text, "%d", s.go[1]);
  s.argv[0] = const_cast<char*>(GUARDIAN_PROGRAM_NAME);
  s.argv[1] = s.link_text;
  s.argv[2] = s.go_text;
  s.argv[3] = s.pid_text;
  s.argv[4] = const_cast<char*>(what);
  s.argv[5] = nullptr;

  std::fflush(nullptr);  // the children must not inherit unwritten output
  const pid_t child = ::fork();
  if (child == 0) guardian_child(s);
  const int fork_errno = errno;
  ::close(s.link[1]);
  ::close(s.go[0]);
  ::close(s.go[1]);
  if (child < 0) {
    std::fprintf(stderr, "fork(): %s\n", std::strerror(fork_errno));
    ::close(s.link[0]);
    return ERR_FORK;
  }
  ::setpgid(child, child);

  GUARDIAN_MSG m;
  pid_t task = 0;
  int failure = 0;
  while (receive(s.link[0], m, GUARDIAN_START_TIMEOUT_MS)) {
    if (m.kind == GUARDIAN_TASK_PID) task = m.value;
    if (m.kind == GUARDIAN_FAILED) failure = m.value;
    if (m.kind == GUARDIAN_READY || m.kind == GUARDIAN_FAILED) break;
  }
  if (m.kind != GUARDIAN_READY || task <= 0) {
    if (failure == 0) failure = EPIPE;
    log_line("wrapper: can't start the guardian of %s: %s\n", what, std::strerror(failure));
    ::kill(child, SIGKILL);
    int status = 0;
    retry_on_eintr([&] { return ::waitpid(child, &status, 0); });
    ::close(s.link[0]);
    return ERR_FORK;
  }
  g.pid = child;
  g.fd = s.link[0];
  g.task_ended = false;
  g.task_status = 0;
  task_pid = task;
  return 0;
}

GUARDIAN_POLL guardian_poll(GUARDIAN& g, int& status) noexcept {
  if (g.task_ended) {
    status = g.task_status;
    return GUARDIAN_POLL::ENDED;
  }
  if (g.fd < 0) return GUARDIAN_POLL::LOST;
  for (;;) {
    GUARDIAN_MSG m;
    const ssize_t n = retry_on_eintr([&] { return ::recv(g.fd, &m, sizeof m, MSG_DONTWAIT); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return GUARDIAN_POLL::RUNNING;
    if (n != static_cast<ssize_t>(sizeof m)) return GUARDIAN_POLL::LOST;
    if (m.kind == GUARDIAN_TASK_ENDED) {
      g.task_ended = true;
      g.task_status = m.value;
      status = m.value;
      return GUARDIAN_POLL::ENDED;
    }
  }
}

void guardian_finish(GUARDIAN& g, double& cpu) noexcept {
  if (g.pid <= 0) return;
  send_msg(g.fd, GUARDIAN_FINISH, 0);
  // A guardian stopped by someone else could not act on it.
  ::kill(g.pid, SIGCONT);
  const struct rusage ru = reap(g.pid, g.fd, GUARDIAN_EXIT_SECONDS);
  cpu += rusage_seconds(ru);
  ::close(g.fd);
  g = GUARDIAN{};
}

void await_earlier_guardians(double max_wait) noexcept {
  if (g_guardian_lock_fd >= 0) return;
  const int fd = open_lock_file();
  if (fd < 0) {
    log_line("wrapper: can't open %s: %s\n", GUARDIAN_LOCK_NAME, std::strerror(errno));
    return;
  }
  g_guardian_lock_fd = fd;
  // A wrapper that runs now holds a record lock on the file, which only a
  // living process can hold: its guardians are its own, not an earlier
  // run's.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return;
  const auto start = std::chrono::steady_clock::now();
  bool waiting = false;
  for (;;) {
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int err = errno;
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (locked) {
      if (waiting) {
        log_line("wrapper: the processes of an earlier run have ended (after %.1f s)\n", waited);
      }
      break;
    }
    if (err != EWOULDBLOCK && err != EINTR) break;
    if (waited >= max_wait) {
      log_line("wrapper: processes of an earlier run still hold %s after %.0f s; starting anyway\n",
               GUARDIAN_LOCK_NAME, waited);
      break;
    }
    if (!waiting) {
      log_line("wrapper: waiting for the processes of an earlier run to end\n");
      waiting = true;
    }
    std::this_thread::sleep_for(LOCK_RETRY);
  }
  struct flock own {};
  own.l_type = F_WRLCK;
  own.l_whence = SEEK_SET;
  ::fcntl(fd, F_SETLK, &own);
}
