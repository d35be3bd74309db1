// client/slot_session.cpp - the simulated client's main loop.
//
// The loop wakes ten times a second. Each pass carries out the timeline's
// due actions and any keys pressed, puts the next queued request into
// control_in once the application has taken the previous one, sends a
// heartbeat once a second, takes a waiting status report, and checks
// without blocking whether the application has ended.
#include "client/slot_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "api/app_client_shm.h"
#include "api/shmem.h"
#include "client/progress_display.h"
#include "client/slot_setup.h"
#include "lib/error_numbers.h"
#include "lib/slot_files.h"
#include "lib/tag_parse.h"
#include "lib/util.h"

namespace {

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%gs", s);
  return buf;
}

constexpr double TICK = 0.1;

// Keys tried after the slot's own before giving up.
constexpr unsigned SEGMENT_KEY_TRIES = 4096;

// Creates a System V segment under a key that no other segment has, so
// that two sessions (or a session and anything else on the machine) never
// share one and read each other's messages. The first key tried comes
// from the slot directory (ftok), so one slot keeps one key across runs;
// a taken key, live or left over, is passed by, never removed.
bool create_own_segment(const std::string& slot, int& key_out, void** p) {
  key_t first = ftok(slot.c_str(), 'K');
  if (first == -1) first = static_cast<key_t>(0x4B560000u | (getpid() & 0xFFFF));
  for (unsigned i = 0; i < SEGMENT_KEY_TRIES; ++i) {
    const key_t key = static_cast<key_t>(static_cast<unsigned>(first) + i);
    if (key == IPC_PRIVATE || key == -1) continue;
    const int rc = create_shmem_exclusive(key, SHM_SEGMENT_SIZE, p);
    if (rc == 0) {
      key_out = key;
      return true;
    }
    if (rc != ERR_NOT_UNIQUE) return false;
  }
  return false;
}

// SIGINT and SIGTERM: the first asks the application to quit, as the
// platform's client does when it shuts down; a second one kills it.
volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t interrupt_signal = 0;
void on_interrupt(int sig) {
  interrupts = interrupts + 1;
  interrupt_signal = sig;
}

// The terminal's settings while keys are read one at a time.
struct KEY_INPUT {
  bool active = false;
  termios saved{};

  void start() {
    if (!isatty(0) || tcgetattr(0, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // Ctrl-C still works
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) == 0) active = true;
  }
  void stop() {
    if (active) tcsetattr(0, TCSANOW, &saved);
    active = false;
  }
  int read_key() {
    if (!active) return -1;
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return -1;
    unsigned char c;
    return read(0, &c, 1) == 1 ? c : -1;
  }
};

class Session {
 public:
  explicit Session(const SLOT_OPTIONS& o) : o_(o) {}
  int run();

 private:
  bool set_up();
  bool start_app();
  void loop_once();
  void perform(SLOT_ACTION action, const char* how);
  void take_status();
  void show_progress(bool force);
  void note(const std::string& text);
  void log_json(const std::string& body);
  void finish_run(int wait_status);
  void tear_down();
  double now() const { return dtime() - t0_; }

  const SLOT_OPTIONS& o_;
  std::vector<TIMELINE_EVENT> timeline_;
  std::string slot_;
  FILE* log_ = nullptr;
  KEY_INPUT keys_;
  SHARED_MEM* shm_ = nullptr;
  int shm_key_ = -1;
  double t0_ = 0;
  double run_start_ = 0;
  double last_heartbeat_ = -1;
  double last_plain_line_ = -10;
  bool heartbeats_ = true;
  bool suspended_ = false;
  bool abort_sent_ = false;
  bool line_drawn_ = false;
  bool have_report_ = false;
  std::deque<std::string> pending_;
  pid_t pid_ = 0;
  int run_number_ = 0;
  RUN_OUTCOME outcome_;
  PROGRESS_STATE progress_;
};

void Session::log_json(const std::string& body) {
  if (log_ == nullptr) return;
  std::fprintf(log_, "{\"t\":%.3f,%s}\n", now(), body.c_str());
  std::fflush(log_);
}

// A line about what happened; on a terminal it goes above the progress line.
void Session::note(const std::string& text) {
  if (line_drawn_) std::fputs("\r\033[K", stdout);
  line_drawn_ = false;
  std::printf("kavri-slot: %s\n", text.c_str());
  std::fflush(stdout);
  if (o_.live_line && have_report_) show_progress(true);
}

