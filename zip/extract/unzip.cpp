// zip/extract/unzip.cpp - the extractor's entry points and the archive walk:
// call set-up, archive names (patterns and the ".zip" and ".ZIP" retries),
// opening an archive, and the alternation of reading a batch of
// central-directory entries and extracting its members.
#include "zip/extract/unzip.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zip/env_words.h"
#include "zip/extract/archive_input.h"
#include "zip/extract/archive_listing.h"
#include "zip/extract/central_dir.h"
#include "zip/extract/end_record.h"
#include "zip/extract/extract_output.h"
#include "zip/extract/inflate.h"
#include "zip/extract/member_threads.h"
#include "zip/extract/name_mapping.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_options.h"
#include "zip/extract/unzip_signals.h"
#include "zip/extract/unzip_status.h"
#include "zip/extract/wildcard.h"
#include "zip/worker_pool.h"

namespace {

// ---- One archive: central directory batches and members ----------------------

// The per-call flags that survive from one archive to the next.
struct CALL_FLAGS {
  // Set once the root exists, so a pattern with many matches makes it for the first non-empty
  // archive only.
  bool root_made = false;
  bool fatal = false;  // the whole call ends (root cannot be created)
};

int extract_archive(UNZIP_STATE& g, CALL_FLAGS& call) {
  bool empty = false;
  bool fatal = false;
  int status = uz_check_central_dir(g, &empty, &fatal);
  if (empty || fatal) return status;
  if (g.opts.action == UZ_ACTION::list) return uz_list_members(g, status);
  if (!call.root_made && !g.mem_mode && g.opts.action == UZ_ACTION::extract) {
    if (uz_make_root(g) != UZ_OK) {
      call.fatal = true;
      return UZ_ERR;
    }
    call.root_made = true;
  }
  g.entries_read = 0;
  g.members_taken = 0;
  g.members_skipped = 0;
  g.first_number = 0;
  g.stop_archive = false;
  // Extraction into memory has one output: it stays on this thread. So
  // does a test, which writes nothing and gains little from threads.
  const bool one_thread = g.mem_mode || g.opts.action == UZ_ACTION::test;
  UZ_MEMBER_WORKERS workers(g, one_thread ? 1 : zip_thread_count(g.opts.threads, UZ_DIR_BATCH));
  bool done = false;
  while (!done) {
    g.batch_count = 0;
    while (g.batch_count < UZ_DIR_BATCH) {
      UZ_ENTRY e = uz_read_central_entry(g, &g.batch[g.batch_count], &status);
      if (e == UZ_ENTRY::member) {
        if (g.members_taken++ == 0) g.first_number = g.batch[g.batch_count].number;
        ++g.batch_count;
      } else if (e != UZ_ENTRY::skipped) {
        done = true;
        break;
      }
    }
    std::int64_t resume = uz_tell(g);
    if (!g.read_failed) workers.extract_batch(&status);
    if (g.stop_archive || g.read_failed) break;
    if (!done) uz_seek(g, resume);
  }
  if (g.read_failed) return status;  // the entry point reports it
  int deferred = uz_finish_deferred(g);
  if (status == UZ_OK) status = deferred;
  if (g.members_taken > 0 || status > UZ_WARN) {
    if (status <= UZ_WARN && g.members_skipped > 0) status = UZ_UNSUP;
  } else {
    status = g.members_skipped > 0 ? UZ_UNSUP : UZ_FIND;
  }
  return status;
}

// ---- Opening an archive --------------------------------------------------------

constexpr int IZ_DIR = -1;  // the name is a directory (internal only)

struct NAME_ATTEMPT {
  std::string given;      // the name as passed in
  bool no_ecrec = false;  // a file was found but had no end record
};

// Processes the archive g.zipfn. On the last attempt failures are reported.
int process_zipfile(UNZIP_STATE& g, NAME_ATTEMPT& attempt, bool lastchance, CALL_FLAGS& call) {
  struct stat st;
  bool is_dir = false;
  if (::stat(g.zipfn.c_str(), &st) != 0 || (is_dir = S_ISDIR(st.st_mode))) {
    if (lastchance) {
      UZ_NAME given(attempt.given.c_str());
      UZ_NAME tried(g.zipfn.c_str());
      if (attempt.no_ecrec) {
        uz_message(
            "%s:  cannot find zipfile directory in one of %s or\n        %s%s.zip, and cannot find "
            "%s, period.\n",
            "unzip", given.c_str(), "", given.c_str(), tried.c_str());
      } else {
        uz_message("%s:  cannot find or open %s, %s.zip or %s.\n", "unzip", given.c_str(),
                   given.c_str(), tried.c_str());
      }
    }
    return is_dir ? IZ_DIR : UZ_NOZIP;
  }
  // Non-blocking open so that a FIFO given as the archive cannot stall the
  // call; reads of regular files are not affected by the flag.
  g.fd = ::open(g.zipfn.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (g.fd < 0) {
    uz_message("error:  cannot open zipfile [ %s ]\n        %s\n", UZ_NAME(g.zipfn.c_str()).c_str(),
               std::strerror(errno));
    return UZ_NOZIP;
  }
  // Only a regular file is an archive: a FIFO would be read without end,
  // a device (/dev/zero) has no end to search for a directory in.
  struct stat opened;
  if (::fstat(g.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    uz_message("error:  cannot open zipfile [ %s ]\n        %s\n", UZ_NAME(g.zipfn.c_str()).c_str(),
               "not a regular file");
    ::close(g.fd);
    g.fd = -1;
    return UZ_NOZIP;
  }
  int status = UZ_OK;
  off_t size = ::lseek(g.fd, 0, SEEK_END);
  unsigned char probe;
  if (size < 0 || ::pread(g.fd, &probe, 1, size) != 0) {
    uz_message("Trying to read large file (> 2 GiB) without large file support\n");
    status = UZ_TOOBIG;
  } else {
    g.ziplen = size;
    g.bufstart = -1;
    g.filled = 0;
    g.pos = 0;
    if (g.opts.quiet == 0) std::printf("Archive:  %s\n", UZ_NAME(g.zipfn.c_str()).c_str());
    status = uz_find_end_records(g);
    if (status != UZ_OK) {
      if (st.st_mode & S_IXUSR) {
        uz_message("note:  %s may be a plain executable, not an archive\n",
                   UZ_NAME(g.zipfn.c_str()).c_str());
      }
      if (lastchance) {
        status = UZ_ERR;
      } else {
        attempt.no_ecrec = true;
        status = UZ_NOZIP;
      }
    } else {
      status = extract_archive(g, call);
      if (g.opts.action == UZ_ACTION::test && !g.read_failed) uz_report_test(g, status);
    }
  }
  uz_unmap_archive(g);
  ::close(g.fd);
  g.fd = -1;
  return status;
}

// ---- Archive names ---------------------------------------------------------------

void plural_line(const char* format_one, const char* format_many, int n) {
  // Zero takes the plural form.
  uz_message(n == 1 ? format_one : format_many, n);
}

int process_pattern(UNZIP_STATE& g, const std::string& name, CALL_FLAGS& call) {
  std::size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? name : name.substr(slash + 1);
  std::vector<std::string> matches;
  if (!wildcard_has_pattern(dir.c_str())) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d != nullptr) {
      while (struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' && pattern[0] != '.') continue;
        if (wildcard_match(pattern.c_str(), e->d_name)) matches.push_back(dir + e->d_name);
      }
      ::closedir(d);
    }
  }
  int status = UZ_OK;
  int ok = 0, warned = 0, fatal = 0, no_dir = 0, dirs = 0;
  for (const std::string& zipfn : matches) {
    if (call.fatal) break;
    g.zipfn = zipfn;
    NAME_ATTEMPT attempt;
    attempt.given = zipfn;
    int r = process_zipfile(g, attempt, false, call);
    if (g.read_failed) return r;  // the entry point reports it
    if (r == IZ_DIR) {
      ++dirs;
      continue;
    }
    if (r == UZ_OK) {
      ++ok;
    } else if (r == UZ_WARN) {
      ++warned;
    } else if (r == UZ_NOZIP && attempt.no_ecrec) {
      ++no_dir;
    } else {
      ++fatal;
    }
    status = uz_merge(status, r);
  }
  if (g.opts.quiet <= 2) {
    int processed = ok + warned + fatal + no_dir + dirs;
    if (processed == 0) {
      uz_message("No zipfiles found.\n");
      status = UZ_NOZIP;
    } else {
      if (ok + warned + fatal > 1 || warned + fatal + no_dir + dirs > 0) {
        plural_line("%d archive was successfully processed.\n",
                    "%d archives were successfully processed.\n", ok);
      }
      if (warned > 0) {
        plural_line("%d archive had warnings but no fatal errors.\n",
                    "%d archives had warnings but no fatal errors.\n", warned);
      }
      if (fatal > 0)
        plural_line("%d archive had fatal errors.\n", "%d archives had fatal errors.\n", fatal);
      if (no_dir > 0)
        plural_line("%d file had no zipfile directory.\n", "%d files had no zipfile directory.\n",
                    no_dir);
      if (dirs == 1) uz_message("1 \"zipfile\" was a directory.\n");
      if (dirs > 1) uz_message("%d \"zipfiles\" were directories.\n", dirs);
    }
  } else if (matches.empty()) {
    status = UZ_NOZIP;
  }
  return status;
}

int process_names(UNZIP_STATE& g) {
  CALL_FLAGS call;
  const std::string& name = g.opts.archive;
  if (wildcard_has_pattern(name.c_str())) return process_pattern(g, name, call);
  NAME_ATTEMPT attempt;
  attempt.given = name;
  g.zipfn = name;
  int r = process_zipfile(g, attempt, false, call);
  // Only a missing archive or a directory leads to another name; any other result, errors
  // included, is final. The suffix is added to the given name each time, never to the previous
  // try.
  if (r == UZ_NOZIP || r == IZ_DIR) {
    g.zipfn = name + ".zip";
    r = process_zipfile(g, attempt, false, call);
    if (r == UZ_NOZIP || r == IZ_DIR) {
      g.zipfn = name + ".ZIP";
      r = process_zipfile(g, attempt, true, call);
    }
  }
  // IZ_DIR is internal and must not reach the caller as a status.
  return r == IZ_DIR ? UZ_NOZIP : r;
}

// ---- Call set-up -----------------------------------------------------------------

UNZIP_STATE* new_state() {
  UNZIP_STATE* g = new (std::nothrow) UNZIP_STATE;
  if (g == nullptr) uz_message("error:  not enough memory for buffers\n");
  return g;
}

void release_state(UNZIP_STATE* g) {
  inflate_free(g->dec);
  if (g->fd >= 0) ::close(g->fd);
  if (g->out_fd >= 0) ::close(g->out_fd);
  std::free(g->mem_buf);
  std::free(g->bulk);
  delete g;
}

// Trailing slashes are dropped but a lone one is kept: "out//" becomes "out", and "/" stays "/".
void set_root(UNZIP_STATE& g) {
  if (!g.opts.exdir_set) return;
  std::string root = g.opts.exdir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  g.root = root;
}

// The mask can only be read by replacing it, so it is 0 for the whole process between the two
// calls.
unsigned read_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return static_cast<unsigned>(m);
}

