// zip/write/zip_writer.cpp - the archive writer.
//
// One call: collect the files, write every
// entry to a temporary file in the archive's directory, add the central
// directory and end record, and rename the temporary file into place. The
// archive's path never holds a partly written archive.
#include "zip/write/zip_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zip/worker_pool.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_files.h"
#include "zip/write/zip_handlers.h"
#include "zip/write/zip_records.h"
#include "zip/write/zip_replace.h"
#include "zip/write/zip_state.h"
#include "zip/write/zip_write_format.h"
#include "zip/write/zipup.h"

namespace {

constexpr std::size_t ZIP_STREAM_BUFFER = 16384;

// Bounds of the compressing workers: an entry's first
// ZIP_WORKERS_ENTRY_MEMORY compressed bytes are held in memory (the rest in
// a nameless temporary file beside the archive), at most
// ZIP_WORKERS_BUDGET bytes of memory at a time, and no worker runs more
// than ZIP_WORKERS_AHEAD entries per thread ahead of the entry being
// written.
constexpr std::size_t ZIP_WORKERS_ENTRY_MEMORY = 8u << 20;
constexpr std::size_t ZIP_WORKERS_BUDGET = 64u << 20;
constexpr std::size_t ZIP_WORKERS_AHEAD = 4;
constexpr std::size_t ZIP_WORKERS_SLACK = 4096;

// Whether the archive can be created; records the mode a new file gets
// under the file-creation mask. An archive already at the path is left
// untouched here (it is replaced only by the finished archive) and lends
// its own mode.
int probe_archive(ZIP_STATE& st) {
  const int fd = ::open(st.zipfile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno != EEXIST) return ziperr(st, ZE_CREAT, st.zipfile.c_str());
    st.zip_attributes = getfileattr(st.zipfile.c_str());
    // Nothing could ever replace a directory: refuse before any work.
    if (S_ISDIR(st.zip_attributes)) {
      errno = EISDIR;
      return ziperr(st, ZE_CREAT, st.zipfile.c_str());
    }
    return ZE_OK;
  }
  struct stat s;
  st.zip_attributes = ::fstat(fd, &s) == 0 ? s.st_mode : 0;
  ::close(fd);
  ::unlink(st.zipfile.c_str());
  return ZE_OK;
}

int open_temporary(ZIP_STATE& st) {
  zip_note_step("allocating temp filename");
  std::string name;
  if (st.have_tempath) {
    name = st.tempath;
    if (name.empty() || name.back() != '/') name += '/';
  }
  name += "ziXXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  // Signals wait until the signal handler knows the new file's name, so an
  // interrupt can never leave the file behind.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM}) sigaddset(&block, sig);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) zip_note_temp(buf.data());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) return ziperr(st, ZE_TEMP, name.c_str());
  st.tempzip = buf.data();
  st.y = ::fdopen(fd, "wb");
  if (st.y == nullptr) {
    ::close(fd);
    return ziperr(st, ZE_TEMP, st.tempzip.c_str());
  }
  if (std::setvbuf(st.y, nullptr, _IOFBF, ZIP_STREAM_BUFFER) != 0) {
    return ziperr(st, ZE_MEM, "was opening zip file");
  }
  return ZE_OK;
}

