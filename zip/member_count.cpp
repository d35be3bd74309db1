// zip/member_count.cpp - the member count an archive's end records announce.
#include "zip/member_count.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "lib/byte_order.h"
#include "zip/zip_format.h"

namespace {

// The end record lies within the last record length plus the largest
// comment (65535 bytes) of the file.
constexpr long END_SEARCH_LEN = static_cast<long>(ZIP_END_RECORD_LEN) + 65535;

bool read_at(std::FILE* f, long offset, unsigned char* buf, std::size_t len) {
  return offset >= 0 && std::fseek(f, offset, SEEK_SET) == 0 && std::fread(buf, 1, len, f) == len;
}

}  // namespace

long long zip_member_count(const std::string& path) noexcept {
  // Without waiting on a FIFO, and only in a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  std::FILE* f = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (f = ::fdopen(fd, "rb")) == nullptr) {
    ::close(fd);
    return -1;
  }
  long long count = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    const long start = size > END_SEARCH_LEN ? size - END_SEARCH_LEN : 0;
    std::vector<unsigned char> tail(static_cast<std::size_t>(size - start));
    if (size >= static_cast<long>(ZIP_END_RECORD_LEN) &&
        read_at(f, start, tail.data(), tail.size())) {
      // The signature nearest to the end wins, as the extractor decides.
      for (std::size_t at = tail.size() - ZIP_END_RECORD_LEN + 1; at-- > 0;) {
        const unsigned char* er = tail.data() + at;
        if (load_le32(er) != ZIP_END_RECORD_SIG) continue;
        count = load_le16(er + ZIP_END_AT_ENTRIES_TOTAL);
        const long er_offset = start + static_cast<long>(at);
        unsigned char loc[ZIP64_END_LOCATOR_LEN];
        unsigned char rec[ZIP64_END_RECORD_LEN];
        if (count == ZIP_MAX16 &&
            read_at(f, er_offset - static_cast<long>(ZIP64_END_LOCATOR_LEN), loc, sizeof loc) &&
            load_le32(loc) == ZIP64_END_LOCATOR_SIG &&
            read_at(f, static_cast<long>(load_le64(loc + ZIP64_LOCATOR_AT_OFFSET)), rec,
                    sizeof rec) &&
            load_le32(rec) == ZIP64_END_RECORD_SIG) {
          count = static_cast<long long>(load_le64(rec + ZIP64_END_AT_ENTRIES_TOTAL));
        }
        break;
      }
    }
  }
  std::fclose(f);
  return count;
}
