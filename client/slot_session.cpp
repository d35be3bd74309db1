// client/slot_session.cpp - the simulated client's main loop.
//
// The loop wakes ten times a second. Each pass carries out the timeline's
// due actions, any keys pressed and the director's actions, puts the next
// queued request into control_in once the application has taken the
// previous one, sends a heartbeat once a second, takes a waiting status
// report, notes changes of the tasks' checkpoint files, and reaps what has
// ended without blocking: the application, or a process of the job that
// kavri-slot adopted when its parent ended.
//
// The client's record of the job (slot_state.h) is kept up to date as the
// application reports checkpoints and ends, so that a session started
// again on the same slot restarts the job where a client would.
#include "client/slot_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "api/app_client_shm.h"
#include "api/shmem.h"
#include "client/progress_display.h"
#include "client/slot_processes.h"
#include "client/slot_state.h"
#include "client/svg_report.h"
#include "client/terminal_keys.h"
#include "lib/error_numbers.h"
#include "lib/slot_files.h"
#include "lib/tag_parse.h"
#include "lib/util.h"

namespace {

// %g drops trailing zeros, so 5.0 reads "5s" and 0.2 reads "0.2s".
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%gs", s);
  return buf;
}

constexpr double TICK = 0.1;

// The progress bar's cells, and the room the rest of the line takes at
// most ("] 100.0%  cpu 00:01:00  elapsed ...  left ...  ckpt 59s ago  suspended").
constexpr int PROGRESS_BAR_CELLS = 30;
constexpr int PROGRESS_BAR_MIN = 8;
constexpr int PROGRESS_TEXT_CELLS = 90;

// How long the job's processes get to end after the application, before
// those still there count as left behind: time for what ends a killed
// application's tree to do so (the wait ends as soon as none is left).
constexpr double LEFTOVER_WAIT = 5;

// A checkpoint CPU time that moved by less than this is the same one.
constexpr double CPU_EPSILON = 1e-9;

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
// platform's client does when it shuts down; a second one, or the end of
// the grace, kills the job.
volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t interrupt_signal = 0;
void on_interrupt(int sig) {
  interrupts = interrupts + 1;
  interrupt_signal = sig;
}