void Session::show_progress(bool force) {
  if (o_.quiet) return;
  progress_.elapsed = now();
  progress_.state = pid_ == 0      ? "exited"
                    : suspended_   ? "suspended"
                    : have_report_ ? "running"
                                   : "starting";
  std::string line = format_progress_line(progress_);
  if (!heartbeats_) line += " (no heartbeats)";
  if (o_.live_line) {
    std::printf("\r\033[K%s", line.c_str());
    line_drawn_ = true;
  } else {
    // Plain lines at most once a second, so that a log stays readable.
    if (!force && now() - last_plain_line_ < 1.0) return;
    last_plain_line_ = now();
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

bool Session::set_up() {
  std::string err;
  if (!prepare_slot_dir(o_.slot_dir, slot_, err)) {
    std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
    return false;
  }
  std::vector<std::string> linked;
  if (!link_job_files(o_.job_dir, slot_, linked, err)) {
    std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
    return false;
  }
  // Output archives get soft links to a directory outside the slot, as the
  // platform's client gives every output file.
  std::vector<std::string> outputs = job_output_archives(o_.job_dir + "/" + JOB_FILE_NAME);
  outputs.insert(outputs.end(), o_.outputs.begin(), o_.outputs.end());
  std::string out_dir = o_.output_dir.empty() ? slot_ + ".out" : o_.output_dir;
  if (!outputs.empty()) {
    if (mkdir(out_dir.c_str(), 0770) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "kavri-slot: can't make output directory %s: %s\n", out_dir.c_str(),
                   std::strerror(errno));
      return false;
    }
    for (const std::string& name : outputs) {
      if (!write_soft_link(slot_, name, out_dir + "/" + name, err)) {
        std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
        return false;
      }
    }
  }
  void* p = nullptr;
  if (o_.sysv) {
    if (!create_own_segment(slot_, shm_key_, &p)) {
      std::fprintf(stderr, "kavri-slot: can't create a System V segment of its own\n");
      return false;
    }
  } else {
    std::string path = slot_ + "/" + MMAPPED_FILE_NAME;
    if (create_shmem_mmap(path.c_str(), SHM_SEGMENT_SIZE, &p) != 0) {
      std::fprintf(stderr, "kavri-slot: can't create %s\n", path.c_str());
      return false;
    }
  }
  shm_ = static_cast<SHARED_MEM*>(p);
  APP_CLIENT_SHM handle;
  handle.shm = shm_;
  handle.reset_msgs();

  if (!o_.event_log.empty()) {
    log_ = std::fopen(o_.event_log.c_str(), "w");
    if (log_ == nullptr) {
      std::fprintf(stderr, "kavri-slot: can't write event log %s: %s\n", o_.event_log.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  note("slot " + slot_);
  log_json("\"event\":\"slot\",\"path\":" + json_quote(slot_) +
           ",\"segment\":" + json_quote(o_.sysv ? "sysv" : "mmap"));
  return true;
}

bool Session::start_app() {
  std::remove((slot_ + "/" + FINISH_MARKER_NAME).c_str());
  std::remove((slot_ + "/" + TEMPORARY_EXIT_NAME).c_str());
  SLOT_INIT init;
  init.project_dir = o_.job_dir;
  std::size_t slash = o_.job_dir.find_last_of('/');
  init.wu_name = slash == std::string::npos ? o_.job_dir : o_.job_dir.substr(slash + 1);
  init.shm_key = o_.sysv ? shm_key_ : -1;
  init.client_pid = o_.announce_pid ? static_cast<int>(getpid()) : 0;
  init.checkpoint_period = o_.checkpoint_period;
  init.wu_cpu_time = progress_.checkpoint_cpu_time;
  init.prefs_file = o_.prefs_file;
  init.gpus = o_.gpus;
  std::string err;
  if (!write_slot_init_data(slot_, init, err)) {
    std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
    return false;
  }
  // Messages of an earlier run must not reach the new one.
  APP_CLIENT_SHM handle;
  handle.shm = shm_;
  handle.reset_msgs();
  pending_.clear();
  suspended_ = false;
  have_report_ = false;

  std::vector<std::string> args;
  args.push_back(o_.app);
  args.insert(args.end(), o_.app_args.begin(), o_.app_args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "kavri-slot: fork: %s\n", std::strerror(errno));
    return false;
  }
  if (pid == 0) {
    // A process group of its own, as under the platform's client: a Ctrl-C
    // on the terminal reaches kavri-slot alone, which asks the application
    // to quit. Its standard input is not the terminal, which a background
    // group may not read.
    setpgid(0, 0);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0 && null_fd != 0) {
      dup2(null_fd, 0);
      close(null_fd);
    }
    if (chdir(slot_.c_str()) != 0) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "kavri-slot: can't run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  setpgid(pid, pid);  // also here, whichever of the two runs first
  pid_ = pid;
  ++run_number_;
  run_start_ = now();
  note("run " + std::to_string(run_number_) + ": started " + o_.app + " (pid " +
       std::to_string(pid) + ")");
  log_json("\"event\":\"start\",\"run\":" + std::to_string(run_number_) +
           ",\"pid\":" + std::to_string(pid));
  return true;
}

void Session::perform(SLOT_ACTION action, const char* how) {
  const char* msg = slot_action_message(action);
  std::string name = slot_action_name(action);
  log_json("\"event\":\"action\",\"action\":" + json_quote(name) + ",\"by\":" + json_quote(how));
  if (msg != nullptr) {
    pending_.push_back(msg);
    if (action == SLOT_ACTION::SUSPEND) suspended_ = true;
    if (action == SLOT_ACTION::RESUME) suspended_ = false;
    if (action == SLOT_ACTION::ABORT) abort_sent_ = true;
    note(std::string(how) + ": " + name);
    return;
  }
  switch (action) {
    case SLOT_ACTION::STOP_HEARTBEATS:
      heartbeats_ = false;
      note(std::string(how) + ": heartbeats stopped");
      break;
    case SLOT_ACTION::START_HEARTBEATS:
      heartbeats_ = true;
      note(std::string(how) + ": heartbeats resumed");
      break;
    case SLOT_ACTION::KILL_APP:
      if (pid_ > 0) kill(pid_, SIGKILL);
      note(std::string(how) + ": application killed");
      break;
    case SLOT_ACTION::DIE:
      note(std::string(how) + ": the client dies now, leaving the application running");
      keys_.stop();
      if (log_ != nullptr) std::fflush(log_);
      raise(SIGKILL);
      break;
    default:
      break;
  }
}

void Session::take_status() {
  char text[MSG_CHANNEL_BUF_LEN];
  if (!shm_->status_out.get_msg(text)) return;
  double v;
  if (parse_double(text, "<current_cpu_time>", v)) progress_.current_cpu_time = v;
  if (parse_double(text, "<checkpoint_cpu_time>", v)) progress_.checkpoint_cpu_time = v;
  if (parse_double(text, "<fraction_done>", v)) progress_.fraction_done = v;
  have_report_ = true;
  char body[512];
  std::snprintf(body, sizeof body,
                "\"event\":\"status\",\"current_cpu_time\":%.6f,\"checkpoint_cpu_time\":%.6f,"
                "\"fraction_done\":%.6f",
                progress_.current_cpu_time, progress_.checkpoint_cpu_time, progress_.fraction_done);
  log_json(body);
  show_progress(false);
}

void Session::loop_once() {
  double t = now();
  for (TIMELINE_EVENT& ev : timeline_) {
    if (!ev.done && ev.at <= t) {
      ev.done = true;
      char how[32];
      std::snprintf(how, sizeof how, "at %gs", ev.at);
      perform(ev.action, how);
    }
  }
  for (int c; (c = keys_.read_key()) >= 0;) {
    switch (c) {
      case 's':
        perform(SLOT_ACTION::SUSPEND, "key");
        break;
      case 'r':
        perform(SLOT_ACTION::RESUME, "key");
        break;
      case 'q':
        perform(SLOT_ACTION::QUIT, "key");
        break;
      case 'a':
        perform(SLOT_ACTION::ABORT, "key");
        break;
      case 'k':
        perform(SLOT_ACTION::KILL_APP, "key");
        break;
      case 'h':
        perform(heartbeats_ ? SLOT_ACTION::STOP_HEARTBEATS : SLOT_ACTION::START_HEARTBEATS, "key");
        break;
      case '?':
        note("keys: s suspend, r resume, q quit, a abort, h heartbeats on/off, k kill app");
        break;
      default:
        break;
    }
  }
  // One request at a time: the application empties control_in itself.
  if (!pending_.empty() && shm_->control_in.send_msg(pending_.front().c_str())) {
    log_json("\"event\":\"sent\",\"channel\":\"control_in\",\"message\":" +
             json_quote(pending_.front()));
    pending_.pop_front();
  }
  if (heartbeats_ && (last_heartbeat_ < 0 || t - last_heartbeat_ >= 1.0)) {
    shm_->heartbeat_in.send_msg("<heartbeat/>");
    last_heartbeat_ = t;
  }
  take_status();
  if (o_.live_line) show_progress(false);
  if (o_.give_up_after > 0 && pid_ > 0 && t - run_start_ > o_.give_up_after) {
    note("the application ran longer than " + seconds_text(o_.give_up_after) + ": killing it");
    kill(pid_, SIGKILL);
    run_start_ = t;  // once
  }
}

void Session::finish_run(int wait_status) {
  pid_ = 0;
  outcome_ = RUN_OUTCOME();
  if (WIFEXITED(wait_status)) {
    outcome_.exit_code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    outcome_.signal = WTERMSIG(wait_status);
  }
  read_markers(slot_, outcome_);
  // A last report may have come in just before the exit.
  take_status();
  if (line_drawn_) {
    std::fputs("\n", stdout);
    line_drawn_ = false;
  }
  std::string what = outcome_.signal != 0
                         ? "killed by signal " + std::to_string(outcome_.signal)
                         : "exited with status " + std::to_string(outcome_.exit_code);
  std::string markers = outcome_.finish_called ? FINISH_MARKER_NAME : "no finish marker";
  if (outcome_.temporary_exit) {
    markers += std::string(", ") + TEMPORARY_EXIT_NAME + " (delay " +
               std::to_string(outcome_.temporary_delay) + "s" +
               (outcome_.temporary_reason.empty() ? "" : ": " + outcome_.temporary_reason) + ")";
  }
  note("run " + std::to_string(run_number_) + ": application " + what + "; " + markers);
  log_json("\"event\":\"exit\",\"run\":" + std::to_string(run_number_) + ",\"status\":" +
           std::to_string(outcome_.exit_code) + ",\"signal\":" + std::to_string(outcome_.signal) +
           ",\"finish_called\":" + (outcome_.finish_called ? "true" : "false") +
           ",\"temporary_exit\":" + (outcome_.temporary_exit ? "true" : "false") +
           ",\"temporary_delay\":" + std::to_string(outcome_.temporary_delay) +
           ",\"temporary_reason\":" + json_quote(outcome_.temporary_reason));
}

void Session::tear_down() {
  keys_.stop();
  if (shm_ != nullptr) {
    if (o_.sysv) {
      detach_shmem(shm_);
      destroy_shmem(shm_key_);
    } else {
      detach_shmem_mmap(shm_, SHM_SEGMENT_SIZE);
    }
    shm_ = nullptr;
  }
  if (log_ != nullptr) std::fclose(log_);
  log_ = nullptr;
}

int Session::run() {
  timeline_ = o_.timeline;
  heartbeats_ = o_.heartbeats;
  t0_ = dtime();
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  if (!set_up() || !start_app()) {
    tear_down();
    return 2;
  }
  if (o_.keys) {
    keys_.start();
    if (keys_.active) note("press ? for the keys");
  }
  int restarts_left = o_.restarts;
  int final_status = 0;
  int interrupts_seen = 0;
  for (;;) {
    if (interrupts != interrupts_seen) {
      if (interrupts_seen == 0) {
        note("interrupted: asking the application to quit (interrupt again to kill it)");
        perform(SLOT_ACTION::QUIT, "signal");
      } else if (interrupts_seen == 1) {
        note("interrupted again: killing the application");
        kill(pid_, SIGKILL);
      }
      interrupts_seen = interrupts;
    }
    loop_once();
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      finish_run(st);
      final_status = outcome_.signal != 0 ? 128 + outcome_.signal : outcome_.exit_code;
      // Interrupted: the session ends with the application, as a shell
      // expects of a program ended by that signal.
      if (interrupts_seen > 0) {
        final_status = 128 + interrupt_signal;
        break;
      }
      // Like the platform's client: a job that stopped without finishing
      // (quit, temporary exit, lost client, killed) is started again; a
      // finished, failed or aborted one is not.
      bool unfinished = !outcome_.finish_called && !abort_sent_ &&
                        (outcome_.signal != 0 || outcome_.exit_code == 0);
      if (!unfinished || restarts_left <= 0) break;
      --restarts_left;
      note("restarting in " + seconds_text(o_.restart_delay));
      kavri_sleep(o_.restart_delay);
      if (!start_app()) {
        final_status = 2;
        break;
      }
      continue;
    }
    kavri_sleep(TICK);
  }
  log_json("\"event\":\"end\",\"status\":" + std::to_string(final_status));
  tear_down();
  return final_status;
}

}  // namespace

void read_markers(const std::string& slot, RUN_OUTCOME& out) {
  struct stat st;
  out.finish_called = stat((slot + "/" + FINISH_MARKER_NAME).c_str(), &st) == 0;
  out.temporary_exit = false;
  out.temporary_delay = 0;
  out.temporary_reason.clear();
  FILE* f = std::fopen((slot + "/" + TEMPORARY_EXIT_NAME).c_str(), "r");
  if (f == nullptr) return;
  out.temporary_exit = true;
  char line[1024];
  if (std::fgets(line, sizeof line, f)) out.temporary_delay = std::atoi(line);
  if (std::fgets(line, sizeof line, f)) {
    line[std::strcspn(line, "\n")] = '\0';
    out.temporary_reason = line;
  }
  std::fclose(f);
}

int run_slot_session(const SLOT_OPTIONS& options) noexcept {
  Session s(options);
  return s.run();
}
