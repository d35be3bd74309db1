// wrapper/task_process.cpp - starting, watching, stopping and measuring a
// task's process.
//
// The driver calls these from its one thread, once a second. What reaches
// beyond the task's own process (stopping, continuing and ending its
// tree, what it leaves, its CPU time) is the job's processes' affair
// (job_processes.h), which does it through process control (proc/). Everything a
// child needs between fork and exec (program path, resolved stream names,
// argument vector, environment, the texts of its failure messages) is
// prepared before the fork: the runtime's timer thread runs in the parent,
// so the child may only make async-signal-safe calls (open, dup2,
// setpriority, chdir, write, exec, _exit) until it execs. The child is
// forked by the task's guardian (guardian.h), which is forked by the
// wrapper; the guardian reports the task's end, and its tree, without the
// guardian itself, is the task's.
#include "wrapper/task_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/init_data_file.h"
#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/message_repeats.h"
#include "lib/msg_prefix.h"
#include "lib/str_util.h"
#include "lib/util.h"
#include "proc/cpu_time.h"
#include "wrapper/command_line.h"
#include "wrapper/job_file.h"
#include "wrapper/job_processes.h"
#include "wrapper/task.h"
#include "wrapper/task_program.h"

namespace {

constexpr int MESSAGE_LEN = 2048;
// Lines of a fraction-done file are read in pieces of at most 255
// characters; only the last 32 bytes of the file are looked at.
constexpr int FRACTION_LINE_LEN = 256;
constexpr long FRACTION_TAIL_BYTES = 32;

APP_INIT_DATA g_aid;
MESSAGE_REPEATS g_fraction_file_refused;  // main thread only

// One standard stream of the child: the resolved file name, how it is
// opened, and the message written if it cannot be.
struct REDIRECT {
  bool wanted = false;
  int target_fd = -1;
  int flags = 0;
  std::string path;
  char message[MESSAGE_LEN] = {};
};

void prepare_redirect(REDIRECT& r, const std::string& name, int target_fd, int flags,
                      const char* what) {
  if (name.empty()) return;
  r.wanted = true;
  r.target_fd = target_fd;
  r.flags = flags;
  kavri_resolve_filename_s(name.c_str(), r.path);
  std::snprintf(r.message, sizeof r.message, "Can't open %s for %s; exiting\n", r.path.c_str(),
                what);
}

// Async-signal-safe write of a whole NUL-terminated text to standard error.
void child_write(const char* text) { write_fully(STDERR_FILENO, text, std::strlen(text)); }

// Appends 'text' to 'line' (holding 'len' of 'cap' bytes) as far as it fits
// with room for a line feed. Async-signal-safe.
void append_cut(char* line, std::size_t& len, std::size_t cap, const char* text) {
  const std::size_t n = std::min(std::strlen(text), cap - len - 1);
  std::memcpy(line + len, text, n);
  len += n;
}

// In the child: "execv() failed: <reason>\n", then the line prepared before
// the fork ('context': the prefix, the task and its program) ended with the
// reason in words; both in one write, so that the wrapper's own log lines,
// appended to the same file at the same moment, never land inside them.
void child_write_exec_failure(int err, const char* context) {
  char line[2 * MESSAGE_LEN];
  std::size_t len = 0;
  append_cut(line, len, MESSAGE_LEN, "execv() failed: ");
  append_cut(line, len, MESSAGE_LEN, std::strerror(err));
  line[len++] = '\n';
  append_cut(line, len, sizeof line, context);
  append_cut(line, len, sizeof line, exec_failure_reason(err));
  line[len++] = '\n';
  write_fully(STDERR_FILENO, line, len);
}

// In the child: reopens one standard stream, as freopen with "a" or "r"
// would. Ends the child with the open failure's code, which the parent
// sees as exit status 148, so that a task whose streams cannot be set up
// never runs.
void child_redirect(const REDIRECT& r) {
  if (!r.wanted) return;
  const int fd = retry_on_eintr([&] { return open(r.path.c_str(), r.flags | O_CLOEXEC, 0666); });
  if (fd < 0) {
    child_write(r.message);
    _exit(ERR_FOPEN & 0xff);
  }
  if (fd != r.target_fd) {
    // The copy does not carry close-on-exec.
    const int rc = retry_on_eintr([&] { return dup2(fd, r.target_fd); });
    close(fd);
    if (rc < 0) {
      child_write(r.message);
      _exit(ERR_FOPEN & 0xff);
    }
  } else {
    fcntl(fd, F_SETFD, 0);
  }
}

// In the child: the task gets the signal state of a freshly started
// program, not the wrapper's (the runtime blocks and handles signals of its
// own, and a blocked or ignored signal would survive the exec).
void child_reset_signals() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      sigaction(sig, &dfl, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What the task's process does between its fork and its exec, all
// prepared before the fork.
struct CHILD_PREP {
  const REDIRECT* out;
  const REDIRECT* in;
  const REDIRECT* err;
  const char* chdir_message;
  const char* exec_dir;
  const char* app_path;
  char** argv;
  char** env;
  const char* exec_context;  // the line after "execv() failed: ..."
};

// The task's process, in a group of its own and bound to its guardian
// (guardian.h): reopens its streams, lowers its priority, enters its
// directory and execs the program. Never returns.
void run_child(void* context) {
  const CHILD_PREP& c = *static_cast<const CHILD_PREP*>(context);
  child_reset_signals();
  child_redirect(*c.out);
  child_redirect(*c.in);
  child_redirect(*c.err);
  setpriority(PRIO_PROCESS, 0, 19);
  if (c.exec_dir[0] != '\0' && chdir(c.exec_dir) != 0) {
    child_write(c.chdir_message);
    _exit(1);
  }
  if (c.env == nullptr) {
    execv(c.app_path, c.argv);
  } else {
    execve(c.app_path, c.argv, c.env);
  }
  child_write_exec_failure(errno, c.exec_context);
  _exit(ERR_EXEC & 0xff);
}

}  // namespace

APP_INIT_DATA& wrapper_aid() noexcept { return g_aid; }

// ---------------------------------------------------------------------------
// Starting
// ---------------------------------------------------------------------------

int TASK::run(int argc, char** argv) noexcept {
  if (!fraction_done_filename.empty()) kavri_delete_file(fraction_done_filename.c_str());

  // An application text longer than its 255-character buffer would name a
  // different program if it were cut; the task is refused like a missing
  // program instead.
  if (application.size() >= static_cast<std::size_t>(TASK_APP_NAME_LEN)) {
    std::fprintf(stderr, "application name longer than %d characters: %s\n", TASK_APP_NAME_LEN - 1,
                 application.c_str());
    return TASK_PROGRAM_MISSING;
  }
  const PROGRAM_LOOKUP program = find_task_program(application, "", g_aid.project_dir);
  char app_path[KAVRI_PATH_LEN];
  bounded_copy(app_path, program.path);
  if (!kavri_file_exists(app_path)) {
    std::fprintf(stderr, "application %s missing\n", app_path);
    log_line("%s: %s\n", task_label(*this).c_str(), describe_program(program).c_str());
    return TASK_PROGRAM_MISSING;
  }

  if (append_cmdline_args) {
    for (int i = 1; i < argc; ++i) {
      command_line += ' ';
      command_line += argv[i];
    }
  }
  log_line("wrapper: running %s (%s)\n", app_path, command_line.c_str());

  // The argument vector: the program path, then the words of the command
  // line copied into a 4096-byte buffer. A longer line is refused like one
  // with too many words: cut, its last word would reach the program
  // changed or its last arguments not at all.
  if (command_line.size() >= static_cast<std::size_t>(TASK_ARG_TEXT_LEN)) {
    log_line("wrapper: command line of %s longer than %d characters\n", application.c_str(),
             TASK_ARG_TEXT_LEN - 1);
    return ERR_BUFFER_OVERFLOW;
  }
  char arg_text[TASK_ARG_TEXT_LEN];
  bounded_copy(arg_text, command_line);
  char* child_argv[TASK_ARGV_LEN];
  child_argv[0] = app_path;
  int nwords = parse_command_line(arg_text, child_argv + 1, TASK_MAX_WORDS);
  if (nwords > TASK_MAX_WORDS) {
    // More words than the vector holds: running the program with some of
    // its arguments silently dropped could do the wrong work, so the task
    // is not started.
    log_line("wrapper: command line of %s has more than %d words\n", application.c_str(),
             TASK_MAX_WORDS);
    return ERR_BUFFER_OVERFLOW;
  }

  REDIRECT out, in, err;
  prepare_redirect(out, stdout_filename, STDOUT_FILENO, O_WRONLY | O_CREAT | O_APPEND, "stdout");
  prepare_redirect(in, stdin_filename, STDIN_FILENO, O_RDONLY, "stdin");
  if (!in.wanted) {
    // The wrapper's own standard input is not the task's: under a
    // supervisor it may be a pipe that never ends, and a task reading it
    // would wait forever (or take input meant for someone else).
    in.wanted = true;
    in.target_fd = STDIN_FILENO;
    in.flags = O_RDONLY;
    in.path = "/dev/null";
    std::snprintf(in.message, sizeof in.message, "Can't open /dev/null for stdin; exiting\n");
  }
  prepare_redirect(err, stderr_filename, STDERR_FILENO, O_WRONLY | O_CREAT | O_APPEND, "stderr");

  // Log lines formed before the fork: the child may not format one. A
  // failed exec's line names the program as exec looked for it: a
  // relative path counts from exec_dir.
  char chdir_message[MESSAGE_LEN];
  char exec_context[MESSAGE_LEN];
  {
    char prefix[KAVRI_MSG_PREFIX_LEN];
    kavri_msg_prefix(prefix, sizeof prefix);
    std::snprintf(chdir_message, sizeof chdir_message, "%s chdir() to %s failed\n", prefix,
                  exec_dir.c_str());
    const bool from_exec_dir = !exec_dir.empty() && app_path[0] != '/';
    std::snprintf(exec_context, sizeof exec_context,
                  "%s %s: its program %s%s%s could not be run: ", prefix, task_label(*this).c_str(),
                  program_path_text(program).c_str(),
                  from_exec_dir ? ", looked up from the exec_dir " : "",
                  from_exec_dir ? exec_dir.c_str() : "");
  }
  char** env = nullptr;
  if (!env_vars.empty()) {
    set_up_env_vars(&env, static_cast<int>(env_vars.size()));
    // Without its vector the task would run with the wrapper's whole
    // environment instead of only its own entries.
    if (env == nullptr) return ERR_MALLOC;
  }

  children_cpu_at_start = children_user_cpu_time();
  CHILD_PREP prep{&out,     &in,        &err, chdir_message, exec_dir.c_str(),
                  app_path, child_argv, env,  exec_context};
  pid_t task_pid = 0;
  const int rc = guardian_start(run_child, &prep, application.c_str(), guardian, task_pid);
  std::free(env);
  if (rc != 0) return rc;
  pid = task_pid;
  stopped = false;
  elapsed_time = 0;
  note_task_started(*this);
  return 0;
}

void TASK::set_up_env_vars(char*** env, int nvars) noexcept {
  if (nvars < 0) nvars = 0;
  char** v = static_cast<char**>(std::calloc(static_cast<std::size_t>(nvars) + 1, sizeof(char*)));
  if (v != nullptr) {
    for (int i = 0; i < nvars && i < static_cast<int>(env_vars.size()); ++i) {
      v[i] = const_cast<char*>(env_vars[static_cast<std::size_t>(i)].c_str());
    }
  }
  *env = v;
}

// ---------------------------------------------------------------------------
// Watching
// ---------------------------------------------------------------------------

bool TASK::poll(int& status, double kill_grace_seconds) noexcept {
  reap_adopted_children();
  if (time_limit != 0 && elapsed_time > time_limit) {
    log_line("task %s reached time limit %.0f\n", application.c_str(), time_limit);
    // The task's CPU time up to the kill counts for the job: a last sample
    // of its tree now, and what its processes used once they are reaped.
    cpu_time();
    kill(kill_grace_seconds);
    exit_cpu_time = ended_cpu > max_tree_cpu_time ? ended_cpu : max_tree_cpu_time;
    status = 0;
    return true;
  }
  int wait_status = 0;
  switch (guardian_poll(guardian, wait_status)) {
    case GUARDIAN_POLL::RUNNING:
      return false;
    case GUARDIAN_POLL::ENDED:
      break;
    case GUARDIAN_POLL::LOST:
      // The end of the task cannot be confirmed, so it must not be counted
      // as a success.
      log_line("the guardian of task %s ended before the task\n", application.c_str());
      wait_status = TASK_WAIT_FAILED_STATUS;
      break;
  }
  note_task_reaped(*this);
  end_task_leftovers(*this, kill_grace_seconds);
  exit_cpu_time = ended_cpu > max_tree_cpu_time ? ended_cpu : max_tree_cpu_time;
  status = wait_status;
  return true;
}

void TASK::stop() noexcept {
  signal_task_processes(*this, SIGSTOP);
  stopped = true;
}

void TASK::resume() noexcept {
  signal_task_processes(*this, SIGCONT);
  stopped = false;
}

void TASK::kill(double grace_seconds) noexcept {
  // Every process of the task, stopped ones included (they are continued
  // so that they act on the termination signal), its group and what it
  // left running; SIGKILL for those still there after the grace.
  end_task_processes({this}, grace_seconds);
  stopped = false;
}

double TASK::cpu_time() noexcept {
  const double t = task_processes_cpu_time(*this);
  if (t > max_tree_cpu_time) max_tree_cpu_time = t;
  return max_tree_cpu_time;
}

double TASK::fraction_done() noexcept {
  if (fraction_done_filename.empty()) return 0;
  FILE* f = nullptr;
  const int rc = kavri_fopen_regular(fraction_done_filename.c_str(), 0, f);
  if (rc == ERR_INVALID_PARAM && message_repeats_show(g_fraction_file_refused)) {
    // Once a poll would fill the log: a few lines, then silence.
    log_line("fraction done file %s is not a regular file; not read\n",
             fraction_done_filename.c_str());
  }
  if (f == nullptr) return 0;
  // A file shorter than 32 bytes makes the seek fail; reading then starts
  // at its beginning.
  std::fseek(f, -FRACTION_TAIL_BYTES, SEEK_END);
  double value = 0;
  char line[FRACTION_LINE_LEN];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    double x;
    if (std::sscanf(line, "%lf", &x) == 1) value = x;
  }
  std::fclose(f);
  if (std::isnan(value) || value < 0) return 0;
  if (value > 1) return 1;
  return value;
}

bool TASK::has_checkpointed() noexcept {
  if (checkpoint_filename.empty()) return false;
  struct stat st;
  if (stat(checkpoint_filename.c_str(), &st) != 0) return false;
  bool changed = !first_checkpoint_check && st.st_mtime != last_checkpoint_stat.st_mtime;
  first_checkpoint_check = false;
  last_checkpoint_stat = st;
  return changed;
}

// ---------------------------------------------------------------------------
// Daemons
// ---------------------------------------------------------------------------

int start_daemons(int argc, char** argv) noexcept {
  for (TASK& d : wrapper_job().daemons) {
    int rc = d.run(argc, argv);
    if (rc != 0) return rc;
  }
  return 0;
}

void kill_daemons(double grace_seconds) noexcept {
  std::vector<TASK*> running;
  for (TASK& d : wrapper_job().daemons) {
    if (d.pid != 0 && !d.ended) running.push_back(&d);
  }
  if (!running.empty()) end_task_processes(running, grace_seconds);
}
