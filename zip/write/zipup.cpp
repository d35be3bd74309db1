// zip/write/zipup.cpp - adds one file to the archive being written.
//
// The local header goes out first with the sizes still unknown (flag bit 3
// set, CRC 0); once the data is written the header is rewritten in place,
// so the archive never needs a data descriptor.
//
// The compressor's reader and sink are plain functions: they find the run
// state of the entry being compressed through 'g_entry_state', which is set
// only while zipup runs. A fatal error found in them (a file that outgrows
// the size fields, a write error) is recorded in the state: the reader then
// reports the end of the input and the sink writes nothing, so that the
// compressor ends at once and zipup returns the error.
#include "zip/write/zipup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/eintr.h"
#include "zip/crc32.h"
#include "zip/write/deflate.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_handlers.h"
#include "zip/write/zip_records.h"
#include "zip/write/zip_write_format.h"

namespace {

constexpr std::size_t STORE_PIECE = 16384;

// The compressor's output buffer; it lives as long as the process, like the
// compressor's own state.
char file_outbuf[ENCODER_OUTBUF_SIZE];

// The run state of the entry being added, for the reader and the sink.
// Set and read only on the writer's thread.
ZIP_STATE* g_entry_state = nullptr;

// A name ending in one of the ':'-separated suffixes of `special` is stored
// without compression (the list is empty at level 9).
bool has_special_suffix(const std::string& name, const std::string& special) {
  std::size_t pos = 0;
  while (pos < special.size()) {
    std::size_t end = special.find(':', pos);
    if (end == std::string::npos) end = special.size();
    const std::size_t len = end - pos;
    if (len > 0 && name.size() >= len &&
        ::strncasecmp(name.c_str() + name.size() - len, special.c_str() + pos, len) == 0) {
      return true;
    }
    pos = end + 1;
  }
  return false;
}

void read_warning(const ZIP_STATE& st, const ZIP_ENTRY& z) {
  errno = st.read_errno;
  std::perror("\nzip warning");
  zipwarn(st, "could not read input file: ", z.oname.c_str());
}

// The input reader of the entry being added (st.ifile), also the
// compressor's `read_buf`: reads up to 'size' bytes into 'buf' and returns
// the count, 0 at end of file (and after a fatal error), or -1 on a read
// error (noted in read_failed). Updates the CRC and isize; an entry that
// reaches 2^32 bytes is a fatal error (code 6, "overflow in byte count").
int file_read(char* buf, unsigned size) noexcept {
  ZIP_STATE& st = *g_entry_state;
  if (st.fatal != 0) return 0;
  const ssize_t n = retry_on_eintr([&] { return ::read(st.ifile, buf, size); });
  if (n < 0) {
    st.read_failed = true;
    st.read_errno = errno;
    return -1;
  }
  if (n == 0) return 0;
  st.crc = crc32(st.crc, reinterpret_cast<const unsigned char*>(buf), static_cast<std::size_t>(n));
  st.isize += static_cast<std::uint64_t>(n);
  if (st.isize > zip_limits.max_entry_size) {
    ziperr(st, ZE_BIG, "overflow in byte count");
    return 0;
  }
  return static_cast<int>(n);
}

// The compressor's output sink: the counted write of file data.
void flush_outbuf(const char* buf, std::size_t len) noexcept {
  // A short write without an error flag leaves the entry shorter than the
  // compressor's count, which the size check after the entry reports.
  bfwrite(*g_entry_state, buf, 1, len, BFWRITE_DATA);
}

// Points the reader and the sink at the entry's state while it lives.
struct ENTRY_STATE_SCOPE {
  explicit ENTRY_STATE_SCOPE(ZIP_STATE& st) { g_entry_state = &st; }
  ~ENTRY_STATE_SCOPE() { g_entry_state = nullptr; }
};

}  // namespace

bool zip_stored_by_name(const ZIP_STATE& st, const std::string& iname) noexcept {
  return has_special_suffix(iname, st.special);
}

