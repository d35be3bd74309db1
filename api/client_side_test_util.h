// api/client_side_test_util.h - the client's side of a slot, for the
// runtime's end-to-end tests: a slot directory with "init_data.xml", the
// shared segment (mapped file or System V), and the test application
// started in it with its standard output read as it comes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/app_client_shm.h"
#include "api/init_data_file.h"
#include "api/shmem.h"
#include "lib/slot_files.h"
#include "test_support/test_util.h"

namespace kavri_test {

/// A slot directory and, once created, the client's view of the segment.
class TestSlot {
 public:
  TestSlot() = default;
  ~TestSlot() {
    if (shm_ && sysv_key_) {
      detach_shmem(shm_);
      destroy_shmem(sysv_key_);
    } else if (shm_) {
      detach_shmem_mmap(shm_, SHM_SEGMENT_SIZE);
    }
  }
  TestSlot(const TestSlot&) = delete;
  TestSlot& operator=(const TestSlot&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string read(const std::string& name) const { return read_file(file(name)); }
  bool exists(const std::string& name) const { return file_exists(file(name)); }

  /// Writes "init_data.xml" with the runtime's own writer.
  bool write_init_data(const APP_INIT_DATA& aid) const {
    FILE* f = std::fopen(file(INIT_DATA_FILE).c_str(), "w");
    if (!f) return false;
    write_init_data_file(f, aid);
    return std::fclose(f) == 0;
  }
  /// Creates "kavri_mmap_file" in the slot.
  bool create_mmap_segment() {
    void* p = nullptr;
    if (create_shmem_mmap(file(MMAPPED_FILE_NAME).c_str(), SHM_SEGMENT_SIZE, &p) != 0) return false;
    shm_ = static_cast<SHARED_MEM*>(p);
    return true;
  }
  /// Creates a System V segment with a key of this test process.
  bool create_sysv_segment(int salt) {
    sysv_key_ = static_cast<key_t>(0x4c000000 | ((getpid() & 0xffff) << 4) | salt);
    destroy_shmem(sysv_key_);
    void* p = nullptr;
    if (create_shmem(sysv_key_, SHM_SEGMENT_SIZE, 0, &p) != 0) return false;
    shm_ = static_cast<SHARED_MEM*>(p);
    return true;
  }
  key_t sysv_key() const { return sysv_key_; }
  SHARED_MEM* shm() const { return shm_; }

  /// Puts a message into a client-to-application channel, waiting up to
  /// 'timeout' seconds for the channel to be empty.
  bool send(MSG_CHANNEL& ch, const char* text, double timeout = 5) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!ch.send_msg(text)) {
      if (std::chrono::steady_clock::now() > end) return false;
      usleep(10000);
    }
    return true;
  }
  /// Waits up to 'timeout' seconds for a message on 'ch'; "" if none.
  std::string receive(MSG_CHANNEL& ch, double timeout = 5) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    char buf[MSG_CHANNEL_BUF_LEN];
    while (!ch.get_msg(buf)) {
      if (std::chrono::steady_clock::now() > end) return "";
      usleep(10000);
    }
    return buf;
  }

 private:
  ScopedTempDir dir_;
  SHARED_MEM* shm_ = nullptr;
  key_t sysv_key_ = 0;
};

/// A program started in a slot, its standard output collected as it comes.
class AppProcess {
 public:
  AppProcess() = default;
  ~AppProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  bool start(const std::vector<std::string>& argv, const std::string& cwd) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    out_fd_ = fds[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    return true;
  }
  /// Starts the test application with 'args' in the slot.
  bool start_app(const std::vector<std::string>& args, const TestSlot& slot) {
    std::vector<std::string> argv = {bin_path("kavri-test-app")};
    argv.insert(argv.end(), args.begin(), args.end());
    return start(argv, slot.path());
  }

  pid_t pid() const { return pid_; }
  const std::string& output() { return drain(0), out_; }

  /// Waits up to 'timeout' seconds for 'text' in the output after byte
  /// 'from'; true when it came.
  bool wait_for(const std::string& text, double timeout, std::size_t from = 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
      if (out_.find(text, from) != std::string::npos) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (!drain(static_cast<int>(std::min<long long>(left.count(), 100)))) {
        return out_.find(text, from) != std::string::npos;  // output closed
      }
    }
  }
  /// Number of "step" lines so far.
  int steps() {
    drain(0);
    int n = 0;
    for (std::size_t at = out_.find("step "); at != std::string::npos;
         at = out_.find("step ", at + 1))
      n++;
    return n;
  }
  /// Waits up to 'timeout' seconds for the process to end; its exit status
  /// (128 + signal when killed), or -1 if it still runs.
  int wait_exit(double timeout) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
      drain(0);
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        drain(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      usleep(20000);
    }
  }
  /// Waits while collecting output, for 'seconds'.
  void pause_for(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) drain(20);
  }

 private:
  // Reads what is available, waiting up to 'ms' for the first byte. False
  // once the output is closed.
  bool drain(int ms) {
    if (out_fd_ < 0) return false;
    struct pollfd p = {out_fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    for (;;) {
      ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n > 0) {
        out_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        close(out_fd_);
        out_fd_ = -1;
        return false;
      }
      return true;  // EAGAIN: nothing more now
    }
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  std::string out_;
};

}  // namespace kavri_test
