// zip/write/zip_records.cpp - the records the archive writer puts out.
//
// Fields are written exactly as the archive layout fixes them; the writer
// writes no comment, no data descriptor and no zip64 form, so sizes and
// offsets are narrowed to their 32-bit fields here, after the writer has
// made sure (through the size limit in bfwrite) that they fit.
#include "zip/write/zip_records.h"

#include <cstdio>
#include <string>

#include "lib/byte_order.h"
#include "lib/write_behind.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_write_format.h"

namespace {

// Bytes of the archive between two starts of its writing to disk.
constexpr std::uint64_t ZIP_WRITE_BEHIND_STEP = 4u << 20;

}  // namespace

std::size_t bfwrite(ZIP_STATE& st, const void* data, std::size_t size, std::size_t count,
                    BFWRITE_KIND kind) noexcept {
  if (st.fatal != 0) return 0;
  const std::uint64_t len = static_cast<std::uint64_t>(size) * count;
  // Checked before anything is written, so no offset or size of the archive
  // can ever outgrow its 32-bit field.
  if (st.bytes_this_split + len > zip_limits.max_archive_size) {
    ziperr(st, ZE_BIG, "seek wrap - zip file too big to write");
    return 0;
  }
  if (kind == BFWRITE_LOCALHEADER) {
    st.bytes_this_entry = 0;
    st.current_local_offset = st.bytes_this_split;
  } else if (kind == BFWRITE_CENTRALHEADER) {
    if (st.cd_entries_this_disk == 0 && st.total_cd_entries == 0) {
      st.cd_start_disk = st.current_disk;
      st.cd_start_offset = st.bytes_this_split;
    }
    st.cd_entries_this_disk++;
    st.total_cd_entries++;
  }
  std::size_t n = len == 0 ? count : std::fwrite(data, size, count, st.y);
  const std::uint64_t written = len == 0 ? 0 : static_cast<std::uint64_t>(n) * size;
  st.bytes_this_split += written;
  if (st.bytes_this_split >= st.written_behind + ZIP_WRITE_BEHIND_STEP && std::fflush(st.y) == 0) {
    // The archive is flushed to disk before it is renamed into place; its
    // writing starts piece by piece as it grows, so that the flush at the
    // end waits for the last piece only.
    start_write_behind(::fileno(st.y), static_cast<off_t>(st.written_behind),
                       static_cast<off_t>(st.bytes_this_split - st.written_behind));
    st.written_behind = st.bytes_this_split;
  }
  if (kind == BFWRITE_DATA) st.bytes_this_entry += written;
  // The stream may take the bytes into its buffer and fail on flushing an
  // earlier part: its error flag, not the count, tells.
  if (std::ferror(st.y)) {
    ziperr(st, ZE_WRITE, "write error on zip file");
    return 0;
  }
  return n;
}

