// zip/extract/end_record.cpp - finding the end of central directory record
// and the zip64 end records, and checking where the central directory is.
//
// The end record is searched backwards in the last 66000 bytes of the file
// (the largest archive comment plus the record itself, with room to spare);
// the signature nearest to the end wins. The zip64 locator, when present,
// sits right before it and names the zip64 end record, whose 64-bit values
// replace only the saturated fields of the end record.
#include "zip/extract/end_record.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "lib/byte_order.h"
#include "lib/eintr.h"
#include "zip/extract/archive_input.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"
#include "zip/zip_format.h"

namespace {

// Reads exactly 'n' bytes at 'offset'; false when the file is shorter.
bool read_exact(int fd, unsigned char* buf, std::size_t n, std::int64_t offset) {
  if (offset < 0) return false;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = retry_on_eintr([&] {
      return ::pread(fd, buf + done, n - done,
                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool is_sig(const unsigned char* p, std::uint32_t sig) { return load_le32(p) == sig; }

// Reads the zip64 end records. Returns 0 (none, or used), or 9 after the
// fatal message when the locator names a record that cannot be read.
int read_zip64_records(UNZIP_STATE& g, std::int64_t end_pos) {
  if (end_pos < static_cast<std::int64_t>(ZIP64_END_LOCATOR_LEN)) return UZ_OK;
  unsigned char loc[ZIP64_END_LOCATOR_LEN];
  std::int64_t loc_pos = end_pos - static_cast<std::int64_t>(ZIP64_END_LOCATOR_LEN);
  if (!read_exact(g.fd, loc, sizeof loc, loc_pos) || !is_sig(loc, ZIP64_END_LOCATOR_SIG))
    return UZ_OK;
  std::uint32_t z64_disk = load_le32(loc + ZIP64_LOCATOR_AT_DISK);
  std::uint64_t z64_offset = load_le64(loc + ZIP64_LOCATOR_AT_OFFSET);
  std::uint32_t total_disks = load_le32(loc + ZIP64_LOCATOR_AT_TOTAL_DISKS);
  // Some writers record 0 disks for a single-disk archive.
  if (total_disks == 0) total_disks = 1;
  if (!(g.end.this_disk == ZIP_MAX16 || total_disks == g.end.this_disk + 1)) return UZ_OK;

  unsigned char rec[ZIP64_END_RECORD_LEN];
  std::int64_t rec_pos = static_cast<std::int64_t>(z64_offset);
  bool ok = z64_offset <= static_cast<std::uint64_t>(loc_pos) &&
            read_exact(g.fd, rec, sizeof rec, rec_pos);
  if (ok && !is_sig(rec, ZIP64_END_RECORD_SIG)) {
    // Data prepended to the archive moves the record; it normally sits
    // right before the locator.
    rec_pos = loc_pos - static_cast<std::int64_t>(ZIP64_END_RECORD_LEN);
    ok = read_exact(g.fd, rec, sizeof rec, rec_pos) && is_sig(rec, ZIP64_END_RECORD_SIG);
    if (ok) {
      if (g.opts.quiet > 0) uz_message("[%s]\n", UZ_NAME(g.zipfn.c_str()).c_str());
      uz_message(
          "error: End-of-centdir-64 signature not where expected (prepended bytes?)\n"
          "  (attempting to process anyway)\n");
    }
  }
  if (!ok) {
    if (g.opts.quiet > 0) uz_message("[%s]\n", UZ_NAME(g.zipfn.c_str()).c_str());
    uz_message(
        "fatal error: read failure while seeking for End-of-centdir-64 signature.\n"
        "  This zipfile is corrupt.\n");
    return UZ_NOZIP;
  }
  std::uint32_t this_disk = load_le32(rec + ZIP64_END_AT_THIS_DISK);
  std::uint32_t cd_disk = load_le32(rec + ZIP64_END_AT_CD_DISK);
  std::uint64_t entries_disk = load_le64(rec + ZIP64_END_AT_ENTRIES_DISK);
  std::uint64_t entries_total = load_le64(rec + ZIP64_END_AT_ENTRIES_TOTAL);
  std::uint64_t cd_size = load_le64(rec + ZIP64_END_AT_CD_SIZE);
  std::uint64_t cd_offset = load_le64(rec + ZIP64_END_AT_CD_OFFSET);
  UZ_END_RECORD& e = g.end;
  // A zip64 record right before its locator follows the central directory
  // (whose end is then not the ordinary record's position).
  std::uint64_t record_len = load_le64(rec + ZIP64_END_AT_RECORD_SIZE);
  e.zip64_present =
      record_len <= static_cast<std::uint64_t>(loc_pos) &&
      static_cast<std::int64_t>(record_len + ZIP64_END_RECORD_SIZE_BASE) == loc_pos - rec_pos;
  auto agrees16 = [](std::uint64_t field, std::uint64_t v) {
    return field == ZIP_MAX16 || field == v;
  };
  auto agrees32 = [](std::uint64_t field, std::uint64_t v) {
    return field == ZIP_MAX32 || field == v;
  };
  if (this_disk != z64_disk ||
      !(agrees16(e.this_disk, this_disk) && agrees16(e.cd_disk, cd_disk) &&
        agrees16(e.entries_disk, entries_disk) && agrees16(e.entries_total, entries_total) &&
        agrees32(e.cd_size, cd_size) && agrees32(e.cd_offset, cd_offset))) {
    // The zip64 record is impossible beside the ordinary one, which alone
    // is read. Its central directory ends where the zip64 record begins,
    // so the 76 bytes of zip64 records between them are no adjustment:
    // unless the ordinary record's size counts them, as some writers do.
    if (e.zip64_present && e.cd_offset + e.cd_size != static_cast<std::uint64_t>(end_pos))
      e.position = rec_pos;
    return UZ_OK;
  }
  bool replaced = e.this_disk == ZIP_MAX16 || e.cd_disk == ZIP_MAX16 ||
                  e.entries_disk == ZIP_MAX16 || e.entries_total == ZIP_MAX16 ||
                  e.cd_size == ZIP_MAX32 || e.cd_offset == ZIP_MAX32;
  e.this_disk = this_disk;
  e.cd_disk = cd_disk;
  e.entries_disk = entries_disk;
  e.entries_total = entries_total;
  e.cd_size = cd_size;
  e.cd_offset = cd_offset;
  e.zip64 = true;
  e.zip64_replaced = replaced;
  e.position = rec_pos;
  return UZ_OK;
}

}  // namespace

int uz_find_end_records(UNZIP_STATE& g) noexcept {
  std::int64_t window = g.ziplen < UZ_END_SEARCH_LEN ? g.ziplen : UZ_END_SEARCH_LEN;
  std::int64_t window_start = g.ziplen - window;
  std::vector<unsigned char> tail(static_cast<std::size_t>(window) + 1);
  std::int64_t found = -1;
  if (window >= static_cast<std::int64_t>(ZIP_END_RECORD_LEN) &&
      read_exact(g.fd, tail.data(), static_cast<std::size_t>(window), window_start)) {
    for (std::int64_t i = window - static_cast<std::int64_t>(ZIP_END_RECORD_LEN); i >= 0; --i) {
      const unsigned char* p = tail.data() + i;
      if (is_sig(p, ZIP_END_RECORD_SIG)) {
        found = i;
        break;
      }
    }
  }
  if (found < 0) {
    if (g.opts.quiet > 0) uz_message("[%s]\n", UZ_NAME(g.zipfn.c_str()).c_str());
    uz_message(
        "  End-of-central-directory signature not found.  Either this file is not\n"
        "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
        "  latter case the central directory and zipfile comment will be found on\n"
        "  the last disk(s) of this archive.\n");
    return UZ_NOZIP;
  }
  const unsigned char* r = tail.data() + found;
  UZ_END_RECORD& e = g.end;
  e = UZ_END_RECORD{};
  e.this_disk = load_le16(r + ZIP_END_AT_THIS_DISK);
  e.cd_disk = load_le16(r + ZIP_END_AT_CD_DISK);
  e.entries_disk = load_le16(r + ZIP_END_AT_ENTRIES_DISK);
  e.entries_total = load_le16(r + ZIP_END_AT_ENTRIES_TOTAL);
  e.cd_size = load_le32(r + ZIP_END_AT_CD_SIZE);
  e.cd_offset = load_le32(r + ZIP_END_AT_CD_OFFSET);
  e.comment_len = load_le16(r + ZIP_END_AT_COMMENT_LEN);
  e.position = window_start + found;
  return read_zip64_records(g, e.position);
}

int uz_check_central_dir(UNZIP_STATE& g, bool* empty_out, bool* fatal_out) noexcept {
  *empty_out = false;
  *fatal_out = false;
  int status = UZ_OK;
  UZ_END_RECORD& e = g.end;
  const char* zipname_raw = g.zipfn.c_str();
  UZ_NAME zipname(zipname_raw);
  if (e.this_disk != 0) {
    uz_message(
        "warning [%s]:  zipfile claims to be last disk of a multi-part archive;\n"
        "  attempting to process anyway, assuming all parts have been concatenated\n"
        "  together in order.  Expect \"errors\" and warnings...true multi-part support\n"
        "  doesn't exist yet (coming soon).\n",
        zipname.c_str());
    status = uz_merge(status, UZ_WARN);
  }
  // Offsets beyond the signed range cannot point into any real file; they
  // are clamped so that the arithmetic below stays defined.
  auto clamp = [](std::uint64_t v) -> std::int64_t {
    return v > static_cast<std::uint64_t>(INT64_MAX / 4) ? INT64_MAX / 4
                                                         : static_cast<std::int64_t>(v);
  };
  std::int64_t cd_offset = clamp(e.cd_offset);
  std::int64_t cd_size = clamp(e.cd_size);
  g.offset_adjust = e.position - (cd_offset + cd_size);
  g.have_remembered_adjust = false;
  g.remembered_adjust = 0;
  if (g.offset_adjust < 0) {
    uz_message("error [%s]:  missing %" PRId64
               " bytes in zipfile\n  (attempting to process anyway)\n",
               zipname.c_str(), -g.offset_adjust);
    status = uz_merge(status, UZ_ERR);
  } else if (g.offset_adjust > 0) {
    if (cd_offset == 0 && cd_size != 0) {
      uz_message("error [%s]:  NULL central directory offset\n  (attempting to process anyway)\n",
                 zipname.c_str());
      status = uz_merge(status, UZ_ERR);
      cd_offset = g.offset_adjust;
      e.cd_offset = static_cast<std::uint64_t>(cd_offset);
      g.offset_adjust = 0;
    } else {
      uz_message("warning [%s]:  %" PRId64
                 " extra byte%s at beginning or within zipfile\n"
                 "  (attempting to process anyway)\n",
                 zipname.c_str(), g.offset_adjust, g.offset_adjust == 1 ? "" : "s");
      status = uz_merge(status, UZ_WARN);
    }
  }
  // An archive without entries: nothing to read. An empty directory that
  // follows other data (its offset is then not 0) counts the same.
  if ((cd_offset == 0 && cd_size == 0) || (cd_size == 0 && e.entries_total == 0)) {
    uz_message("warning [%s]:  zipfile is empty\n", zipname.c_str());
    *empty_out = true;
    return uz_merge(status, UZ_WARN);
  }
  std::int64_t start = cd_offset + g.offset_adjust;
  if (start < 0) {
    uz_message("error [%s]:  attempt to seek before beginning of zipfile\n%s", zipname.c_str(),
               UZ_TRANSFER_CHECK);
    *fatal_out = true;
    return uz_merge(status, UZ_BADERR);
  }
  unsigned char sig[ZIP_SIG_LEN];
  uz_seek(g, start);
  if (uz_read(g, sig, ZIP_SIG_LEN) == ZIP_SIG_LEN && is_sig(sig, ZIP_CENTRAL_HEADER_SIG)) {
    uz_seek(g, start);
    return status;
  }
  uz_seek(g, cd_offset);
  if (g.offset_adjust != 0 && uz_read(g, sig, ZIP_SIG_LEN) == ZIP_SIG_LEN &&
      is_sig(sig, ZIP_CENTRAL_HEADER_SIG)) {
    uz_message(
        "error [%s]:  reported length of central directory is\n"
        "  %" PRId64 " bytes too long.  Compensating...\n",
        zipname.c_str(), g.offset_adjust < 0 ? -g.offset_adjust : g.offset_adjust);
    g.offset_adjust = 0;
    uz_seek(g, cd_offset);
    return uz_merge(status, UZ_ERR);
  }
  if (g.read_failed) {
    *fatal_out = true;  // the entry point reports it
    return status;
  }
  uz_message("error [%s]:  start of central directory not found;\n  zipfile corrupt.\n%s",
             zipname.c_str(), UZ_TRANSFER_CHECK);
  *fatal_out = true;
  return uz_merge(status, UZ_BADERR);
}