// A read of the archive failed, and the run has unwound to its entry point
// (released, all it printed before the failure written out): the process
// ends here with the read error's message and status, as it always has,
// in the programs and in the wrapper's unpacking alike.
[[noreturn]] void end_at_read_error() noexcept {
  std::fflush(stdout);
  uz_message("error:  zipfile read error\n");
  std::_Exit(UZ_EXIT_FATAL);
}

}  // namespace

int unzip_run(const UNZIP_REQUEST& request) noexcept {
  std::setlocale(LC_CTYPE, "");
  UNZIP_STATE* g = new_state();
  if (g == nullptr) return UZ_MEM;
  g->opts = request;
  g->umask_value = read_umask();
  set_root(*g);
  const int status = process_names(*g);
  std::fflush(stdout);
  const bool read_failed = g->read_failed;
  release_state(g);
  if (read_failed) end_at_read_error();
  return status;
}

int unzip_command(const std::vector<std::string>& words) noexcept {
  // The locale's character classes decide which bytes of a name the
  // messages print as they are, from the first message on.
  std::setlocale(LC_CTYPE, "");
  std::vector<std::string> args;
  args.push_back(words.empty() ? std::string("unzip") : words[0]);
  for (std::string& w : env_option_words("UNZIP", "UNZIPOPT")) args.push_back(std::move(w));
  if (!words.empty()) args.insert(args.end(), words.begin() + 1, words.end());
  UNZIP_REQUEST request;
  const int status = uz_parse_options(args, &request);
  if (status != UZ_OK) return status;
  UNZIP_SIGNAL_HANDLERS handlers;
  return unzip_run(request);
}

