// zip/write/zip_writer.cpp - the archive writer's command-style entry point.
//
// One call: read the options and names, collect the files, write every
// entry to a temporary file in the archive's directory, add the central
// directory and end record, and rename the temporary file into place. The
// archive's path never holds a partly written archive.
#include "zip/write/zip_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "zip/worker_pool.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_files.h"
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

bool blank(const char* v) {
  if (v == nullptr) return true;
  for (; *v; ++v) {
    if (!std::isspace(static_cast<unsigned char>(*v))) return false;
  }
  return true;
}

void on_new_failure() { zip_out_of_memory(); }

// The command-line program the writer serves (zip_set_program_name), or
// null. Set before any call; read only by the thread running the writer.
const char* g_program = nullptr;

// Ends the run for a command line the writer cannot read. A program's user
// is told on standard error where to look; the system's own calls, which
// never make such errors, keep the message stream.
[[noreturn]] void usage_error(const std::string& text) {
  ZIP_STATE& st = zip_state();
  if (g_program != nullptr) {
    st.mesg = stderr;
    st.fatal_hint = std::string("Try '") + g_program + " --help'\n";
  }
  ziperr(ZE_PARMS, text.c_str());
}

// The words of "ZIPOPT" (or "ZIP") come between the program name and the
// caller's arguments.
std::vector<std::string> gather_arguments(int argc, char** argv) {
  ZIP_STATE& st = zip_state();
  st.step = "Can't get memory for arguments";
  std::vector<std::string> args;
  args.emplace_back(argc > 0 && argv[0] ? argv[0] : "zip");
  const char* env = std::getenv("ZIPOPT");
  if (blank(env)) env = std::getenv("ZIP");
  if (!blank(env)) {
    for (std::string& w : zip_env_words(env)) args.push_back(std::move(w));
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr) args.emplace_back(argv[i]);
  }
  st.step = "was processing arguments";
  return args;
}

// Only the options of the system's own use are known. Anything else,
// including a file path that begins with '-', is refused rather than
// guessed at.
void apply_options(const std::string& word) {
  ZIP_STATE& st = zip_state();
  // A lone "-" and long options are named whole, as typed.
  if (word.size() < 2 || word[1] == '-') usage_error("unsupported option: " + word);
  for (std::size_t i = 1; i < word.size(); ++i) {
    const char c = word[i];
    if (c == 'j') {
      st.pathput = 0;
    } else if (c == 'q') {
      st.noisy = 0;
      if (st.verbose > 0) st.verbose--;
    } else if (c >= '1' && c <= '9') {
      st.level = c - '0';
    } else {
      usage_error(std::string("unsupported option: -") + c);
    }
  }
}

// Whether the archive can be created; records the mode a new file gets
// under the file-creation mask. An archive already at the path is left
// untouched here (it is replaced only by the finished archive) and lends
// its own mode.
void probe_archive() {
  ZIP_STATE& st = zip_state();
  const int fd = ::open(st.zipfile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno != EEXIST) ziperr(ZE_CREAT, st.zipfile.c_str());
    st.zip_attributes = getfileattr(st.zipfile.c_str());
    // Nothing could ever replace a directory: refuse before any work.
    if (S_ISDIR(st.zip_attributes)) {
      errno = EISDIR;
      ziperr(ZE_CREAT, st.zipfile.c_str());
    }
    return;
  }
  struct stat s;
  st.zip_attributes = ::fstat(fd, &s) == 0 ? s.st_mode : 0;
  ::close(fd);
  ::unlink(st.zipfile.c_str());
}

void open_temporary() {
  ZIP_STATE& st = zip_state();
  st.step = "allocating temp filename";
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
  if (fd >= 0) zip_signal_note_temp(buf.data());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) ziperr(ZE_TEMP, name.c_str());
  st.tempzip = buf.data();
  st.y = ::fdopen(fd, "wb");
  if (st.y == nullptr) {
    ::close(fd);
    ziperr(ZE_TEMP, st.tempzip.c_str());
  }
  if (std::setvbuf(st.y, nullptr, _IOFBF, ZIP_STREAM_BUFFER) != 0)
    ziperr(ZE_MEM, "was opening zip file");
}

// Central directory, end record, and the temporary file made durable and
// closed.
void finish_archive() {
  ZIP_STATE& st = zip_state();
  std::uint64_t cd_size = 0;
  for (const ZIP_ENTRY& z : st.zfiles) {
    if (putcentral(z) != ZE_OK) ziperr(ZE_TEMP, st.tempzip.c_str());
    cd_size += ZIP_CENTRAL_HEADER_LEN + z.iname.size() + z.central_extra.size() + z.comment.size();
  }
  if (st.zfiles.empty()) zipwarn("zip file empty", "");
  if (putend(st.zcount, cd_size, st.cd_start_offset, st.cd_start_disk) != ZE_OK) {
    ziperr(ZE_TEMP, st.tempzip.c_str());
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
    ziperr(ZE_TEMP, st.tempzip.c_str());
  }
}