// Modification time of a file in nanoseconds; -1 when it does not exist.
long long mtime_ns(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

class Session : public SESSION_CONTROL {
 public:
  Session(const SLOT_OPTIONS& o, SESSION_DIRECTOR* director, SESSION_RECORD* record)
      : o_(o), director_(director), record_(record) {}
  int run();
  const std::string& slot() const { return slot_; }
  bool finished() const { return outcome_.finish_called; }
  /// How the last run ended, in words.
  std::string verdict() const {
    return run_number_ == 0 ? "not started"
                            : (outcome_.finish_called ? "finished: " : "not finished: ") +
                                  describe_exit(outcome_, o_.app_is_wrapper);
  }

  const SESSION_VIEW& view() const override { return view_; }
  void perform(SLOT_ACTION action, const std::string& how) override;
  void give_up(const std::string& why) override;

 private:
  bool set_up();
  bool start_app();
  void loop_once();
  void handle_interrupts();
  void take_status();
  void watch_checkpoint_files();
  void update_view();
  void show_progress(bool force);
  void note(const std::string& text);
  void add_event(SESSION_EVENT e);
  void finish_run(int wait_status);
  void check_leftovers();
  void kill_job(const std::string& why);
  void save_state();
  void tear_down();
  double now() const { return dtime() - t0_; }
  double run_running_time() const;

  const SLOT_OPTIONS& o_;
  SESSION_DIRECTOR* director_;
  SESSION_RECORD* record_;
  std::vector<TIMELINE_EVENT> timeline_;
  std::vector<std::string> checkpoint_files_;
  std::vector<long long> checkpoint_mtimes_;
  std::string slot_;
  SLOT_STATE state_;
  FILE* log_ = nullptr;
  TERMINAL_KEYS keys_;
  SHARED_MEM* shm_ = nullptr;
  int shm_key_ = -1;
  double t0_ = 0;
  double run_start_ = 0;
  double suspend_began_ = 0;
  double suspended_in_run_ = 0;
  double last_heartbeat_ = -1;
  double last_plain_line_ = -10;
  double last_checkpoint_cpu_ = 0;
  double last_checkpoint_t_ = -1;
  double quit_deadline_ = -1;
  bool heartbeats_ = true;
  bool suspended_ = false;
  bool abort_sent_ = false;
  bool line_drawn_ = false;
  bool have_report_ = false;
  bool given_up_ = false;
  int interrupts_seen_ = 0;
  std::deque<std::string> pending_;
  pid_t pid_ = 0;
  int run_number_ = 0;
  RUN_OUTCOME outcome_;
  PROGRESS_STATE progress_;
  PROGRESS_RATE rate_;
  SESSION_VIEW view_;
};

void Session::add_event(SESSION_EVENT e) {
  e.t = now();
  if (log_ != nullptr) {
    std::fprintf(log_, "%s\n", event_json(e).c_str());
    std::fflush(log_);
  }
  record_->events.push_back(std::move(e));
}

// A line about what happened; on a terminal it goes above the progress line.
void Session::note(const std::string& text) {
  if (!o_.notes) return;
  if (line_drawn_) std::fputs("\r\033[K", stdout);
  line_drawn_ = false;
  std::printf("kavri-slot: %s\n", text.c_str());
  std::fflush(stdout);
  if (o_.live_line && have_report_) show_progress(true);
}

double Session::run_running_time() const {
  if (pid_ == 0) return 0;
  const double t = now();
  return t - run_start_ - suspended_in_run_ - (suspended_ ? t - suspend_began_ : 0);
}

void Session::show_progress(bool force) {
  if (o_.quiet) return;
  const double t = now();
  progress_.elapsed = t;
  progress_.state = pid_ == 0      ? "exited"
                    : suspended_   ? "suspended"
                    : have_report_ ? "running"
                                   : "starting";
  progress_.time_left = suspended_ ? -1 : rate_.time_left();
  progress_.since_checkpoint = last_checkpoint_t_ >= 0 ? t - last_checkpoint_t_ : -1;
  int bar = PROGRESS_BAR_CELLS;
  struct winsize ws {};
  if (o_.live_line && ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    // A line longer than the terminal would wrap and could not be redrawn
    // in place: the bar gives up cells first, as many as the longest line
    // needs, so that it keeps its width while the line's fields come and go.
    bar = std::clamp(static_cast<int>(ws.ws_col) - PROGRESS_TEXT_CELLS, PROGRESS_BAR_MIN,
                     PROGRESS_BAR_CELLS);
  }
  std::string line = format_progress_line(progress_, bar);
  if (!heartbeats_) line += " (no heartbeats)";
  if (o_.live_line) {
    // On a narrower terminal still, the end is cut off.
    if (ws.ws_col > 0 && line.size() >= ws.ws_col) line.resize(ws.ws_col - 1);
    std::printf("\r\033[K%s", line.c_str());
    line_drawn_ = true;
  } else {
    // Plain lines at most once a second, so that a log stays readable.
    if (!force && t - last_plain_line_ < 1.0) return;
    last_plain_line_ = t;
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

void Session::save_state() {
  std::string err;
  if (!write_slot_state(slot_, state_, err)) note(err);
}

bool Session::set_up() {
  std::string err;
  if (!prepare_slot_dir(o_.slot_dir, slot_, err)) {
    std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
    return false;
  }
  const int known = read_slot_state(slot_, state_, err);
  if (known < 0) {
    std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
    return false;
  }
  if (known > 0 && state_.job_dir != o_.job_dir) {
    std::fprintf(stderr, "kavri-slot: slot %s holds the job of %s; give another slot\n",
                 slot_.c_str(), state_.job_dir.c_str());
    return false;
  }
  const bool restart = known > 0 && state_.starts > 0;
  if (!restart) {
    std::vector<std::string> linked;
    if (!link_job_files(o_.job_dir, slot_, linked, err)) {
      std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
      return false;
    }
    // Output archives get soft links to a directory outside the slot, as
    // the platform's client gives every output file.
    std::vector<std::string> outputs = job_output_archives(o_.job_dir + "/" + JOB_FILE_NAME);
    outputs.insert(outputs.end(), o_.outputs.begin(), o_.outputs.end());
    const std::string out_dir = o_.output_dir.empty() ? slot_ + ".out" : o_.output_dir;
    if (!outputs.empty() && !make_dirs(out_dir, err)) {
      std::fprintf(stderr, "kavri-slot: can't make output directory: %s\n", err.c_str());
      return false;
    }
    for (const std::string& name : outputs) {
      if (!write_soft_link(slot_, name, out_dir + "/" + name, err)) {
        std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
        return false;
      }
    }
    state_ = SLOT_STATE();
    state_.job_dir = o_.job_dir;
    // Before the first start, so that the wrapper counts it among the
    // slot's own files.
    if (!write_slot_state(slot_, state_, err)) {
      std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
      return false;
    }
  }
  if (o_.app_is_wrapper) checkpoint_files_ = job_checkpoint_files(o_.job_dir + "/" + JOB_FILE_NAME);
  checkpoint_mtimes_.assign(checkpoint_files_.size(), -1);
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
  if (restart) {
    note(std::string(state_.finished ? "the job in this slot has finished already; starting it "
                                       "again as a client restart"
                                     : "restarting the job in this slot") +
         ": its files stay as they are (nothing is linked or unpacked again), CPU time " +
         format_cpu(state_.checkpoint_cpu_time) + " and elapsed time " +
         format_hms(state_.checkpoint_elapsed_time) + " carried over from its last checkpoint");
  }
  SESSION_EVENT e;
  e.kind = EVENT_KIND::SLOT;
  e.text = slot_;
  e.by = o_.sysv ? "sysv" : "mmap";
  add_event(e);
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
  // What a client hands over at a restart: the job's CPU and elapsed time
  // at its last checkpoint (work after it is done again).
  init.wu_cpu_time = state_.checkpoint_cpu_time;
  init.starting_elapsed_time = state_.checkpoint_elapsed_time;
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
  suspended_in_run_ = 0;
  have_report_ = false;
  quit_deadline_ = -1;
  progress_.checkpoint_cpu_time = state_.checkpoint_cpu_time;
  last_checkpoint_cpu_ = state_.checkpoint_cpu_time;
  rate_.reset();
  ++state_.starts;
  state_.finished = false;
  save_state();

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
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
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
  SESSION_EVENT e;
  e.kind = EVENT_KIND::START;
  e.run = run_number_;
  e.pid = pid;
  add_event(e);
  return true;
}

void Session::perform(SLOT_ACTION action, const std::string& how) {
  const char* msg = slot_action_message(action);
  std::string name = slot_action_name(action);
  SESSION_EVENT e;
  e.kind = EVENT_KIND::ACTION;
  e.text = name;
  e.by = how;
  add_event(e);
  if (msg != nullptr) {
    pending_.push_back(msg);
    if (action == SLOT_ACTION::SUSPEND && !suspended_) {
      suspended_ = true;
      suspend_began_ = now();
    }
    if (action == SLOT_ACTION::RESUME && suspended_) {
      suspended_ = false;
      suspended_in_run_ += now() - suspend_began_;
    }
    if (action == SLOT_ACTION::ABORT) abort_sent_ = true;
    note(how + ": " + name);
    return;
  }
  switch (action) {
    case SLOT_ACTION::STOP_HEARTBEATS:
      heartbeats_ = false;
      note(how + ": heartbeats stopped");
      break;
    case SLOT_ACTION::START_HEARTBEATS:
      heartbeats_ = true;
      note(how + ": heartbeats resumed");
      break;
    case SLOT_ACTION::KILL_APP:
      if (pid_ > 0) kill(pid_, SIGKILL);
      note(how + ": application killed");
      break;
    case SLOT_ACTION::DIE:
      note(how + ": the client dies now, leaving the application running");
      keys_.stop();
      if (log_ != nullptr) std::fflush(log_);
      raise(SIGKILL);
      break;
    default:
      break;
  }
}

void Session::give_up(const std::string& why) {
  given_up_ = true;
  kill_job(why);
}

// Ends every process of the job at once: the application and whatever it
// started, wherever it runs.
void Session::kill_job(const std::string& why) {
  const int n = kill_job_processes(pid_);
  note(why + ": killed the job (" + std::to_string(n) + (n == 1 ? " process)" : " processes)"));
}

void Session::take_status() {
  char text[MSG_CHANNEL_BUF_LEN];
  if (!shm_->status_out.get_msg(text)) return;
  double v;
  if (parse_double(text, "<current_cpu_time>", v)) progress_.current_cpu_time = v;
  if (parse_double(text, "<checkpoint_cpu_time>", v)) progress_.checkpoint_cpu_time = v;
  if (parse_double(text, "<fraction_done>", v)) progress_.fraction_done = v;
  have_report_ = true;
  rate_.add(state_.elapsed_time + run_running_time(), progress_.fraction_done);
  SESSION_EVENT e;
  e.kind = EVENT_KIND::STATUS;
  e.current_cpu_time = progress_.current_cpu_time;
  e.checkpoint_cpu_time = progress_.checkpoint_cpu_time;
  e.fraction_done = progress_.fraction_done;
  add_event(e);
  // A checkpoint CPU time that moved is the client's sign of a checkpoint:
  // it is what a restart carries over.
  if (std::fabs(progress_.checkpoint_cpu_time - last_checkpoint_cpu_) > CPU_EPSILON) {
    last_checkpoint_cpu_ = progress_.checkpoint_cpu_time;
    last_checkpoint_t_ = now();
    ++view_.checkpoints;
    view_.last_checkpoint_t = last_checkpoint_t_;
    e.kind = EVENT_KIND::CHECKPOINT;
    add_event(e);
    state_.checkpoint_cpu_time = progress_.checkpoint_cpu_time;
    state_.checkpoint_elapsed_time = state_.elapsed_time + run_running_time();
    save_state();
  }
  show_progress(false);
}

// A task's checkpoint file that changed is a checkpoint being written now,
// before the wrapper has noticed it; the chaos runs aim at such moments.
void Session::watch_checkpoint_files() {
  if (pid_ == 0) return;
  for (std::size_t i = 0; i < checkpoint_files_.size(); ++i) {
    const long long m = mtime_ns(slot_ + "/" + checkpoint_files_[i]);
    if (m >= 0 && m != checkpoint_mtimes_[i]) {
      ++view_.checkpoints;
      view_.last_checkpoint_t = now();
    }
    checkpoint_mtimes_[i] = m;
  }
}

void Session::update_view() {
  view_.t = now();
  view_.run = run_number_;
  view_.running = pid_ > 0;
  view_.suspended = suspended_;
  view_.heartbeats = heartbeats_;
  view_.have_report = have_report_;
  view_.fraction_done = progress_.fraction_done;
  view_.running_time = state_.elapsed_time + run_running_time();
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
  watch_checkpoint_files();
  update_view();
  if (director_ != nullptr && pid_ > 0) director_->tick(*this);
  // One request at a time: the application empties control_in itself.
  if (!pending_.empty() && shm_->control_in.send_msg(pending_.front().c_str())) {
    SESSION_EVENT e;
    e.kind = EVENT_KIND::SENT;
    e.text = pending_.front();
    add_event(e);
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

void Session::handle_interrupts() {
  if (interrupts != interrupts_seen_) {
    if (interrupts_seen_ == 0) {
      note(
          "interrupted: asking the application to quit (interrupt again to kill it; killed "
          "after " +
          seconds_text(o_.quit_grace) + " anyway)");
      perform(SLOT_ACTION::QUIT, "signal");
      quit_deadline_ = now() + o_.quit_grace;
    } else if (interrupts_seen_ == 1) {
      kill_job("interrupted again");
    }
    interrupts_seen_ = interrupts;
  }
  if (quit_deadline_ >= 0 && pid_ > 0 && now() >= quit_deadline_) {
    quit_deadline_ = -1;
    kill_job("the application did not end within " + seconds_text(o_.quit_grace) + " of the quit");
  }
}

void Session::finish_run(int wait_status) {
  state_.elapsed_time += run_running_time();
  pid_ = 0;
  outcome_ = RUN_OUTCOME();
  set_wait_status(wait_status, outcome_);
  read_markers(slot_, outcome_);
  // A last report may have come in just before the exit.
  take_status();
  if (line_drawn_) {
    std::fputs("\n", stdout);
    line_drawn_ = false;
  }
  state_.finished = outcome_.finish_called;
  save_state();
  std::string markers = outcome_.finish_called ? FINISH_MARKER_NAME : "no finish marker";
  if (outcome_.temporary_exit) {
    markers += std::string(", ") + TEMPORARY_EXIT_NAME + " (delay " +
               std::to_string(outcome_.temporary_delay) + "s" +
               (outcome_.temporary_reason.empty() ? "" : ": " + outcome_.temporary_reason) + ")";
  }
  const std::string log = slot_ + "/" + STDERR_FILE_NAME;
  const bool failed = outcome_.signal != 0 || outcome_.exit_code != 0;
  if (failed && access(log.c_str(), F_OK) == 0) markers += "; its log: " + log;
  note("run " + std::to_string(run_number_) + ": application " +
       describe_exit(outcome_, o_.app_is_wrapper) + "; " + markers);
  SESSION_EVENT e;
  e.kind = EVENT_KIND::EXIT;
  e.run = run_number_;
  e.status = outcome_.exit_code;
  e.signal = outcome_.signal;
  e.finish_called = outcome_.finish_called;
  e.temporary_exit = outcome_.temporary_exit;
  e.temporary_delay = outcome_.temporary_delay;
  e.temporary_reason = outcome_.temporary_reason;
  add_event(e);
}

// Processes of the job that outlive the application are a fault of the
// job (or of the wrapper): noted, and under a director ended, so that the
// next run starts clean.
void Session::check_leftovers() {
  const std::vector<int> left = wait_job_processes(LEFTOVER_WAIT);
  if (left.empty()) return;
  SESSION_EVENT e;
  e.kind = EVENT_KIND::LEFTOVERS;
  e.count = static_cast<int>(left.size());
  e.text = describe_processes(left);
  add_event(e);
  note(std::to_string(left.size()) + " process" + (left.size() == 1 ? "" : "es") +
       " of the job still running after the application ended: " + e.text);
  if (director_ != nullptr) kill_job_processes(0);
}

// Also called after a failed set_up, so each part checks whether it exists and is marked as gone
// afterwards.
void Session::tear_down() {
  keys_.stop();
  if (shm_ != nullptr) {
    // The System V segment has to be removed explicitly or it would outlive the process. The
    // mapped file is only unmapped and stays in the slot.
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
  adopt_job_orphans();
  if (!set_up() || (interrupts == 0 && !start_app())) {
    tear_down();
    return 2;
  }
  if (pid_ == 0) {  // interrupted before the start
    tear_down();
    return 128 + interrupt_signal;
  }
  if (o_.keys) {
    keys_.start();
    if (keys_.active) note("press ? for the keys");
  }
  int restarts_left = o_.restarts;
  int final_status = 0;
  for (;;) {
    handle_interrupts();
    loop_once();
    const int st = reap_children(pid_);
    if (st != -1) {
      finish_run(st);
      final_status = outcome_.signal != 0 ? 128 + outcome_.signal : outcome_.exit_code;
      if (outcome_.signal == 0) check_leftovers();
      // Interrupted: the session ends with the application, as a shell
      // expects of a program ended by that signal.
      if (interrupts_seen_ > 0) {
        final_status = 128 + interrupt_signal;
        break;
      }
      // Like the platform's client: a job that stopped without finishing
      // (quit, temporary exit, lost client, killed) is started again; a
      // finished, failed or aborted one is not.
      const bool unfinished = run_unfinished(outcome_, abort_sent_);
      if (!unfinished || given_up_) break;
      update_view();
      if (director_ != nullptr) {
        if (!director_->restart(*this, outcome_)) break;
      } else {
        if (restarts_left <= 0) break;
        --restarts_left;
      }
      note("restarting in " + seconds_text(o_.restart_delay));
      kavri_sleep(o_.restart_delay);
      if (interrupts > 0) {
        final_status = 128 + interrupt_signal;
        break;
      }
      if (!start_app()) {
        final_status = 2;
        break;
      }
      continue;
    }
    kavri_sleep(TICK);
  }
  if (outcome_.signal != 0) check_leftovers();
  if (director_ == nullptr && !given_up_ && run_unfinished(outcome_, abort_sent_)) {
    note("the job has not finished; to restart it from its last checkpoint: " +
         restart_command(o_.command, slot_));
  }
  SESSION_EVENT e;
  e.kind = EVENT_KIND::END;
  e.status = final_status;
  add_event(e);
  record_->end_t = now();
  tear_down();
  return final_status;
}

}  // namespace

int session_interrupted() noexcept { return interrupts > 0 ? interrupt_signal : 0; }

int run_slot_session(const SLOT_OPTIONS& options, SESSION_DIRECTOR* director,
                     SESSION_RECORD* record, std::string* slot_out) noexcept {
  SESSION_RECORD own;
  Session s(options, director, record != nullptr ? record : &own);
  const int status = s.run();
  if (slot_out != nullptr) *slot_out = s.slot();
  if (!options.report_file.empty() && !s.slot().empty()) {
    const SESSION_RECORD& r = record != nullptr ? *record : own;
    REPORT_LANE lane;
    lane.title = "session";
    lane.verdict = s.verdict();
    lane.good = s.finished();
    lane.record = &r;
    const std::size_t slash = options.job_dir.find_last_of('/');
    std::string err;
    if (!write_report(options.report_file,
                      "kavri-slot: the job " + options.job_dir.substr(slash + 1) + ", one session",
                      {lane}, err)) {
      std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
    }
  }
  return status;
}