int unzipToMemory(const char* archive, const char* member, UNZIP_BUFFER* buffer,
                  int* status_out) noexcept {
  int dummy;
  int& status = status_out ? *status_out : dummy;
  if (buffer != nullptr) *buffer = UNZIP_BUFFER{};
  if (archive == nullptr || member == nullptr || buffer == nullptr ||
      std::strlen(archive) > UZ_MAX_ARG_LEN || std::strlen(member) > UZ_MAX_ARG_LEN) {
    status = UZ_PARAM;
    return 0;
  }
  std::setlocale(LC_CTYPE, "");
  UNZIP_STATE* g = new_state();
  if (g == nullptr) {
    status = UZ_MEM;
    return 0;
  }
  g->opts.overwrite = UZ_OVERWRITE::all;
  g->opts.quiet = 2;
  g->opts.archive = archive;
  g->mem_mode = true;
  g->mem_member = member;
  g->umask_value = read_umask();
  status = process_names(*g);
  if (g->read_failed) {
    release_state(g);
    end_at_read_error();
  }
  int extracted = 0;
  if ((status == UZ_OK || status == UZ_WARN) && g->mem_found) {
    if (g->mem_buf == nullptr) g->mem_buf = static_cast<unsigned char*>(std::calloc(1, 1));
    if (g->mem_buf != nullptr) {
      buffer->strptr = reinterpret_cast<char*>(g->mem_buf);
      buffer->strlength = g->mem_len;
      g->mem_buf = nullptr;
      extracted = 1;
    }
  }
  release_state(g);
  return extracted;
}

void unzip_buffer_free(UNZIP_BUFFER* buffer) noexcept {
  if (buffer == nullptr) return;
  // The bytes come from the malloc family, so free is the matching release. The reset that follows
  // makes a second call harmless.
  std::free(buffer->strptr);
  *buffer = UNZIP_BUFFER{};
}