// Central directory, end record, and the temporary file made durable and
// closed.
int finish_archive(ZIP_STATE& st) {
  std::uint64_t cd_size = 0;
  for (const ZIP_ENTRY& z : st.zfiles) {
    if (putcentral(st, z) != ZE_OK) return ziperr(st, ZE_TEMP, st.tempzip.c_str());
    cd_size += ZIP_CENTRAL_HEADER_LEN + z.iname.size() + z.central_extra.size() + z.comment.size();
  }
  if (st.zfiles.empty()) zipwarn(st, "zip file empty", "");
  if (putend(st, st.zfiles.size(), cd_size, st.cd_start_offset, st.cd_start_disk) != ZE_OK) {
    return ziperr(st, ZE_TEMP, st.tempzip.c_str());
  }
  // The data reaches the disk before the rename makes it the archive, so a
  // crash of the machine cannot leave an empty archive under the name.
  bool ok = std::fflush(st.y) == 0;
  if (ok && ::fsync(::fileno(st.y)) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  const int saved = errno;
  const bool closed = std::fclose(st.y) == 0;
  st.y = nullptr;
  if (!ok || !closed) {
    if (!ok) errno = saved;
    return ziperr(st, ZE_TEMP, st.tempzip.c_str());
  }
  return ZE_OK;
}

// With more than one thread, workers read and compress the entries' files
// ahead of the writing loop (see zip_prepare.h); the loop takes each
// result in entry order, so the archive is the one a single thread writes.
class ENTRY_WORKERS {
 public:
  ENTRY_WORKERS(const ZIP_STATE& st, const std::vector<FOUND_ENTRY>& found) : found_(found) {
    const unsigned threads = zip_thread_count(st.threads, found.size());
    if (threads < 2) return;
    prepared_ = std::make_unique<ZIP_PREPARED[]>(found.size());
    stored_.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
      stored_[i] = zip_stored_by_name(st, found[i].iname);
    level_ = st.level;
    limit_ = zip_limits.max_entry_size;
    spill_dir_ = st.have_tempath ? st.tempath : "";
    pool_ = std::make_unique<WorkerPool>(threads, found.size(), ZIP_WORKERS_AHEAD * threads,
                                         ZIP_WORKERS_BUDGET,
                                         [this](WorkerPool& pool, std::size_t i) { run(pool, i); });
  }

  // After a fatal error the results are not wanted: the workers give up
  // the entries they are reading before the pool waits for them.
  ~ENTRY_WORKERS() {
    abandoned_.store(true, std::memory_order_relaxed);
    pool_.reset();
  }
  ENTRY_WORKERS(const ENTRY_WORKERS&) = delete;
  ENTRY_WORKERS& operator=(const ENTRY_WORKERS&) = delete;

  // The worker's result for entry i, or null when the writer reads the
  // file itself.
  const ZIP_PREPARED* take(std::size_t i) {
    if (!pool_) return nullptr;
    pool_->wait(i);
    return &prepared_[i];
  }

  // Entry i is in the archive: its buffer goes back to the budget.
  void done(std::size_t i) {
    if (!pool_) return;
    prepared_[i].data.release();
    pool_->consumed(i, prepared_[i].reserved);
  }

 private:
  void run(WorkerPool& pool, std::size_t i) {
    ZIP_PREPARED& p = prepared_[i];
    const std::string& path = found_[i].name;
    if (!zip_prepare_look(path, stored_[i], limit_, &p)) return;
    // Room for the data and the few bytes of block headers it may gain.
    const std::uint64_t size = static_cast<std::uint64_t>(p.s.st_size);
    p.reserved = static_cast<std::size_t>(
        size < ZIP_WORKERS_ENTRY_MEMORY ? size + ZIP_WORKERS_SLACK : ZIP_WORKERS_ENTRY_MEMORY);
    p.data.memory_limit = ZIP_WORKERS_ENTRY_MEMORY;
    p.data.spill_dir = spill_dir_;
    p.abandoned = &abandoned_;
    pool.reserve(i, p.reserved);
    zip_prepare_read(path, level_, limit_, &p);
  }

  const std::vector<FOUND_ENTRY>& found_;
  std::unique_ptr<ZIP_PREPARED[]> prepared_;
  std::vector<char> stored_;
  int level_ = 9;
  std::uint64_t limit_ = 0;  // larger files end the run on the writer's thread
  std::string spill_dir_;    // where workers keep what memory does not hold
  std::atomic<bool> abandoned_{false};
  // Last member: destroyed (threads joined) before the results.
  std::unique_ptr<WorkerPool> pool_;
};

// Collects the files, writes every entry to the temporary file, and
// renames it into place. Returns the run's status; after a fatal error the
// caller deletes the temporary file.
int write_archive(ZIP_STATE& st, const std::vector<std::string>& paths) {
  struct stat as;
  if (::stat(st.zipfile.c_str(), &as) == 0) {
    st.archive_existed = true;
    st.archive_stat = as;
  }

  // Collecting the files.
  zip_note_step("adding file");
  for (const std::string& p : paths) zip_collect(st, p);
  if (const int rc = check_dup(st); rc != ZE_OK) return rc;

  // Before writing.
  const std::size_t slash = st.zipfile.rfind('/');
  if (slash != std::string::npos) {
    st.tempath = st.zipfile.substr(0, slash);
    st.have_tempath = true;
  }
  std::vector<FOUND_ENTRY> pending;
  for (FOUND_ENTRY& f : st.found) {
    struct stat s;
    if (::stat(f.name.c_str(), &s) != 0 || f.iname == st.zipfile) continue;
    pending.push_back(std::move(f));
  }
  st.found = std::move(pending);
  if (st.found.empty()) return ziperr(st, ZE_NONE, st.zipfile.c_str());
  if (st.found.size() > ZIP_MAX_ENTRIES) return ziperr(st, ZE_BIG, "too many entries for zip file");
  if (const int rc = probe_archive(st); rc != ZE_OK) return rc;
  if (const int rc = open_temporary(st); rc != ZE_OK) return rc;

  // Adding the entries.
  zip_note_step("was adding files to zip file");
  bool left_out = false;
  std::vector<FOUND_ENTRY> found = std::move(st.found);
  st.found.clear();
  ENTRY_WORKERS workers(st, found);
  for (std::size_t i = 0; i < found.size(); ++i) {
    FOUND_ENTRY& f = found[i];
    ZIP_ENTRY z;
    z.path = f.name;
    z.iname = f.iname;
    z.oname = f.oname;
    const int r = zipup(st, z, workers.take(i));
    workers.done(i);
    if (r == ZE_OK) {
      if (st.read_failed) left_out = true;
      st.zfiles.push_back(std::move(z));
    } else if (r == ZE_OPEN) {
      std::perror("zip warning");
      zipwarn(st, "could not open for reading: ", z.oname.c_str());
      left_out = true;
    } else if (r == -1) {
      zipwarn(st, "file and directory with the same name: ", z.oname.c_str());
      left_out = true;
    } else {
      const std::string text = "was zipping " + z.oname;
      return ziperr(st, r, text.c_str());
    }
  }

  // Finishing.
  if (const int rc = finish_archive(st); rc != ZE_OK) return rc;
  const int r = replace(st.mesg, st.zipfile.c_str(), st.tempzip.c_str());
  if (r != ZE_OK) {
    zipwarn(st, "new zip file left as: ", st.tempzip.c_str());
    st.tempzip.clear();
    zip_note_temp(nullptr);
    return ziperr(st, r, "was replacing the original zip file");
  }
  st.tempzip.clear();
  zip_note_temp(nullptr);
  if (st.zip_attributes != 0) setfileattr(st.zipfile.c_str(), st.zip_attributes);
  return left_out ? ZE_OPEN : ZE_OK;
}

// After a fatal error: the files are closed and the temporary archive is
// deleted (unless a failed replacement handed it over to the user).
void discard_temporary(ZIP_STATE& st) {
  if (st.y != nullptr) {
    std::fclose(st.y);
    st.y = nullptr;
  }
  if (st.ifile >= 0) {
    ::close(st.ifile);
    st.ifile = -1;
  }
  if (!st.tempzip.empty()) {
    ::unlink(st.tempzip.c_str());
    zip_note_temp(nullptr);
    st.tempzip.clear();
  }
}

}  // namespace

int zip_write(const ZIP_REQUEST& request) noexcept {
  ZIP_STATE st;
  st.level = request.level;
  st.pathput = request.keep_paths ? 1 : 0;
  st.noisy = request.quiet ? 0 : 1;
  st.threads = request.threads;
  if (st.level == 9) st.special.clear();
  st.zipfile = request.archive;
  const std::size_t slash = st.zipfile.rfind('/');
  const std::string last = slash == std::string::npos ? st.zipfile : st.zipfile.substr(slash + 1);
  if (last.find('.') == std::string::npos) st.zipfile += ".zip";
  const int status = write_archive(st, request.files);
  if (st.fatal != 0) discard_temporary(st);
  return status;
}