int zipup(ZIP_STATE& st, ZIP_ENTRY& z, const ZIP_PREPARED* prep) noexcept {
  const ENTRY_STATE_SCOPE scope(st);
  // A prepared entry replays what a worker found in the order of the steps
  // below, so that messages and results are those of reading it here.
  if (prep != nullptr && !prep->ready) prep = nullptr;

  struct stat s;
  if (prep != nullptr) {
    if (!prep->stat_ok) {
      errno = prep->stat_errno;
      return ZE_OPEN;
    }
    s = prep->s;
  } else if (::stat(z.path.c_str(), &s) != 0) {
    return ZE_OPEN;
  }
  const bool is_dir = S_ISDIR(s.st_mode);
  z.dos_time = dos_time_word(static_cast<std::int32_t>(s.st_mtime));
  z.external_attr = (static_cast<std::uint32_t>(s.st_mode) << ZIP_UNIX_MODE_SHIFT) |
                    ((s.st_mode & S_IWUSR) ? 0u : ZIP_DOS_READONLY) |
                    (is_dir ? ZIP_DOS_DIRECTORY : 0u);
  // A file that is already too big for the 32-bit size fields ends the run
  // at once rather than after reading (and perhaps storing) gigabytes.
  if (S_ISREG(s.st_mode) && static_cast<std::uint64_t>(s.st_size) > zip_limits.max_entry_size) {
    return ziperr(st, ZE_BIG, "overflow in byte count");
  }
  const std::int64_t size =
      S_ISREG(s.st_mode) ? static_cast<std::int64_t>(s.st_size & 0xFFFFFFFF) : -1;

  const bool slash = !z.iname.empty() && z.iname.back() == '/';
  if (slash != is_dir) return -1;

  zip_note_step("extra fields copy");
  struct stat s2;
  bool have_s2;
  if (prep != nullptr) {
    have_s2 = prep->extra_ok;
    s2 = prep->s2;
  } else {
    have_s2 = ::stat(z.path.c_str(), &s2) == 0;
  }
  if (have_s2) {
    zip_build_extra(s2, z);
  } else {
    z.local_extra.clear();
    z.central_extra.clear();
  }
  zip_note_step("was adding files to zip file");

  // A directory entry (kept only when directory parts are kept) has no data.
  if (prep != nullptr && !prep->open_ok) {
    errno = prep->open_errno;
    return ZE_OPEN;
  }
  if (!is_dir && prep == nullptr) {
    st.ifile = ::open(z.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (st.ifile < 0) return ZE_OPEN;
  }

  const bool store = size <= 0 || has_special_suffix(z.iname, st.special);
  z.method = store ? ZIP_METHOD_STORED : ZIP_METHOD_DEFLATED;
  z.version_made_by = ZIP_VERSION_MADE_BY;
  z.version_needed = store ? ZIP_VERSION_STORED : ZIP_VERSION_DEFLATED;
  z.flags = ZIP_FLAG_DATA_DESCRIPTOR;
  z.local_flags = ZIP_FLAG_DATA_DESCRIPTOR;
  z.crc = 0;
  z.compressed_size = store ? static_cast<std::uint32_t>(size < 0 ? 0 : size) : 0;
  z.uncompressed_size = static_cast<std::uint32_t>(size < 0 ? 0 : size);
  z.internal_attr = 0;

  if (putlocal(st, z, false) != ZE_OK) return ZE_TEMP;
  z.local_offset = st.current_local_offset;
  z.disk_start = st.current_disk;
  if (std::ferror(st.y)) return ziperr(st, ZE_WRITE, "unexpected error on zip file");

  st.isize = 0;
  st.crc = 0;
  st.read_failed = false;
  std::uint64_t csize = 0;
  if (prep != nullptr) {
    // The worker compressed the file (never a stored one).
    z.method = prep->method;
    z.internal_attr = prep->internal_attr;
    z.flags = prep->flags;
    st.crc = prep->crc;
    st.isize = prep->isize;
    st.read_failed = prep->read_failed;
    const ZIP_DATA_BUFFER& d = prep->data;
    if (d.len > 0 && bfwrite(st, d.data, 1, d.len, BFWRITE_DATA) != d.len) return ZE_TEMP;
    static char piece[STORE_PIECE];
    for (std::uint64_t at = 0; at < d.spill_len;) {
      const ssize_t n = retry_on_eintr(
          [&] { return ::pread(d.spill_fd, piece, sizeof piece, static_cast<off_t>(at)); });
      if (n <= 0) return ZE_TEMP;  // the worker's file gave less than it took
      const std::size_t got = static_cast<std::size_t>(n);
      if (bfwrite(st, piece, 1, got, BFWRITE_DATA) != got) return ZE_TEMP;
      at += got;
    }
    csize = d.size();
    if (prep->read_failed) {
      st.read_errno = prep->read_errno;
      read_warning(st, z);
    }
  } else if (!store) {
    z.internal_attr = ENCODER_TYPE_UNKNOWN;
    set_read_buf(file_read);
    bi_init(file_outbuf, sizeof file_outbuf, flush_outbuf);
    ct_init(&z.internal_attr, &z.method);
    if (lm_init(st.level, &z.flags) != 0) return ziperr(st, ZE_LOGIC, deflate_error_text());
    const std::int64_t n = deflate_kavri();
    if (st.fatal != 0) return st.fatal;
    if (n < 0) return ziperr(st, ZE_LOGIC, deflate_error_text());
    csize = static_cast<std::uint64_t>(n);
    if (st.read_failed) read_warning(st, z);
  } else if (!is_dir) {
    static char piece[STORE_PIECE];
    while (true) {
      const int n = file_read(piece, sizeof piece);
      if (n <= 0) break;
      if (bfwrite(st, piece, 1, static_cast<std::size_t>(n), BFWRITE_DATA) !=
          static_cast<std::size_t>(n)) {
        return ZE_TEMP;
      }
    }
    if (st.fatal != 0) return st.fatal;
    if (st.read_failed) read_warning(st, z);
    csize = st.isize;
  }

  if (st.ifile >= 0) {
    ::close(st.ifile);
    st.ifile = -1;
  }
  if (size != -1 && static_cast<std::uint64_t>(size) != st.isize) {
    zipwarn(st, " file size changed while zipping ", z.path.c_str());
  }

  z.crc = st.crc;
  z.compressed_size = static_cast<std::uint32_t>(csize);
  z.uncompressed_size = static_cast<std::uint32_t>(st.isize);

  // Back to the local header, which is rewritten with the final values.
  // The seek first flushes the stream's buffer, so a failure here is most
  // often a write error of the entry's data.
  if (::fseeko(st.y, static_cast<off_t>(z.local_offset), SEEK_SET) != 0) {
    if (std::ferror(st.y)) return ziperr(st, ZE_WRITE, "write error on zip file");
    return ZE_READ;
  }
  if (st.bytes_this_entry != csize) {
    std::fprintf(st.mesg, " s=%llu, actual=%llu ",
                 static_cast<unsigned long long>(st.bytes_this_entry),
                 static_cast<unsigned long long>(csize));
    return ziperr(st, ZE_LOGIC, "incorrect compressed size");
  }
  z.version_needed = z.method == ZIP_METHOD_STORED ? ZIP_VERSION_STORED : ZIP_VERSION_DEFLATED;
  z.flags = static_cast<std::uint16_t>(z.flags & ~ZIP_FLAG_DATA_DESCRIPTOR);
  z.local_flags = z.flags;
  if (putlocal(st, z, true) != ZE_OK) return ZE_TEMP;
  if (::fseeko(st.y, static_cast<off_t>(st.bytes_this_split), SEEK_SET) != 0) {
    if (std::ferror(st.y)) return ziperr(st, ZE_WRITE, "write error on zip file");
    return ZE_READ;
  }

  z.local_extra.clear();
  z.local_extra.shrink_to_fit();
  return ZE_OK;
}
