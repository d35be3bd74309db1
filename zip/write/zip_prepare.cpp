// zip/write/zip_prepare.cpp - an entry's file read and compressed on a
// worker thread.
//
// The compressor's reader and sink are plain functions, so the entry they
// serve is found through the thread's own 'current' record. Each worker
// thread has its own compressor state (DEFLATE_THREAD_STATE), and the
// compressor's output for a given input does not depend on the thread, so
// the data is byte for byte what the writer would have written.
#include "zip/write/zip_prepare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "zip/crc32.h"
#include "zip/write/deflate.h"
#include "zip/zip_format.h"

namespace {

struct WORKER_INPUT {
  int fd = -1;
  std::uint64_t limit = 0;
  bool over_limit = false;
  bool out_of_memory = false;
  ZIP_PREPARED* entry = nullptr;
  bool abandoned = false;  // the writer gave the result up
};

thread_local WORKER_INPUT current;
thread_local char worker_outbuf[ENCODER_OUTBUF_SIZE];

// The writer's reader (file_read), less its fatal ending: an entry that
// outgrows the limit ends its input here and goes back to the writer.
int worker_read(char* buf, unsigned size) {
  WORKER_INPUT& in = current;
  ZIP_PREPARED& p = *in.entry;
  if (in.over_limit) return 0;
  if (p.abandoned != nullptr && p.abandoned->load(std::memory_order_relaxed)) {
    in.abandoned = true;
    return 0;
  }
  const ssize_t n = retry_on_eintr([&] { return ::read(in.fd, buf, size); });
  if (n < 0) {
    p.read_failed = true;
    p.read_errno = errno;
    return -1;
  }
  if (n == 0) return 0;
  p.crc = crc32(p.crc, reinterpret_cast<const unsigned char*>(buf), static_cast<std::size_t>(n));
  p.isize += static_cast<std::uint64_t>(n);
  if (p.isize > in.limit) {
    in.over_limit = true;
    return 0;
  }
  return static_cast<int>(n);
}

void worker_flush(const char* buf, std::size_t len) {
  WORKER_INPUT& in = current;
  if (!in.out_of_memory && !in.entry->data.add(buf, len)) in.out_of_memory = true;
}

}  // namespace

ZIP_DATA_BUFFER::~ZIP_DATA_BUFFER() { release(); }

namespace {

// A temporary file without a name in 'dir'; -1 when none can be made.
int nameless_file(const std::string& dir) {
  const std::string where = dir.empty() ? "." : dir;
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string name = where + "/zsXXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

bool ZIP_DATA_BUFFER::add(const void* bytes, std::size_t n) noexcept {
  if (spill_fd >= 0 || len + n > memory_limit) {
    if (spill_fd < 0) spill_fd = nameless_file(spill_dir);
    if (spill_fd < 0 || !write_fully(spill_fd, bytes, n)) {
      return false;
    }
    spill_len += n;
    return true;
  }
  if (n > cap - len) {
    std::size_t want = cap < 4096 ? 4096 : cap;
    while (want - len < n) want *= 2;
    void* grown = std::realloc(data, want);
    if (grown == nullptr) return false;
    data = static_cast<unsigned char*>(grown);
    cap = want;
  }
  std::memcpy(data + len, bytes, n);
  len += n;
  return true;
}

void ZIP_DATA_BUFFER::release() noexcept {
  std::free(data);
  data = nullptr;
  len = 0;
  cap = 0;
  if (spill_fd >= 0) ::close(spill_fd);
  spill_fd = -1;
  spill_len = 0;
}

bool zip_prepare_look(const std::string& path, bool stored_by_name, std::uint64_t limit,
                      ZIP_PREPARED* out) noexcept {
  ZIP_PREPARED& p = *out;
  if (::stat(path.c_str(), &p.s) != 0) {
    p.stat_errno = errno;
    p.ready = true;
    return false;
  }
  p.stat_ok = true;
  // Directories, special files, empty, large and stored files stay with
  // the writer: they need no compression, or more memory than a worker
  // may hold.
  if (!S_ISREG(p.s.st_mode) || p.s.st_size <= 0 ||
      static_cast<std::uint64_t>(p.s.st_size) > limit || stored_by_name) {
    return false;
  }
  p.extra_ok = ::stat(path.c_str(), &p.s2) == 0;
  return true;
}

void zip_prepare_read(const std::string& path, int level, std::uint64_t limit,
                      ZIP_PREPARED* out) noexcept {
  ZIP_PREPARED& p = *out;
  // The thread's own compressor state, made on its first entry and
  // released when the thread ends.
  thread_local DEFLATE_THREAD_STATE own_state;
  if (!own_state.ok()) return;  // not ready: the writer compresses it
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    p.open_errno = errno;
    p.ready = true;
    return;
  }
  p.open_ok = true;
  current = WORKER_INPUT{fd, limit, false, false, &p, false};
  p.method = ZIP_METHOD_DEFLATED;
  p.internal_attr = ENCODER_TYPE_UNKNOWN;
  p.flags = ZIP_FLAG_DATA_DESCRIPTOR;
  set_read_buf(worker_read);
  bi_init(worker_outbuf, sizeof worker_outbuf, worker_flush);
  ct_init(&p.internal_attr, &p.method);
  const bool ok = lm_init(level, &p.flags) == 0 && deflate_kavri() >= 0;
  ::close(fd);
  const WORKER_INPUT in = current;
  current = WORKER_INPUT{};
  if (!ok || in.over_limit || in.out_of_memory || in.abandoned) {
    p.data.release();
    p.ready = false;
    return;
  }
  p.ready = true;
}
