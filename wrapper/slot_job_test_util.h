// wrapper/slot_job_test_util.h - running the wrapper on a small job under
// kavri-slot, for the end-to-end tests.
//
// A SlotJob holds a job directory (job.xml and shell-script tasks) and a
// slot directory, both inside one temporary directory. run() starts
// kavri-slot with an event log and returns its status, the slot's
// stderr.txt and the logged events.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support/test_util.h"

namespace kavri_test {

struct SLOT_RUN {
  int status = -1;                  // kavri-slot's exit status (the wrapper's)
  std::string client_err;           // kavri-slot's own standard error
  std::string wrapper_err;          // the slot's stderr.txt
  std::vector<std::string> events;  // JSON lines of the event log
};

class SlotJob {
 public:
  SlotJob() {
    mkdir(job_dir().c_str(), 0755);
    mkdir(slot_dir().c_str(), 0755);
  }
  std::string job_dir() const { return tmp_.file("job"); }
  std::string slot_dir() const { return tmp_.file("slot"); }
  std::string slot_file(const std::string& name) const { return slot_dir() + "/" + name; }

  void job_xml(const std::string& xml) { write_file(job_dir() + "/job.xml", xml); }
  /// Entries ("NAME=value") added to kavri-slot's environment, which the
  /// wrapper and the tasks inherit.
  void set_env(std::vector<std::string> env) { env_ = std::move(env); }
  /// A shell-script task in the job directory; it runs in the slot.
  void script(const std::string& name, const std::string& body, bool executable = true) {
    std::string path = job_dir() + "/" + name;
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), executable ? 0755 : 0644);
  }

  /// Runs kavri-slot on the job. With 'detached' it runs under a shell
  /// that writes its output to a file and reaps it, so that the run ends
  /// when kavri-slot ends even if the wrapper stays behind (the client's
  /// death): the wrapper then holds no pipe of the test.
  SLOT_RUN run(const std::vector<std::string>& slot_args = {},
               const std::vector<std::string>& app_args = {}, bool detached = false) const {
    std::string events = tmp_.file("events.jsonl");
    std::vector<std::string> argv = {
        bin_path("kavri-slot"), "--quiet", "--slot", slot_dir(), "--events", events};
    argv.insert(argv.end(), slot_args.begin(), slot_args.end());
    argv.push_back(job_dir());
    if (!app_args.empty()) {
      argv.push_back("--");
      argv.insert(argv.end(), app_args.begin(), app_args.end());
    }
    std::string client_out = tmp_.file("client.out");
    if (detached) {
      argv.insert(argv.begin(), {"/bin/sh", "-c", "\"$0\" \"$@\" > '" + client_out + "' 2>&1"});
    }
    RunResult r = run_program(argv, "", "", env_);
    SLOT_RUN out;
    out.status = r.status;
    out.client_err = detached ? read_file(client_out) : r.err;
    out.wrapper_err = read_file(slot_file("stderr.txt"));
    std::string log = read_file(events);
    std::size_t pos = 0;
    while (pos < log.size()) {
      std::size_t eol = log.find('\n', pos);
      if (eol == std::string::npos) eol = log.size();
      out.events.push_back(log.substr(pos, eol - pos));
      pos = eol + 1;
    }
    return out;
  }

 private:
  ScopedTempDir tmp_;
  std::vector<std::string> env_;
};

/// The number after "\"<field>\":" in a JSON line, or -1 when absent.
inline double json_number(const std::string& line, const std::string& field) {
  std::size_t at = line.find("\"" + field + "\":");
  if (at == std::string::npos) return -1;
  return std::strtod(line.c_str() + at + field.size() + 3, nullptr);
}

inline bool is_event(const std::string& line, const std::string& kind) {
  return line.find("\"event\":\"" + kind + "\"") != std::string::npos;
}

/// The values of 'field' over the events of kind 'kind', in order.
inline std::vector<double> event_values(const SLOT_RUN& r, const std::string& kind,
                                        const std::string& field) {
  std::vector<double> v;
  for (const std::string& e : r.events) {
    if (is_event(e, kind)) v.push_back(json_number(e, field));
  }
  return v;
}

/// The "exit" events (one per run of the wrapper).
inline std::vector<std::string> exits(const SLOT_RUN& r) {
  std::vector<std::string> v;
  for (const std::string& e : r.events) {
    if (is_event(e, "exit")) v.push_back(e);
  }
  return v;
}

/// True while 'pid' runs (a zombie does not count).
inline bool process_alive(int pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

/// Waits up to 'seconds' for 'pid' to be gone.
inline bool wait_gone(int pid, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (!process_alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

/// A pid written by a task into a slot file, 0 if none.
inline int pid_in(const std::string& path) { return std::atoi(read_file(path).c_str()); }

/// Count of 'needle' in 'hay'.
inline int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace kavri_test
