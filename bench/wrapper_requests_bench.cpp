// bench/wrapper_requests_bench.cpp - how fast the wrapper carries out the
// client's requests, and what it costs while a task runs.
//
// Usage: wrapper_requests_bench [--wrapper PATH] [--tries N]
//                               [--idle-seconds S] [--tsv]
//
// The program is the client: it lays out a slot (soft-link files,
// init_data.xml with its own pid, the mapped segment), starts the wrapper
// there on a one-task job whose task writes its fraction done once and
// then sleeps, sends a heartbeat every second and takes the status
// reports. Then:
//   1. its cost: over S seconds (default 60) of the sleeping task, in
//      windows of about 10 s, the run time of the wrapper's threads (the
//      scheduler's nanoseconds from /proc/PID/task/*/schedstat) as a share
//      of one core, the minimum, median and maximum of the windows; over
//      the whole time each thread's run time and wakes, the guardian's run
//      time, the status reports, and beside them the run time of a thread
//      of this program that only sleeps 0.1 s at a time (what the timer
//      thread's ten wakes a second cost at the least on this machine); the
//      resident sizes (VmRSS, VmHWM; the proportional share, Pss, of the
//      wrapper and of the guardian);
//   2. N suspends and N resumes (default 12) at random moments of the
//      wrapper's poll second: the time from the request put into the
//      segment to the task's process seen stopped, and continued, in
//      /proc/PID/stat (looked at every 0.1 ms);
//   3. N ends of the job, quit and abort in turn, each in a run of its own:
//      the time from the request to the task's process gone.
// Prints the minimum, median and maximum of each latency and of the CPU
// share, and the other figures; with --tsv one line per figure:
//   name <TAB> minimum <TAB> median <TAB> maximum <TAB> count
//       (the latencies in seconds, cpu_share_percent over the windows)
//   name <TAB> value                                          (the others)
// The exit status is 1 when a request was not carried out within 10 s.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/app_client_shm.h"
#include "api/shmem.h"
#include "client/slot_setup.h"
#include "lib/slot_files.h"

namespace {

const char USAGE[] =
    "usage: wrapper_requests_bench [--wrapper PATH] [--tries N] [--idle-seconds S] [--tsv]\n";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}
void pause_for(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
bool write_text(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream out(path);
  out << text;
  out.close();
  return out && chmod(path.c_str(), mode) == 0;
}

// The number after 'field' ("VmRSS:") in /proc/PID/status-like text.
long status_field(const std::string& text, const char* field) {
  std::size_t at = text.find(field);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::strlen(field));
}

// State letter of process 'pid' ('R', 'S', 'T', 'Z', ...), 0 when gone.
char state_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* close_paren = std::strrchr(buf, ')');
  return close_paren != nullptr && close_paren[1] == ' ' ? close_paren[2] : 0;
}

// Run time (ns) and wakes (context switches) of each thread of 'pid'.
struct THREAD_COST {
  std::string tid;
  double run_seconds = 0;
  long wakes = 0;
};
std::vector<THREAD_COST> thread_costs(pid_t pid) {
  std::vector<THREAD_COST> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task/";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      THREAD_COST c;
      c.tid = e->d_name;
      std::istringstream st(read_text(dir + c.tid + "/schedstat"));
      double ns = 0;
      st >> ns;
      c.run_seconds = ns / 1e9;
      const std::string status = read_text(dir + c.tid + "/status");
      c.wakes = status_field(status, "\nvoluntary_ctxt_switches:") +
                status_field(status, "nonvoluntary_ctxt_switches:");
      out.push_back(c);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end(), [](const THREAD_COST& a, const THREAD_COST& b) {
    return std::stol(a.tid) < std::stol(b.tid);
  });
  return out;
}
double total_run(const std::vector<THREAD_COST>& v) {
  double t = 0;
  for (const THREAD_COST& c : v) t += c.run_seconds;
  return t;
}

// One slot and the client's side of it.
class Client {
 public:
  explicit Client(const std::string& wrapper) : wrapper_(wrapper) {}
  ~Client() {
    stop();
    if (!top_.empty()) {
      const std::string rm = "rm -rf '" + top_ + "'";
      if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", top_.c_str());
    }
  }

