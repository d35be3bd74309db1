// test_support/test_util.cpp - helpers shared by the test programs.
#include "test_support/test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/eintr.h"

namespace kavri_test {

// Gives tests a scratch directory, whole-file helpers and a way to run a child program to its end.
// A test usually writes its inputs under a ScopedTempDir, passes that path to run_program as cwd
// or in argv, and compares the captured output or the files left behind. The directory lives
// exactly as long as its object, so paths from file() go stale with it. Failure to create it
// aborts the test program, while the free functions report failure through their return values.
ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kavri_test.XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    std::abort();
  }
  path_ = buf.data();
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // Undo any permission changes a test made so that removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Both is_directory and chmod follow links, so the symlink test keeps a linked directory
    // outside the tree from being changed. The chmod comes before the increment because that is
    // when the iterator opens the directory to descend.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

std::string ScopedTempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string without_log_prefixes(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // A last line without a newline ends at the final character: for "ab", eol is 1, the whole
    // text is taken and pos becomes 2, ending the loop.
    if (eol == std::string::npos) eol = text.size() - 1;
    std::string line = text.substr(pos, eol + 1 - pos);
    const size_t close = line.find("):");
    // The length test comes first so that the fixed indexes are valid. "12:34:56 (789): hi" has
    // its "):" at 13, so the text from 15 on is kept, giving "P: hi".
    const bool stamped = line.size() > 11 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                         line[2] == ':' && line[5] == ':' && line.compare(8, 2, " (") == 0 &&
                         close != std::string::npos;
    out += stamped ? "P:" + line.substr(close + 2) : line;
    pos = eol + 1;
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool file_exists(const std::string& path) {
  // lstat does not follow links, so a dangling symlink counts as existing.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& input, const std::vector<std::string>& env) {
  RunResult r;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // An early return leaves status at -1, which no exited or signalled child produces.
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of the input pipe's write end, or it would never see end of
    // file on its own standard input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it is given, hence the copy.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  size_t written = 0;
  if (input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    // With a blocking write, a large input could stall here while the child is itself blocked on a
    // full output pipe.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // Runs until both outputs reach end of file, not until the child exits; a descendant that
  // inherited them keeps the loop going.
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) {
      fds[n] = {out_pipe[0], POLLIN, 0};
      out_i = n++;
    }
    if (err_open) {
      fds[n] = {err_pipe[0], POLLIN, 0};
      err_i = n++;
    }
    if (in_pipe[1] >= 0) {
      fds[n] = {in_pipe[1], POLLOUT, 0};
      in_i = n++;
    }
    if (retry_on_eintr([&] { return poll(fds, n, -1); }) < 0) break;
    auto drain = [&](int idx, int fd, std::string& sink, bool& open) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t k = read(fd, buf, sizeof buf);
      if (k > 0)
        sink.append(buf, static_cast<size_t>(k));
      else if (k == 0 || errno != EINTR)
        open = false;
    };
    drain(out_i, out_pipe[0], r.out, out_open);
    drain(err_i, err_pipe[0], r.err, err_open);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = write(in_pipe[1], input.data() + written, input.size() - written);
      if (k > 0) written += static_cast<size_t>(k);
      // A hard write error abandons the remaining input by counting it as written, so the pipe is
      // closed just below.
      if (k < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written >= input.size()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
  }
  // Still open when the child closed its outputs before taking the whole input.
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int st = 0;
  retry_on_eintr([&] { return waitpid(pid, &st, 0); });
  if (WIFEXITED(st))
    r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    r.status = 128 + WTERMSIG(st);
  return r;
}

std::string bin_path(const std::string& name) { return std::string(KAVRI_BIN_DIR) + "/" + name; }
std::string source_path(const std::string& relative) {
  return std::string(KAVRI_SOURCE_DIR) + "/" + relative;
}
std::string python3() { return KAVRI_PYTHON3; }

}  // namespace kavri_test
