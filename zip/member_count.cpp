// zip/member_count.cpp - the member count an archive's end records announce,
// and the member names of its central directory.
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
// A central directory longer than this is not read for its names.
constexpr std::uint64_t NAMES_CD_MAX_LEN = 256u << 20;

bool read_at(std::FILE* f, long offset, unsigned char* buf, std::size_t len) {
  return offset >= 0 && std::fseek(f, offset, SEEK_SET) == 0 && std::fread(buf, 1, len, f) == len;
}

// What the end records of an archive say.
struct END_INFO {
  long long count = -1;      // members announced; -1: no end record
  std::uint64_t cd_len = 0;  // length of the central directory
  long record_at = -1;       // where the record that follows the central directory begins
};

// Reads the end record nearest to the end of 'f' (as the extractor decides),
// and the zip64 end record when a saturated field calls for it and the
// locator leads to it.
END_INFO read_end_records(std::FILE* f) {
  END_INFO e;
  if (std::fseek(f, 0, SEEK_END) != 0) return e;
  const long size = std::ftell(f);
  if (size < static_cast<long>(ZIP_END_RECORD_LEN)) return e;
  const long start = size > END_SEARCH_LEN ? size - END_SEARCH_LEN : 0;
  std::vector<unsigned char> tail(static_cast<std::size_t>(size - start));
  if (!read_at(f, start, tail.data(), tail.size())) return e;
  for (std::size_t at = tail.size() - ZIP_END_RECORD_LEN + 1; at-- > 0;) {
    const unsigned char* er = tail.data() + at;
    if (load_le32(er) != ZIP_END_RECORD_SIG) continue;
    e.count = load_le16(er + ZIP_END_AT_ENTRIES_TOTAL);
    e.cd_len = load_le32(er + ZIP_END_AT_CD_SIZE);
    e.record_at = start + static_cast<long>(at);
    unsigned char loc[ZIP64_END_LOCATOR_LEN];
    unsigned char rec[ZIP64_END_RECORD_LEN];
    if ((e.count == ZIP_MAX16 || e.cd_len == ZIP_MAX32) &&
        read_at(f, e.record_at - static_cast<long>(ZIP64_END_LOCATOR_LEN), loc, sizeof loc) &&
        load_le32(loc) == ZIP64_END_LOCATOR_SIG) {
      const std::uint64_t rec_at = load_le64(loc + ZIP64_LOCATOR_AT_OFFSET);
      if (rec_at < static_cast<std::uint64_t>(size) &&
          read_at(f, static_cast<long>(rec_at), rec, sizeof rec) &&
          load_le32(rec) == ZIP64_END_RECORD_SIG) {
        e.count = static_cast<long long>(load_le64(rec + ZIP64_END_AT_ENTRIES_TOTAL));
        e.cd_len = load_le64(rec + ZIP64_END_AT_CD_SIZE);
        e.record_at = static_cast<long>(rec_at);
      }
    }
    break;
  }
  return e;
}

// Opens 'path' for reading without waiting on a FIFO, and only when it is
// a regular file; null otherwise.
std::FILE* open_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE* f = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (f = ::fdopen(fd, "rb")) == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return f;
}

}  // namespace

long long zip_member_count(const std::string& path) noexcept {
  std::FILE* f = open_regular(path);
  if (f == nullptr) return -1;
  const long long count = read_end_records(f).count;
  std::fclose(f);
  return count;
}

bool zip_member_names(const std::string& path, std::vector<std::string>& names) noexcept {
  std::FILE* f = open_regular(path);
  if (f == nullptr) return false;
  const END_INFO e = read_end_records(f);
  // The central directory ends where the end records begin, whatever
  // bytes were prepended to the archive.
  const long cd_at = e.record_at - static_cast<long>(e.cd_len);
  bool ok = e.count >= 0 && e.cd_len <= NAMES_CD_MAX_LEN && cd_at >= 0;
  std::vector<unsigned char> cd;
  if (ok) {
    cd.resize(static_cast<std::size_t>(e.cd_len));
    ok = cd.empty() || read_at(f, cd_at, cd.data(), cd.size());
  }
  std::fclose(f);
  std::size_t at = 0;
  for (long long i = 0; ok && i < e.count; ++i) {
    const unsigned char* h = cd.data() + at;
    if (cd.size() - at < ZIP_CENTRAL_HEADER_LEN || load_le32(h) != ZIP_CENTRAL_HEADER_SIG) {
      return false;
    }
    const std::size_t name_len = load_le16(h + ZIP_CENTRAL_AT_NAME_LEN);
    const std::size_t len = ZIP_CENTRAL_HEADER_LEN + name_len +
                            load_le16(h + ZIP_CENTRAL_AT_EXTRA_LEN) +
                            load_le16(h + ZIP_CENTRAL_AT_COMMENT_LEN);
    if (cd.size() - at < len) return false;
    names.emplace_back(reinterpret_cast<const char*>(h + ZIP_CENTRAL_HEADER_LEN), name_len);
    at += len;
  }
  return ok;
}
