// zip/extract/central_dir.cpp - reading one central-directory entry and
// deciding whether its member is extracted.
#include "zip/extract/central_dir.h"

#include <cstring>
#include <vector>

#include "lib/byte_order.h"
#include "zip/extract/archive_input.h"
#include "zip/extract/extra_field.h"
#include "zip/extract/file_mode.h"
#include "zip/extract/name_conversion.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"
#include "zip/extract/wildcard.h"
#include "zip/zip_format.h"

namespace {

bool method_supported(int method) {
  return method == ZIP_METHOD_STORED || method == ZIP_METHOD_SHRUNK ||
         method == ZIP_METHOD_IMPLODED || method == ZIP_METHOD_DEFLATED ||
         method == ZIP_METHOD_DEFLATE64;
}

// True when the member was asked for (all members when no names were given).
bool selected(UNZIP_STATE& g, const char* name) {
  // Memory mode wants one exact name: it decides before the pattern list is looked at, so wildcard
  // characters have no meaning there.
  if (g.mem_mode) return g.mem_member == name;
  if (g.opts.members.empty()) return true;
  for (const std::string& pattern : g.opts.members) {
    if (wildcard_match(pattern.c_str(), name)) return true;
  }
  return false;
}

}  // namespace

UZ_ENTRY uz_read_central_entry(UNZIP_STATE& g, UZ_MEMBER* m, int* status) noexcept {
  UZ_NAME zipname(g.zipfn.c_str());
  unsigned char h[ZIP_CENTRAL_HEADER_LEN];
  if (uz_read(g, h, ZIP_SIG_LEN) < ZIP_SIG_LEN) {
    *status = uz_merge(*status, UZ_EOF);
    return UZ_ENTRY::stop;
  }
  const std::uint32_t sig = load_le32(h + ZIP_CENTRAL_AT_SIG);
  if (sig != ZIP_CENTRAL_HEADER_SIG) {
    bool complete = g.end.zip64 ? g.entries_read == g.end.entries_total
                                : (g.entries_read & 0xFFFFu) == (g.end.entries_total & 0xFFFFu);
    if (complete) {
      std::uint32_t expected =
          g.end.zip64 || g.end.zip64_present ? ZIP64_END_RECORD_SIG : ZIP_END_RECORD_SIG;
      if (sig != expected) {
        uz_message("\nnote:  didn't find end-of-central-dir signature at end of central dir.\n%s",
                   UZ_TRANSFER_CHECK);
        *status = uz_merge(*status, UZ_WARN);
      }
      return UZ_ENTRY::end;
    }
    uz_message("error:  expected central file header signature not found (file #%lu).\n%s",
               g.entries_read + 1, UZ_TRANSFER_CHECK);
    *status = uz_merge(*status, UZ_BADERR);
    return UZ_ENTRY::stop;
  }
  const std::size_t rest = ZIP_CENTRAL_HEADER_LEN - ZIP_SIG_LEN;
  if (uz_read(g, h + ZIP_SIG_LEN, rest) < rest) {
    *status = uz_merge(*status, UZ_EOF);
    return UZ_ENTRY::stop;
  }
  ++g.entries_read;
  *m = UZ_MEMBER{};
  m->number = g.entries_read;
  // Of "version made by" and "version needed" only the low bytes count
  // (the format version), besides the host in the high byte of the first.
  m->host_version = h[ZIP_CENTRAL_AT_VERSION_MADE_BY];
  m->host = h[ZIP_CENTRAL_AT_HOST] > ZIP_HOST_MAX ? ZIP_HOST_MAX : h[ZIP_CENTRAL_AT_HOST];
  m->version_needed = h[ZIP_CENTRAL_AT_VERSION_NEEDED];
  m->flags = load_le16(h + ZIP_CENTRAL_AT_FLAGS);
  m->method = load_le16(h + ZIP_CENTRAL_AT_METHOD);
  m->dos_datetime = load_le16(h + ZIP_CENTRAL_AT_TIME) |
                    (static_cast<std::uint32_t>(load_le16(h + ZIP_CENTRAL_AT_DATE)) << 16);
  m->crc = load_le32(h + ZIP_CENTRAL_AT_CRC);
  m->csize = load_le32(h + ZIP_CENTRAL_AT_CSIZE);
  m->ucsize = load_le32(h + ZIP_CENTRAL_AT_UCSIZE);
  std::size_t name_len = load_le16(h + ZIP_CENTRAL_AT_NAME_LEN);
  std::size_t extra_len = load_le16(h + ZIP_CENTRAL_AT_EXTRA_LEN);
  std::size_t comment_len = load_le16(h + ZIP_CENTRAL_AT_COMMENT_LEN);
  m->disk_start = load_le16(h + ZIP_CENTRAL_AT_DISK_START);
  m->external_attr = load_le32(h + ZIP_CENTRAL_AT_EXTERNAL_ATTR);
  m->offset = load_le32(h + ZIP_CENTRAL_AT_LOCAL_OFFSET);
  m->encrypted = (m->flags & ZIP_FLAG_ENCRYPTED) != 0;
  m->has_unix_attrs = (m->external_attr >> ZIP_UNIX_MODE_SHIFT) != 0;

  // Name, cut to the name buffer.
  std::size_t keep = name_len > UZ_NAME_MAX ? UZ_NAME_MAX : name_len;
  if (uz_read(g, m->name, keep) < keep) {
    if (g.read_failed) return UZ_ENTRY::stop;
    uz_message("%s:  bad filename length (%s)\n", zipname.c_str(), "central");
    *status = uz_merge(*status, UZ_EOF);
    return UZ_ENTRY::stop;
  }
  m->name[keep] = '\0';
  // A NUL inside the name is a control character like any other: it is
  // dropped, as the path mapping drops the others, instead of ending the
  // name there.
  uz_drop_nul_bytes(m->name, keep);
  if (name_len > keep) {
    uz_message("warning:  filename too long--truncating.\n");
    if (uz_read(g, nullptr, name_len - keep) < name_len - keep) {
      if (g.read_failed) return UZ_ENTRY::stop;
      uz_message("%s:  bad filename length (%s)\n", zipname.c_str(), "central");
      *status = uz_merge(*status, UZ_EOF);
      return UZ_ENTRY::stop;
    }
    uz_message("[ %s ]\n", UZ_NAME(m->name).c_str());
    *status = uz_merge(*status, UZ_WARN);
  }
  uz_convert_name(m->name, m->host, m->host_version, false, m->has_unix_attrs);

  // Extra field: zip64 values and the mode fallbacks.
  std::vector<unsigned char> extra;
  bool extra_kept = true;
  try {
    extra.resize(extra_len);
  } catch (...) {
    uz_message("warning:  extra field too long (%d).  Ignoring...\n", static_cast<int>(extra_len));
    extra_kept = false;
  }
  if (uz_read(g, extra_kept ? extra.data() : nullptr, extra_len) < extra_len) {
    if (g.read_failed) return UZ_ENTRY::stop;
    uz_message("%s:  bad extra field length (%s)\n", zipname.c_str(), "central");
    *status = uz_merge(*status, UZ_EOF);
    return UZ_ENTRY::stop;
  }
  UZ_ZIP64_FIELDS z;
  z.ucsize = m->ucsize;
  z.csize = m->csize;
  z.offset = m->offset;
  z.disk = m->disk_start;
  uz_apply_zip64_extra(extra.data(), extra.size(), &z, true, true);
  m->ucsize = z.ucsize;
  m->csize = z.csize;
  m->offset = z.offset;
  m->disk_start = z.disk;

  if (uz_read(g, nullptr, comment_len) < comment_len) {
    if (g.read_failed) return UZ_ENTRY::stop;
    uz_message("%s:  bad file comment length\n", zipname.c_str());
    *status = uz_merge(*status, UZ_EOF);
    return UZ_ENTRY::stop;
  }

  if (!selected(g, m->name)) return UZ_ENTRY::skipped;
  m->dos_directory = uz_is_dos_directory(m->host, m->external_attr, m->ucsize, m->name);
  // "Version needed" decides nothing on its own: writers put versions up to
  // 6.3 on plain Deflate members. What can be decoded is told by the method
  // and the flags. A listing shows every member.
  if (g.opts.action != UZ_ACTION::list && (!method_supported(m->method) || m->encrypted)) {
    ++g.members_skipped;
    if (m->encrypted) {
      uz_message("   skipping: %-22s  encrypted (not supported)\n", UZ_NAME(m->name).c_str());
    } else {
      uz_message("   skipping: %-22s  unsupported compression method %d\n",
                 UZ_NAME(m->name).c_str(), m->method);
    }
    return UZ_ENTRY::skipped;
  }
  UZ_FILE_MODE fm =
      uz_file_mode(m->host, m->external_attr, m->name, extra.data(), extra.size(), g.umask_value);
  m->mode = fm.mode;
  m->symlink = fm.symlink;
  m->volume_label = uz_is_volume_label(m->host, m->external_attr);
  if (m->volume_label) uz_fix_volume_label(m->name);
  return UZ_ENTRY::member;
}
