// zip/archive_check.cpp - the completeness test of an archive on disk.
//
// Only the records that a cut-off copy cannot have are checked: the end
// record must be the last thing in the file, and the central directory it
// describes must be whole and point at local headers. Member data is not
// decoded; a copy fails short of its end, where these records stand.
#include "zip/archive_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "lib/byte_order.h"
#include "lib/eintr.h"
#include "zip/zip_format.h"

namespace {

// A central directory longer than this is not one that we make.
constexpr std::uint64_t CHECK_CD_MAX_LEN = 256u << 20;

bool read_at(int fd, unsigned char* buf, std::size_t len, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = retry_on_eintr(
        [&] { return ::pread(fd, buf + done, len - done, static_cast<off_t>(offset + done)); });
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The offset of the end record that ends the file exactly, or -1.
std::int64_t find_end_record(int fd, std::uint64_t size) {
  const std::uint64_t tail_len =
      size < ZIP_END_RECORD_LEN + ZIP_MAX16 ? size : ZIP_END_RECORD_LEN + ZIP_MAX16;
  std::vector<unsigned char> tail(static_cast<std::size_t>(tail_len));
  const std::uint64_t tail_start = size - tail_len;
  if (!read_at(fd, tail.data(), tail.size(), tail_start)) return -1;
  for (std::size_t i = tail.size() - ZIP_END_RECORD_LEN + 1; i-- > 0;) {
    const unsigned char* r = tail.data() + i;
    if (load_le32(r) != ZIP_END_RECORD_SIG) continue;
    if (i + ZIP_END_RECORD_LEN + load_le16(r + ZIP_END_AT_COMMENT_LEN) != tail.size()) continue;
    return static_cast<std::int64_t>(tail_start + i);
  }
  return -1;
}

bool central_directory_sound(int fd, std::uint64_t cd_offset, std::uint64_t cd_len,
                             std::uint32_t entries) {
  if (cd_len > CHECK_CD_MAX_LEN) return false;
  std::vector<unsigned char> cd(static_cast<std::size_t>(cd_len));
  if (!cd.empty() && !read_at(fd, cd.data(), cd.size(), cd_offset)) return false;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (cd.size() - at < ZIP_CENTRAL_HEADER_LEN) return false;
    const unsigned char* h = cd.data() + at;
    if (load_le32(h) != ZIP_CENTRAL_HEADER_SIG) return false;
    const std::size_t len = ZIP_CENTRAL_HEADER_LEN + load_le16(h + ZIP_CENTRAL_AT_NAME_LEN) +
                            load_le16(h + ZIP_CENTRAL_AT_EXTRA_LEN) +
                            load_le16(h + ZIP_CENTRAL_AT_COMMENT_LEN);
    if (cd.size() - at < len) return false;
    const std::uint32_t local = load_le32(h + ZIP_CENTRAL_AT_LOCAL_OFFSET);
    if (local + std::uint64_t{ZIP_LOCAL_HEADER_LEN} > cd_offset) return false;
    unsigned char sig[ZIP_SIG_LEN];
    if (!read_at(fd, sig, sizeof sig, local) || load_le32(sig) != ZIP_LOCAL_HEADER_SIG)
      return false;
    at += len;
  }
  return at == cd.size();
}

}  // namespace

bool zip_archive_complete(const char* path) noexcept {
  const int fd = retry_on_eintr([&] { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return false;
  bool complete = false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) >= ZIP_END_RECORD_LEN) {
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::int64_t end = find_end_record(fd, size);
    unsigned char r[ZIP_END_RECORD_LEN];
    if (end >= 0 && read_at(fd, r, sizeof r, static_cast<std::uint64_t>(end))) {
      const std::uint32_t entries = load_le16(r + ZIP_END_AT_ENTRIES_TOTAL);
      const std::uint64_t cd_len = load_le32(r + ZIP_END_AT_CD_SIZE);
      const std::uint64_t cd_offset = load_le32(r + ZIP_END_AT_CD_OFFSET);
      const bool zip64 = entries == ZIP_MAX16 || cd_len == ZIP_MAX32 || cd_offset == ZIP_MAX32;
      if (zip64) {
        unsigned char sig[ZIP_SIG_LEN];
        complete =
            static_cast<std::uint64_t>(end) >= ZIP64_END_LOCATOR_LEN &&
            read_at(fd, sig, sizeof sig, static_cast<std::uint64_t>(end) - ZIP64_END_LOCATOR_LEN) &&
            load_le32(sig) == ZIP64_END_LOCATOR_SIG;
      } else {
        complete = load_le16(r + ZIP_END_AT_THIS_DISK) == 0 &&
                   load_le16(r + ZIP_END_AT_CD_DISK) == 0 &&
                   load_le16(r + ZIP_END_AT_ENTRIES_DISK) == entries &&
                   cd_offset + cd_len <= static_cast<std::uint64_t>(end) &&
                   central_directory_sound(fd, cd_offset, cd_len, entries);
      }
    }
  }
  ::close(fd);
  return complete;
}
