// fuzz/unzip_fuzz.cpp - the archive extractor on arbitrary archive bytes.
//
// Each input is written as an archive into a fresh temporary directory and
// extracted there (nothing may land beside the extraction root), then
// listed and tested (neither may write anything), then extracted to memory
// by member name; the directory is removed afterwards. Standard input is
// /dev/null so that the question after a failed write is answered "no" (which ends the archive),
// and files are limited to 1 MiB so that highly compressed inputs end quickly with a failed write.
// The extractor's messages and the listings on standard output go to /dev/null: they would
// otherwise flood the fuzzer's log, which the same size limit applies to.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zip/extract/unzip.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_test_hooks.h"

namespace {

void remove_tree(const std::string& path) {
  std::error_code ec;
  // Extracted directories may be read-only; open them up before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ec);
}

bool set_up() {
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::close(null_fd);
  }
  uz_set_message_fd_for_fuzzing(::open("/dev/null", O_WRONLY));
  int quiet_fd = ::open("/dev/null", O_WRONLY);
  if (quiet_fd >= 0) {
    ::dup2(quiet_fd, 1);
    ::close(quiet_fd);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 1u << 20;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = set_up();
  (void)ready;
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/unzip_fuzz.XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return 0;
  std::string dir = templ;
  std::string archive = dir + "/in.zip";
  int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string root = dir + "/out";
    unzip_command({"unzip", "-oq", "-d", root, archive});
    // Nothing may appear beside the archive and the extraction root.
    auto only_archive_and_root = [&dir] {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string leaf = entry.path().filename().string();
        if (leaf != "in.zip" && leaf != "out") std::abort();
      }
    };
    only_archive_and_root();
    // Listing and testing write nothing, not even the root they are given.
    remove_tree(root);
    for (const char* action : {"-l", "-tq"}) {
      unzip_command({"unzip", action, "-d", root, archive});
      only_archive_and_root();
      std::error_code ec;
      if (std::filesystem::exists(root, ec)) std::abort();
    }
    UNZIP_BUFFER buf;
    if (unzipToMemory(archive.c_str(), "a", &buf) == 1) unzip_buffer_free(&buf);
  }
  remove_tree(dir);
  return 0;
}
