// zip/extract/extra_field.cpp - zip64 values and time stamps from extra
// fields.
#include "zip/extract/extra_field.h"

#include <cstring>

#include "lib/byte_order.h"
#include "zip/zip_format.h"

namespace {

// Walks the blocks of an extra field.
class EXTRA_WALKER {
 public:
  // A null pointer counts as an empty field whatever length comes with it, so next() fails at once
  // and never reads through it.
  EXTRA_WALKER(const unsigned char* extra, std::size_t len) : p_(extra), left_(extra ? len : 0) {}
  bool next(std::uint16_t* id, const unsigned char** data, std::size_t* data_len) {
    if (left_ < ZIP_EF_HEADER_LEN) return false;
    std::size_t size = load_le16(p_ + ZIP_EF_AT_DATA_SIZE);
    // The header check above keeps this subtraction from wrapping. With 10 bytes left and a 4-byte
    // header, a size of 6 passes and 7 ends the scan.
    if (size > left_ - ZIP_EF_HEADER_LEN) return false;
    *id = load_le16(p_ + ZIP_EF_AT_ID);
    *data = p_ + ZIP_EF_HEADER_LEN;
    *data_len = size;
    p_ += ZIP_EF_HEADER_LEN + size;
    left_ -= ZIP_EF_HEADER_LEN + size;
    return true;
  }

 private:
  const unsigned char* p_;
  std::size_t left_;
};

}  // namespace

// With duplicate IDs the first block wins. The outputs are written only on a match, so a caller
// must not read them after false.
bool uz_find_extra(const unsigned char* extra, std::size_t len, std::uint16_t id,
                   const unsigned char** data_out, std::size_t* data_len_out) noexcept {
  EXTRA_WALKER w(extra, len);
  std::uint16_t bid;
  const unsigned char* data;
  std::size_t dlen;
  while (w.next(&bid, &data, &dlen)) {
    if (bid == id) {
      *data_out = data;
      *data_len_out = dlen;
      return true;
    }
  }
  return false;
}

bool uz_apply_zip64_extra(const unsigned char* extra, std::size_t len, UZ_ZIP64_FIELDS* f,
                          bool offset_present, bool disk_present) noexcept {
  const unsigned char* data;
  std::size_t dlen;
  if (!uz_find_extra(extra, len, ZIP_EF_ZIP64, &data, &dlen)) return false;
  std::size_t pos = 0;
  auto take64 = [&](std::uint64_t* v) {
    // Only a field holding the marker consumes block bytes, so the values lie packed. With ucsize
    // 100 and csize 0xFFFFFFFF, csize takes bytes 0 to 7 and a marked offset takes 8 to 15.
    if (*v != ZIP_MAX32) return;
    if (pos + 8 > dlen) return;
    *v = load_le64(data + pos);
    pos += 8;
  };
  // The order of these calls is the order of the values in the block; swapping them would assign
  // sizes to the wrong fields.
  take64(&f->ucsize);
  take64(&f->csize);
  if (offset_present) take64(&f->offset);
  if (disk_present && f->disk == ZIP_MAX16 && pos + 4 <= dlen) {
    f->disk = load_le32(data + pos);
    pos += 4;
  }
  return true;
}

std::time_t uz_dos_to_unix_time(std::uint32_t dos) noexcept {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  // DOS years count from 1980 and tm_year from 1900. The word 0x00210000 unpacks to year 80, month
  // 0, day 1: midnight on 1 January 1980.
  tm.tm_year = static_cast<int>(((dos >> 25) & 0x7F) + 80);
  tm.tm_mon = static_cast<int>(((dos >> 21) & 0x0F)) - 1;
  tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  // DOS seconds are stored in units of two, so a stored 29 means 58.
  tm.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  // A negative value makes mktime work out itself whether daylight saving time applies on that
  // date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // The 7-bit year reaches 2107, past the signed 32-bit limit in 2038, so late dates end up at the
  // cap along with mktime failures.
  if (t == static_cast<std::time_t>(-1) || t > 0x7FFFFFFF || t < -0x7FFFFFFFLL - 1)
    return 0x7FFFFFFF;
  return t;
}

UZ_TIMES uz_member_times(const unsigned char* extra, std::size_t len,
                         std::uint32_t dos_datetime) noexcept {
  bool have_mtime = false;
  bool have_atime = false;
  bool have_ext_timestamp = false;
  bool unix_fields_allowed = true;
  std::int64_t mtime = 0;
  std::int64_t atime = 0;
  // A negative time is trusted only on a member dated at the DOS epoch,
  // where the DOS word cannot carry a pre-1980 date.
  bool negative_ok = dos_datetime == ZIP_DOS_EPOCH;

  EXTRA_WALKER w(extra, len);
  std::uint16_t id;
  const unsigned char* data;
  std::size_t dlen;
  while (w.next(&id, &data, &dlen)) {
    if (id == ZIP_EF_EXT_TIME) {
      // The flag is set only once a block is accepted, so a rejected one leaves room for a later
      // one.
      if (have_ext_timestamp || dlen < 1) continue;
      unsigned flags = data[0];
      std::size_t pos = 1;
      bool m_ok = false, a_ok = false;
      std::int64_t m = 0, a = 0;
      if (flags & ZIP_EF_TIME_MODTIME) {
        if (pos + 4 <= dlen) {
          m = static_cast<std::int32_t>(load_le32(data + pos));
          m_ok = true;
        }
        // The position moves on even when the value did not fit, so bytes of a cut-off
        // modification time are never read as the access time.
        pos += 4;
      }
      if (flags & ZIP_EF_TIME_ACTIME) {
        if (pos + 4 <= dlen) {
          a = static_cast<std::int32_t>(load_le32(data + pos));
          a_ok = true;
        }
      }
      // This drops the whole block, including its access time.
      if (m_ok && m < 0 && !negative_ok) continue;
      if (!m_ok && !a_ok) continue;
      have_ext_timestamp = true;
      if (m_ok) {
        mtime = m;
        have_mtime = true;
      }
      if (a_ok) {
        atime = a;
        have_atime = true;
      }
    } else if (id == ZIP_EF_UNIX || id == ZIP_EF_UNIX_OLD) {
      // An accepted extended timestamp outranks Unix fields on either side of it: later ones stop
      // here, earlier ones are overwritten. Both 4-byte times must be there.
      if (have_ext_timestamp || !unix_fields_allowed || dlen <= 7) continue;
      // Access time comes first here, the reverse of the extended timestamp.
      std::int64_t a = static_cast<std::int32_t>(load_le32(data));
      std::int64_t m = static_cast<std::int32_t>(load_le32(data + 4));
      if ((m < 0 || a < 0) && !negative_ok) continue;
      mtime = m;
      atime = a;
      have_mtime = have_atime = true;
    } else if (id == ZIP_EF_UNIX_OWNER_OLD || id == ZIP_EF_UNIX_OWNER) {
      // The older owner field also discards times taken from earlier Unix fields, unless an
      // extended timestamp was accepted.
      if (id == ZIP_EF_UNIX_OWNER_OLD && !have_ext_timestamp) have_mtime = have_atime = false;
      unix_fields_allowed = false;
    }
  }
  UZ_TIMES t;
  t.mtime = have_mtime ? static_cast<std::time_t>(mtime) : uz_dos_to_unix_time(dos_datetime);
  t.atime = have_atime ? static_cast<std::time_t>(atime) : t.mtime;
  return t;
}