  // Makes the job and the slot. False with a message on failure.
  bool set_up() {
    char tmpl[] = "/tmp/wrapper_requests_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return fail("mkdtemp");
    top_ = tmpl;
    job_ = top_ + "/job";
    slot_ = top_ + "/slot";
    if (mkdir(job_.c_str(), 0755) != 0 || mkdir(slot_.c_str(), 0755) != 0) return fail("mkdir");
    // The task's own process is the sleep: its pid is the shell's.
    if (!write_text(job_ + "/task.sh",
                    "#!/bin/sh\necho 0.5 > fraction_done\necho $$ > task.pid\nexec sleep 100000\n",
                    0755) ||
        !write_text(job_ + "/job.xml",
                    "<job_desc><task><application>task.sh</application>"
                    "<fraction_done_filename>fraction_done</fraction_done_filename>"
                    "<checkpoint_filename>checkpoint</checkpoint_filename></task></job_desc>\n")) {
      return fail("writing the job");
    }
    std::string err;
    std::vector<std::string> linked;
    if (!link_job_files(job_, slot_, linked, err)) return fail(err.c_str());
    SLOT_INIT init;
    init.project_dir = job_;
    init.wu_name = "bench";
    init.client_pid = static_cast<int>(getpid());
    if (!write_slot_init_data(slot_, init, err)) return fail(err.c_str());
    void* p = nullptr;
    const std::string seg = slot_ + "/" + MMAPPED_FILE_NAME;
    if (create_shmem_mmap(seg.c_str(), SHM_SEGMENT_SIZE, &p) != 0) return fail("the segment");
    shm_ = static_cast<SHARED_MEM*>(p);
    return true;
  }

  // Starts the wrapper and waits for its task to run. False on failure.
  bool start() {
    std::memset(static_cast<void*>(shm_), 0, sizeof *shm_);
    std::remove((slot_ + "/task.pid").c_str());
    reports_ = 0;
    wrapper_pid_ = fork();
    if (wrapper_pid_ < 0) return fail("fork");
    if (wrapper_pid_ == 0) {
      setpgid(0, 0);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (chdir(slot_.c_str()) != 0) _exit(127);
      execl(wrapper_.c_str(), "wrapper", static_cast<char*>(nullptr));
      _exit(127);
    }
    running_ = true;
    client_ = std::thread([this] { serve(); });
    const auto start = Clock::now();
    while (seconds_since(start) < 30) {
      task_pid_ = std::atoi(read_text(slot_ + "/task.pid").c_str());
      if (task_pid_ > 0 && state_of(task_pid_) != 0) return true;
      pause_for(0.01);
    }
    std::fprintf(stderr, "%s", read_text(slot_ + "/" + STDERR_FILE_NAME).c_str());
    return fail("starting the task");
  }

  // Ends the run: waits up to 'seconds' for the wrapper to exit, then
  // kills its group.
  void finish(double seconds) {
    const auto start = Clock::now();
    int status = 0;
    while (wrapper_pid_ > 0 && waitpid(wrapper_pid_, &status, WNOHANG) == 0) {
      if (seconds_since(start) > seconds) {
        kill(-wrapper_pid_, SIGKILL);
        waitpid(wrapper_pid_, &status, 0);
      } else {
        pause_for(0.01);
      }
    }
    wrapper_pid_ = 0;
    stop();
  }

  // Puts 'text' into control_in once it is empty; returns the moment.
  Clock::time_point send(const char* text) {
    while (!shm_->control_in.send_msg(text)) pause_for(0.0005);
    return Clock::now();
  }

  pid_t wrapper_pid() const { return wrapper_pid_; }
  pid_t task_pid() const { return task_pid_; }
  long reports() const { return reports_.load(); }
  pid_t guardian_pid() const {
    const std::string children = read_text("/proc/" + std::to_string(wrapper_pid_) + "/task/" +
                                           std::to_string(wrapper_pid_) + "/children");
    return static_cast<pid_t>(std::atoi(children.c_str()));
  }

 private:
  bool fail(const char* what) {
    std::fprintf(stderr, "wrapper_requests_bench: %s failed\n", what);
    return false;
  }
  void stop() {
    running_ = false;
    if (client_.joinable()) client_.join();
  }
  // The heartbeats and the status reports, as a client keeps them.
  void serve() {
    auto last_beat = Clock::now() - std::chrono::seconds(2);
    char text[MSG_CHANNEL_BUF_LEN];
    while (running_) {
      if (seconds_since(last_beat) >= 1) {
        shm_->heartbeat_in.send_msg("<heartbeat/>");
        last_beat = Clock::now();
      }
      if (shm_->status_out.get_msg(text)) ++reports_;
      pause_for(0.05);
    }
  }