// With more than one thread, workers read and compress the entries' files
// ahead of the writing loop (see zip_prepare.h); the loop takes each
// result in entry order, so the archive is the one a single thread writes.
class ENTRY_WORKERS {
 public:
  explicit ENTRY_WORKERS(const std::vector<FOUND_ENTRY>& found) : found_(found) {
    const ZIP_STATE& st = zip_state();
    const unsigned threads = zip_thread_count(st.threads, found.size());
    if (threads < 2) return;
    prepared_ = std::make_unique<ZIP_PREPARED[]>(found.size());
    stored_.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) stored_[i] = zip_stored_by_name(found[i].iname);
    level_ = st.level;
    limit_ = zip_limits.max_entry_size;
    spill_dir_ = st.have_tempath ? st.tempath : "";
    pool_ = std::make_unique<WorkerPool>(threads, found.size(), ZIP_WORKERS_AHEAD * threads,
                                         ZIP_WORKERS_BUDGET,
                                         [this](WorkerPool& pool, std::size_t i) { run(pool, i); });
  }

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
    pool.reserve(i, p.reserved);
    zip_prepare_read(path, level_, limit_, &p);
  }

  const std::vector<FOUND_ENTRY>& found_;
  std::unique_ptr<ZIP_PREPARED[]> prepared_;
  std::vector<char> stored_;
  int level_ = 9;
  std::uint64_t limit_ = 0;  // larger files end the run on the writer's thread
  std::string spill_dir_;    // where workers keep what memory does not hold
  // Last member: destroyed (threads joined) before the results.
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace

void zip_set_program_name(const char* name) noexcept { g_program = name; }

int zipmain(int argc, char** argv) noexcept {
  zip_state_reset();
  ZIP_STATE& st = zip_state();
  const std::new_handler previous_handler = std::set_new_handler(on_new_failure);

  const std::vector<std::string> args = gather_arguments(argc, argv);
  zip_install_signal_handlers();

  std::vector<std::string> paths;
  bool have_zipfile = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.compare(0, 2, "-T") == 0) {
      // The thread count, in the same word or the next one.
      const char* count = a.size() > 2          ? a.c_str() + 2
                          : i + 1 < args.size() ? args[++i].c_str()
                                                : "";
      st.threads = zip_parse_thread_count(count);
      if (st.threads <= 0) usage_error("invalid thread count for -T");
    } else if (!a.empty() && a[0] == '-') {
      apply_options(a);
    } else if (!have_zipfile) {
      st.zipfile = a;
      const std::size_t slash = a.rfind('/');
      const std::string last = slash == std::string::npos ? a : a.substr(slash + 1);
      if (last.find('.') == std::string::npos) st.zipfile += ".zip";
      have_zipfile = true;
    } else {
      paths.push_back(a);
    }
  }
  if (!have_zipfile) usage_error("no zip file name");
  if (st.level == 9) st.special.clear();
  st.in_path = st.zipfile;
  st.out_path = st.zipfile;
  struct stat as;
  if (::stat(st.zipfile.c_str(), &as) == 0) {
    st.archive_existed = true;
    st.archive_stat = as;
  }

  // Collecting the files.
  st.step = "adding file";
  for (const std::string& p : paths) zip_collect(p);
  check_dup();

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
  st.fcount = st.found.size();
  if (st.found.empty()) ziperr(ZE_NONE, st.zipfile.c_str());
  if (st.found.size() > ZIP_MAX_ENTRIES) ziperr(ZE_BIG, "too many entries for zip file");
  probe_archive();
  open_temporary();

  // Adding the entries.
  st.step = "was adding files to zip file";
  bool left_out = false;
  std::vector<FOUND_ENTRY> found = std::move(st.found);
  st.found.clear();
  st.fcount = 0;
  ENTRY_WORKERS workers(found);
  for (std::size_t i = 0; i < found.size(); ++i) {
    FOUND_ENTRY& f = found[i];
    ZIP_ENTRY z;
    z.path = f.name;
    z.iname = f.iname;
    z.zname = f.zname;
    z.oname = f.oname;
    const int r = zipup(z, workers.take(i));
    workers.done(i);
    if (r == ZE_OK) {
      if (st.read_failed) left_out = true;
      st.zfiles.push_back(std::move(z));
      st.zcount = st.zfiles.size();
    } else if (r == ZE_OPEN) {
      std::perror("zip warning");
      zipwarn("could not open for reading: ", z.oname.c_str());
      left_out = true;
    } else if (r == -1) {
      zipwarn("file and directory with the same name: ", z.oname.c_str());
      left_out = true;
    } else {
      const std::string text = "was zipping " + z.oname;
      ziperr(r, text.c_str());
    }
  }

  // Finishing.
  finish_archive();
  const int r = replace(st.zipfile.c_str(), st.tempzip.c_str());
  if (r != ZE_OK) {
    zipwarn("new zip file left as: ", st.tempzip.c_str());
    st.tempzip.clear();
    zip_signal_note_temp(nullptr);
    ziperr(r, "was replacing the original zip file");
  }
  st.tempzip.clear();
  zip_signal_note_temp(nullptr);
  if (st.zip_attributes != 0) setfileattr(st.zipfile.c_str(), st.zip_attributes);

  st.zfiles.clear();
  st.zfiles.shrink_to_fit();
  st.zcount = 0;
  std::set_new_handler(previous_handler);
  zip_restore_signal_handlers();
  return left_out ? ZE_OPEN : ZE_OK;
}