std::uint32_t dos_time_word(std::int32_t t) noexcept {
  // Even seconds only; rounding up keeps the stored time no earlier than
  // the file's own.
  std::int64_t even = (static_cast<std::int64_t>(t) + 1) & ~std::int64_t{1};
  std::time_t tt = static_cast<std::time_t>(static_cast<std::int32_t>(even));
  struct tm tmv;
  if (localtime_r(&tt, &tmv) == nullptr) {
    std::time_t now = std::time(nullptr);
    now = static_cast<std::time_t>((static_cast<std::int64_t>(now) + 1) & ~std::int64_t{1});
    if (localtime_r(&now, &tmv) == nullptr) return ZIP_DOS_EPOCH;
  }
  const int year = tmv.tm_year + 1900;
  if (year < ZIP_DOS_EPOCH_YEAR) return ZIP_DOS_EPOCH;
  return (static_cast<std::uint32_t>(year - ZIP_DOS_EPOCH_YEAR) << 25) |
         (static_cast<std::uint32_t>(tmv.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(tmv.tm_mday) << 16) |
         (static_cast<std::uint32_t>(tmv.tm_hour) << 11) |
         (static_cast<std::uint32_t>(tmv.tm_min) << 5) |
         (static_cast<std::uint32_t>(tmv.tm_sec) >> 1);
}

void zip_build_extra(const struct stat& st, ZIP_ENTRY& z) noexcept {
  const auto mtime = static_cast<std::uint32_t>(static_cast<std::int32_t>(st.st_mtime));
  const auto atime = static_cast<std::uint32_t>(static_cast<std::int32_t>(st.st_atime));

  // The Unix owner field, the same in both headers: version, then the UID
  // and the GID, each after its size.
  unsigned char owner[ZIP_EF_UNIX_OWNER_LEN];
  store_le16(owner + ZIP_EF_AT_ID, ZIP_EF_UNIX_OWNER);
  store_le16(owner + ZIP_EF_AT_DATA_SIZE, ZIP_EF_UNIX_OWNER_LEN - ZIP_EF_HEADER_LEN);
  owner[ZIP_EF_UNIX_OWNER_AT_VERSION] = ZIP_EF_UNIX_OWNER_VERSION;
  owner[ZIP_EF_UNIX_OWNER_AT_UID_SIZE] = 4;
  store_le32(owner + ZIP_EF_UNIX_OWNER_AT_UID, static_cast<std::uint32_t>(st.st_uid));
  owner[ZIP_EF_UNIX_OWNER_AT_GID_SIZE] = 4;
  store_le32(owner + ZIP_EF_UNIX_OWNER_AT_GID, static_cast<std::uint32_t>(st.st_gid));

  // The extended timestamp: flags, modification time, access time.
  unsigned char local_time[ZIP_EF_EXT_TIME_LOCAL_LEN];
  store_le16(local_time + ZIP_EF_AT_ID, ZIP_EF_EXT_TIME);
  store_le16(local_time + ZIP_EF_AT_DATA_SIZE, ZIP_EF_EXT_TIME_LOCAL_LEN - ZIP_EF_HEADER_LEN);
  local_time[ZIP_EF_EXT_TIME_AT_FLAGS] = ZIP_WRITE_EXT_TIME_FLAGS;
  store_le32(local_time + ZIP_EF_EXT_TIME_AT_MTIME, mtime);
  store_le32(local_time + ZIP_EF_EXT_TIME_AT_ATIME, atime);
  z.local_extra.assign(local_time, local_time + sizeof local_time);
  z.local_extra.insert(z.local_extra.end(), owner, owner + sizeof owner);

  // The central form keeps the local flag byte although only the
  // modification time follows.
  unsigned char central_time[ZIP_EF_EXT_TIME_CENTRAL_LEN];
  store_le16(central_time + ZIP_EF_AT_ID, ZIP_EF_EXT_TIME);
  store_le16(central_time + ZIP_EF_AT_DATA_SIZE, ZIP_EF_EXT_TIME_CENTRAL_LEN - ZIP_EF_HEADER_LEN);
  central_time[ZIP_EF_EXT_TIME_AT_FLAGS] = ZIP_WRITE_EXT_TIME_FLAGS;
  store_le32(central_time + ZIP_EF_EXT_TIME_AT_MTIME, mtime);
  z.central_extra.assign(central_time, central_time + sizeof central_time);
  z.central_extra.insert(z.central_extra.end(), owner, owner + sizeof owner);
}

namespace {

// Where the fields that the local and the central header have in common
// lie in each: method, DOS time and date, CRC-32, both sizes, name length.
struct SHARED_FIELDS_AT {
  std::size_t method, time, date, crc, csize, ucsize, name_len;
};
constexpr SHARED_FIELDS_AT LOCAL_FIELDS = {
    ZIP_LOCAL_AT_METHOD, ZIP_LOCAL_AT_TIME,   ZIP_LOCAL_AT_DATE,    ZIP_LOCAL_AT_CRC,
    ZIP_LOCAL_AT_CSIZE,  ZIP_LOCAL_AT_UCSIZE, ZIP_LOCAL_AT_NAME_LEN};
constexpr SHARED_FIELDS_AT CENTRAL_FIELDS = {
    ZIP_CENTRAL_AT_METHOD, ZIP_CENTRAL_AT_TIME,   ZIP_CENTRAL_AT_DATE,    ZIP_CENTRAL_AT_CRC,
    ZIP_CENTRAL_AT_CSIZE,  ZIP_CENTRAL_AT_UCSIZE, ZIP_CENTRAL_AT_NAME_LEN};

void store_shared_fields(unsigned char* h, const SHARED_FIELDS_AT& at,
                         const ZIP_ENTRY& z) noexcept {
  store_le16(h + at.method, z.method);
  store_le16(h + at.time, static_cast<std::uint16_t>(z.dos_time & 0xFFFF));
  store_le16(h + at.date, static_cast<std::uint16_t>(z.dos_time >> 16));
  store_le32(h + at.crc, z.crc);
  store_le32(h + at.csize, z.compressed_size);
  store_le32(h + at.ucsize, z.uncompressed_size);
  store_le16(h + at.name_len, static_cast<std::uint16_t>(z.iname.size()));
}

// A header of 'fixed_len' bytes followed by the name, the extra field and
// the comment, assembled in one buffer.
std::vector<unsigned char> new_header(std::size_t fixed_len) {
  std::vector<unsigned char> h;
  h.reserve(1024);
  h.resize(fixed_len);
  return h;
}

void append_bytes(std::vector<unsigned char>& h, const std::string& s) {
  h.insert(h.end(), s.begin(), s.end());
}

void append_bytes(std::vector<unsigned char>& h, const std::vector<unsigned char>& v) {
  h.insert(h.end(), v.begin(), v.end());
}

}  // namespace

int putlocal(ZIP_STATE& st, const ZIP_ENTRY& z, bool rewrite) noexcept {
  std::vector<unsigned char> h = new_header(ZIP_LOCAL_HEADER_LEN);
  store_le32(&h[ZIP_LOCAL_AT_SIG], ZIP_LOCAL_HEADER_SIG);
  store_le16(&h[ZIP_LOCAL_AT_VERSION_NEEDED], z.version_needed);
  store_le16(&h[ZIP_LOCAL_AT_FLAGS], z.local_flags);
  store_shared_fields(h.data(), LOCAL_FIELDS, z);
  store_le16(&h[ZIP_LOCAL_AT_EXTRA_LEN], static_cast<std::uint16_t>(z.local_extra.size()));
  append_bytes(h, z.iname);
  append_bytes(h, z.local_extra);
  if (rewrite) {
    // Not counted: the first form already accounted for these bytes.
    return std::fwrite(h.data(), 1, h.size(), st.y) == h.size() ? ZE_OK : ZE_TEMP;
  }
  return bfwrite(st, h.data(), 1, h.size(), BFWRITE_LOCALHEADER) == h.size() ? ZE_OK : ZE_TEMP;
}

int putcentral(ZIP_STATE& st, const ZIP_ENTRY& z) noexcept {
  std::vector<unsigned char> h = new_header(ZIP_CENTRAL_HEADER_LEN);
  store_le32(&h[ZIP_CENTRAL_AT_SIG], ZIP_CENTRAL_HEADER_SIG);
  store_le16(&h[ZIP_CENTRAL_AT_VERSION_MADE_BY], z.version_made_by);
  store_le16(&h[ZIP_CENTRAL_AT_VERSION_NEEDED], z.version_needed);
  store_le16(&h[ZIP_CENTRAL_AT_FLAGS], z.flags);
  store_shared_fields(h.data(), CENTRAL_FIELDS, z);
  store_le16(&h[ZIP_CENTRAL_AT_EXTRA_LEN], static_cast<std::uint16_t>(z.central_extra.size()));
  store_le16(&h[ZIP_CENTRAL_AT_COMMENT_LEN], static_cast<std::uint16_t>(z.comment.size()));
  store_le16(&h[ZIP_CENTRAL_AT_DISK_START], z.disk_start);
  store_le16(&h[ZIP_CENTRAL_AT_INTERNAL_ATTR], z.internal_attr);
  store_le32(&h[ZIP_CENTRAL_AT_EXTERNAL_ATTR], z.external_attr);
  store_le32(&h[ZIP_CENTRAL_AT_LOCAL_OFFSET], static_cast<std::uint32_t>(z.local_offset));
  append_bytes(h, z.iname);
  append_bytes(h, z.central_extra);
  append_bytes(h, z.comment);
  return bfwrite(st, h.data(), 1, h.size(), BFWRITE_CENTRALHEADER) == h.size() ? ZE_OK : ZE_TEMP;
}

int putend(ZIP_STATE& st, std::uint64_t entries, std::uint64_t cd_size, std::uint64_t cd_offset,
           std::uint16_t cd_disk) noexcept {
  unsigned char h[ZIP_END_RECORD_LEN];
  store_le32(h + ZIP_END_AT_SIG, ZIP_END_RECORD_SIG);
  store_le16(h + ZIP_END_AT_THIS_DISK, 0);
  store_le16(h + ZIP_END_AT_CD_DISK, cd_disk);
  store_le16(h + ZIP_END_AT_ENTRIES_DISK, static_cast<std::uint16_t>(entries));
  store_le16(h + ZIP_END_AT_ENTRIES_TOTAL, static_cast<std::uint16_t>(entries));
  store_le32(h + ZIP_END_AT_CD_SIZE, static_cast<std::uint32_t>(cd_size));
  store_le32(h + ZIP_END_AT_CD_OFFSET, static_cast<std::uint32_t>(cd_offset));
  store_le16(h + ZIP_END_AT_COMMENT_LEN, 0);  // no archive comment
  return bfwrite(st, h, 1, sizeof h, BFWRITE_HEADER) == sizeof h ? ZE_OK : ZE_TEMP;
}