  std::string wrapper_;
  std::string top_, job_, slot_;
  SHARED_MEM* shm_ = nullptr;
  pid_t wrapper_pid_ = 0;
  pid_t task_pid_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<long> reports_{0};
  std::thread client_;
};

// Waits until 'done' holds for the task's state; seconds from 'from', or
// -1 after 10 s.
template <typename Done>
double latency(pid_t task, Clock::time_point from, Done done) {
  while (!done(state_of(task))) {
    if (seconds_since(from) > 10) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return seconds_since(from);
}

bool g_tsv = false;

constexpr double WINDOW_SECONDS = 10;

// Run time of the calling thread so far.
double own_run_seconds() {
  std::istringstream st(read_text("/proc/thread-self/schedstat"));
  double ns = 0;
  st >> ns;
  return ns / 1e9;
}

// The minimum, median and maximum of 'v' (sorted in place).
struct SPREAD {
  double lo = 0, median = 0, hi = 0;
};
SPREAD spread(std::vector<double>& v) {
  SPREAD s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.lo = v.front();
  s.hi = v.back();
  s.median = (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
  return s;
}

void print_series(const char* name, std::vector<double> v) {
  const SPREAD s = spread(v);
  if (g_tsv) {
    std::printf("%s\t%.6f\t%.6f\t%.6f\t%zu\n", name, s.lo, s.median, s.hi, v.size());
  } else {
    std::printf("%-22s minimum %.4f  median %.4f  maximum %.4f  (%zu windows)\n", name, s.lo,
                s.median, s.hi, v.size());
  }
}

void print_latency(const char* name, std::vector<double> v) {
  const SPREAD s = spread(v);
  if (g_tsv) {
    std::printf("%s\t%.6f\t%.6f\t%.6f\t%zu\n", name, s.lo, s.median, s.hi, v.size());
  } else {
    std::printf("%-22s minimum %6.1f ms  median %6.1f ms  maximum %6.1f ms  (%zu tries)\n", name,
                s.lo * 1e3, s.median * 1e3, s.hi * 1e3, v.size());
  }
}
void print_value(const char* name, double value, const char* unit) {
  if (g_tsv) {
    std::printf("%s\t%.6f\n", name, value);
  } else {
    std::printf("%-22s %.4f %s\n", name, value, unit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string wrapper;
  int tries = 12;
  double idle = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wrapper") == 0 && i + 1 < argc) {
      wrapper = argv[++i];
    } else if (std::strcmp(argv[i], "--tries") == 0 && i + 1 < argc) {
      tries = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc) {
      idle = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--tsv") == 0) {
      g_tsv = true;
    } else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (wrapper.empty()) {
    // The build tree's: bench/ and bin/ side by side.
    std::string self = argv[0];
    const std::size_t slash = self.rfind('/');
    wrapper =
        (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../bin/wrapper";
  }
  // The wrapper starts in the slot: its path must not be relative.
  char* absolute = realpath(wrapper.c_str(), nullptr);
  if (tries < 1 || !(idle > 0) || absolute == nullptr || access(absolute, X_OK) != 0) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  wrapper = absolute;
  std::free(absolute);
  std::mt19937 rng(20);
  // Requests come at any moment of the wrapper's second and of the timer
  // thread's tick.
  std::uniform_real_distribution<double> gap(0.3, 1.3);

  Client client(wrapper);
  if (!client.set_up() || !client.start()) return 1;
  const pid_t pid = client.wrapper_pid();
  const pid_t guardian = client.guardian_pid();

  // 1. The cost over the idle time, after the start has settled, in
  // windows of about 10 s (the machine's other work differs from one to
  // the next). Beside it a thread of this program that only sleeps 0.1 s
  // at a time: what a wake costs on this machine, the floor of the timer
  // thread's ten a second.
  pause_for(2);
  const int windows = std::max(1, static_cast<int>(idle / WINDOW_SECONDS + 0.5));
  std::vector<double> shares;
  std::atomic<bool> idle_over{false};
  double reference_seconds = 0;
  std::thread reference([&] {
    const double start = own_run_seconds();
    while (!idle_over) pause_for(0.1);
    reference_seconds = own_run_seconds() - start;
  });
  const std::vector<THREAD_COST> before = thread_costs(pid);
  const double guardian_before = guardian > 0 ? total_run(thread_costs(guardian)) : 0;
  const long reports_before = client.reports();
  const auto window = Clock::now();
  std::vector<THREAD_COST> last = before;
  for (int w = 0; w < windows; ++w) {
    const auto from = Clock::now();
    pause_for(idle / windows);
    const std::vector<THREAD_COST> now = thread_costs(pid);
    shares.push_back(100 * (total_run(now) - total_run(last)) / seconds_since(from));
    last = now;
  }
  const double wall = seconds_since(window);
  idle_over = true;
  reference.join();
  const std::vector<THREAD_COST>& after = last;
  const double guardian_run =
      guardian > 0 ? total_run(thread_costs(guardian)) - guardian_before : 0;
  const long reports = client.reports() - reports_before;
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  const std::string rollup = read_text("/proc/" + std::to_string(pid) + "/smaps_rollup");
  const std::string g_status = read_text("/proc/" + std::to_string(guardian) + "/status");
  const std::string g_rollup = read_text("/proc/" + std::to_string(guardian) + "/smaps_rollup");
  const double run = total_run(after) - total_run(before);

  // 2. Suspends and resumes.
  std::vector<double> stopped, continued;
  for (int i = 0; i < tries; ++i) {
    pause_for(gap(rng));
    auto sent = client.send("<suspend/>");
    stopped.push_back(latency(client.task_pid(), sent, [](char s) { return s == 'T'; }));
    pause_for(gap(rng));
    sent = client.send("<resume/>");
    continued.push_back(
        latency(client.task_pid(), sent, [](char s) { return s != 'T' && s != 't'; }));
  }
  client.send("<quit/>");
  client.finish(30);

  // 3. Ends of the job, each in a run of its own.
  std::vector<double> ended;
  for (int i = 0; i < tries; ++i) {
    if (!client.start()) return 1;
    pause_for(gap(rng) + 0.2);
    const auto sent = client.send(i % 2 == 0 ? "<quit/>" : "<abort/>");
    ended.push_back(latency(client.task_pid(), sent, [](char s) { return s == 0 || s == 'Z'; }));
    client.finish(30);
  }

  print_latency("suspend_to_stopped", stopped);
  print_latency("resume_to_continued", continued);
  print_latency("quit_abort_to_ended", ended);
  print_series("cpu_share_percent", shares);
  print_value("reference_10hz_percent", 100 * reference_seconds / wall, "% of one core");
  print_value("cpu_seconds", run, "s");
  print_value("window_seconds", wall, "s");
  // Each thread in creation order: the main thread, then the timer thread.
  for (std::size_t t = 0; t < after.size() && t < before.size() && t < 2; ++t) {
    const std::string name = t == 0 ? "main" : "timer";
    print_value((name + "_thread_seconds").c_str(), after[t].run_seconds - before[t].run_seconds,
                "s");
    print_value((name + "_thread_wakes_per_s").c_str(), (after[t].wakes - before[t].wakes) / wall,
                "/s");
  }
  print_value("guardian_cpu_seconds", guardian_run, "s");
  print_value("reports_per_s", reports / wall, "/s");
  print_value("threads", static_cast<double>(after.size()), "");
  print_value("rss_kib", static_cast<double>(status_field(status, "VmRSS:")), "KiB");
  print_value("hwm_kib", static_cast<double>(status_field(status, "VmHWM:")), "KiB");
  print_value("pss_kib", static_cast<double>(status_field(rollup, "\nPss:")), "KiB");
  print_value("guardian_rss_kib", static_cast<double>(status_field(g_status, "VmRSS:")), "KiB");
  print_value("guardian_pss_kib", static_cast<double>(status_field(g_rollup, "\nPss:")), "KiB");
  for (double v : stopped) {
    if (v < 0) return 1;
  }
  for (double v : continued) {
    if (v < 0) return 1;
  }
  for (double v : ended) {
    if (v < 0) return 1;
  }
  return 0;
}
