// zip/write/zip_records.cpp - the records the archive writer puts out.
//
// Fields are written exactly as the archive layout fixes them; the writer
// writes no comment, no data descriptor and no zip64 form, so sizes and
// offsets are narrowed to their 32-bit fields here, after the writer has
// made sure (through the size limit in bfwrite) that they fit.
#include "zip/write/zip_records.h"

#include <cstdio>

#include "zip/write/zip_errors.h"
#include "zip/write/zip_write_format.h"

void put_le16(std::vector<unsigned char>& buf, std::uint16_t v) noexcept {
  buf.push_back(static_cast<unsigned char>(v & 0xFF));
  buf.push_back(static_cast<unsigned char>(v >> 8));
}

void put_le32(std::vector<unsigned char>& buf, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) buf.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

std::size_t bfwrite(const void* data, std::size_t size, std::size_t count,
                    bfwrite_kind kind) noexcept {
  ZIP_STATE& st = zip_state();
  const std::uint64_t len = static_cast<std::uint64_t>(size) * count;
  // Checked before anything is written, so no offset or size of the archive
  // can ever outgrow its 32-bit field.
  if (st.bytes_this_split + len > st.max_archive_size) {
    ziperr(ZE_BIG, "seek wrap - zip file too big to write");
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
  if (kind == BFWRITE_DATA) st.bytes_this_entry += written;
  // The stream may take the bytes into its buffer and fail on flushing an
  // earlier part: its error flag, not the count, tells.
  if (std::ferror(st.y)) ziperr(ZE_WRITE, "write error on zip file");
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
    if (localtime_r(&now, &tmv) == nullptr) return ZIP_DOS_TIME_1980;
  }
  const int year = tmv.tm_year + 1900;
  if (year < ZIP_DOS_EPOCH_YEAR) return ZIP_DOS_TIME_1980;
  return (static_cast<std::uint32_t>(year - ZIP_DOS_EPOCH_YEAR) << 25) |
         (static_cast<std::uint32_t>(tmv.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(tmv.tm_mday) << 16) |
         (static_cast<std::uint32_t>(tmv.tm_hour) << 11) |
         (static_cast<std::uint32_t>(tmv.tm_min) << 5) |
         (static_cast<std::uint32_t>(tmv.tm_sec) >> 1);
}

void zip_build_extra(const struct stat& st, zentry& z) noexcept {
  const auto mtime = static_cast<std::uint32_t>(static_cast<std::int32_t>(st.st_mtime));
  const auto atime = static_cast<std::uint32_t>(static_cast<std::int32_t>(st.st_atime));
  const auto uid = static_cast<std::uint32_t>(st.st_uid);
  const auto gid = static_cast<std::uint32_t>(st.st_gid);

  std::vector<unsigned char> owner;
  owner.reserve(ZIP_EXTRA_UNIX_OWNER_LEN);
  put_le16(owner, ZIP_EXTRA_UNIX_OWNER);
  put_le16(owner, ZIP_EXTRA_UNIX_OWNER_LEN - 4);
  owner.push_back(ZIP_UNIX_OWNER_VERSION);
  owner.push_back(4);  // UID size
  put_le32(owner, uid);
  owner.push_back(4);  // GID size
  put_le32(owner, gid);

  z.local_extra.clear();
  put_le16(z.local_extra, ZIP_EXTRA_EXT_TIME);
  put_le16(z.local_extra, ZIP_EXTRA_EXT_TIME_LOCAL_LEN - 4);
  z.local_extra.push_back(ZIP_EXT_TIME_FLAGS);
  put_le32(z.local_extra, mtime);
  put_le32(z.local_extra, atime);
  z.local_extra.insert(z.local_extra.end(), owner.begin(), owner.end());

  // The central form keeps the local flag byte although only the
  // modification time follows.
  z.central_extra.clear();
  put_le16(z.central_extra, ZIP_EXTRA_EXT_TIME);
  put_le16(z.central_extra, ZIP_EXTRA_EXT_TIME_CENTRAL_LEN - 4);
  z.central_extra.push_back(ZIP_EXT_TIME_FLAGS);
  put_le32(z.central_extra, mtime);
  z.central_extra.insert(z.central_extra.end(), owner.begin(), owner.end());
}

namespace {

// The run of fields that the local and the central header have in common:
// method, DOS time and date, CRC-32, both sizes and the name length.
void put_shared_fields(std::vector<unsigned char>& h, const zentry& z) noexcept {
  put_le16(h, z.method);
  put_le16(h, static_cast<std::uint16_t>(z.dos_time & 0xFFFF));
  put_le16(h, static_cast<std::uint16_t>(z.dos_time >> 16));
  put_le32(h, z.crc);
  put_le32(h, z.compressed_size);
  put_le32(h, z.uncompressed_size);
  put_le16(h, static_cast<std::uint16_t>(z.iname.size()));
}

}  // namespace

int putlocal(const zentry& z, bool rewrite) noexcept {
  std::vector<unsigned char> h;
  h.reserve(1024);
  put_le32(h, ZIP_LOCAL_HEADER_SIG);
  put_le16(h, z.version_needed);
  put_le16(h, z.local_flags);
  put_shared_fields(h, z);
  put_le16(h, static_cast<std::uint16_t>(z.local_extra.size()));
  h.insert(h.end(), z.iname.begin(), z.iname.end());
  h.insert(h.end(), z.local_extra.begin(), z.local_extra.end());
  if (rewrite) {
    // Not counted: the first form already accounted for these bytes.
    return std::fwrite(h.data(), 1, h.size(), zip_state().y) == h.size() ? ZE_OK : ZE_TEMP;
  }
  return bfwrite(h.data(), 1, h.size(), BFWRITE_LOCALHEADER) == h.size() ? ZE_OK : ZE_TEMP;
}

int putcentral(const zentry& z) noexcept {
  std::vector<unsigned char> h;
  h.reserve(1024);
  put_le32(h, ZIP_CENTRAL_HEADER_SIG);
  put_le16(h, z.version_made_by);
  put_le16(h, z.version_needed);
  put_le16(h, z.flags);
  put_shared_fields(h, z);
  put_le16(h, static_cast<std::uint16_t>(z.central_extra.size()));
  put_le16(h, static_cast<std::uint16_t>(z.comment.size()));
  put_le16(h, z.disk_start);
  put_le16(h, z.internal_attr);
  put_le32(h, z.external_attr);
  put_le32(h, static_cast<std::uint32_t>(z.local_offset));
  h.insert(h.end(), z.iname.begin(), z.iname.end());
  h.insert(h.end(), z.central_extra.begin(), z.central_extra.end());
  h.insert(h.end(), z.comment.begin(), z.comment.end());
  return bfwrite(h.data(), 1, h.size(), BFWRITE_CENTRALHEADER) == h.size() ? ZE_OK : ZE_TEMP;
}

int putend(std::uint64_t entries, std::uint64_t cd_size, std::uint64_t cd_offset,
           std::uint16_t cd_disk) noexcept {
  std::vector<unsigned char> h;
  h.reserve(ZIP_END_RECORD_LEN);
  put_le32(h, ZIP_END_RECORD_SIG);
  put_le16(h, 0);  // number of this disk
  put_le16(h, cd_disk);
  put_le16(h, static_cast<std::uint16_t>(entries));
  put_le16(h, static_cast<std::uint16_t>(entries));
  put_le32(h, static_cast<std::uint32_t>(cd_size));
  put_le32(h, static_cast<std::uint32_t>(cd_offset));
  put_le16(h, 0);  // comment length
  return bfwrite(h.data(), 1, h.size(), BFWRITE_HEADER) == h.size() ? ZE_OK : ZE_TEMP;
}
