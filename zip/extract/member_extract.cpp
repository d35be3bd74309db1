// zip/extract/member_extract.cpp - extracting one member: its local header,
// the re-compensation of offsets, the name checks, the decoder and the CRC.
#include "zip/extract/member_extract.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/byte_order.h"
#include "zip/extract/archive_input.h"
#include "zip/extract/explode.h"
#include "zip/extract/extra_field.h"
#include "zip/extract/extract_output.h"
#include "zip/extract/inflate.h"
#include "zip/extract/name_conversion.h"
#include "zip/extract/name_mapping.h"
#include "zip/extract/unshrink.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"
#include "zip/zip_format.h"

namespace {

std::int64_t clamp_offset(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX / 4) ? INT64_MAX / 4
                                                       : static_cast<std::int64_t>(v);
}

void print_bad_offset(const UZ_MEMBER& m, const char* what, std::int64_t offset) {
  uz_message("file #%lu:  bad zipfile offset (%s):  %" PRId64 "\n", m.number, what, offset);
}

// Positions the reader at the member's local header and checks its
// signature, retrying with the other offset adjustment where one exists.
// Returns the status; 'ok_out' says whether the header was found.
int seek_local_header(UNZIP_STATE& g, const UZ_MEMBER& m, bool* ok_out) {
  *ok_out = false;
  int status = UZ_OK;
  bool first = m.number == g.first_number;
  std::int64_t offset = clamp_offset(m.offset);
  std::int64_t request = offset + g.offset_adjust;
  if (request < 0) {
    uz_message("error [%s]:  attempt to seek before beginning of zipfile\n%s",
               UZ_NAME(g.zipfn.c_str()).c_str(), UZ_TRANSFER_CHECK);
    if (!(first && g.offset_adjust != 0)) return UZ_BADERR;
    uz_message("  (attempting to re-compensate)\n");
    g.remembered_adjust = g.offset_adjust;
    g.have_remembered_adjust = true;
    g.offset_adjust = 0;
    status = UZ_ERR;
    request = offset;
  }
  unsigned char sig[ZIP_SIG_LEN];
  if (uz_seek(g, request) != 0) {
    if (!g.read_failed) print_bad_offset(m, "lseek", request);
    return UZ_BADERR;
  }
  if (uz_read(g, sig, ZIP_SIG_LEN) < ZIP_SIG_LEN) {
    if (!g.read_failed) print_bad_offset(m, "EOF", request);
    return UZ_BADERR;
  }
  if (load_le32(sig) == ZIP_LOCAL_HEADER_SIG) {
    *ok_out = true;
    return status;
  }
  print_bad_offset(m, "local header sig", request);
  status = uz_merge(status, UZ_ERR);
  bool remembered = g.have_remembered_adjust && g.remembered_adjust != 0;
  bool retry = first ? (g.offset_adjust != 0 || remembered) : (g.offset_adjust == 0 && remembered);
  if (!retry) return status;
  uz_message("  (attempting to re-compensate)\n");
  std::int64_t other = g.have_remembered_adjust ? g.remembered_adjust : 0;
  g.remembered_adjust = g.offset_adjust;
  g.have_remembered_adjust = true;
  g.offset_adjust = other;
  request = offset + g.offset_adjust;
  if (uz_seek(g, request) != 0 || uz_read(g, sig, ZIP_SIG_LEN) < ZIP_SIG_LEN) {
    if (!g.read_failed) print_bad_offset(m, "EOF", request);
    return UZ_BADERR;
  }
  if (load_le32(sig) != ZIP_LOCAL_HEADER_SIG) {
    print_bad_offset(m, "local header sig", request);
    return UZ_BADERR;
  }
  *ok_out = true;
  return uz_merge(status, UZ_ERR);
}

// Copies a stored member: what the input holds in pieces of a whole
// window or more (a mapped archive hands over the whole member) goes out
// straight from there, the rest through the work area.
int copy_stored(DECODER_STATE& st) {
  constexpr std::size_t STRAIGHT_PIECE = 4 * DECODER_WSIZE;
  std::size_t used = 0;
  for (;;) {
    if (st.incnt <= 0) {
      if (st.csize <= 0 || st.refill(st.hook_ctx, st) == 0) break;
    }
    if (used == 0 && static_cast<std::size_t>(st.incnt) >= DECODER_WSIZE) {
      std::size_t take = static_cast<std::size_t>(st.incnt);
      if (take > STRAIGHT_PIECE) take = STRAIGHT_PIECE;
      const int r = st.flush(st.hook_ctx, st.inptr, take, false);
      if (r != 0) return r;
      st.inptr += take;
      st.incnt -= static_cast<int>(take);
      continue;
    }
    std::size_t take = static_cast<std::size_t>(st.incnt);
    if (take > DECODER_WSIZE - used) take = DECODER_WSIZE - used;
    std::memcpy(st.slide + used, st.inptr, take);
    st.inptr += take;
    st.incnt -= static_cast<int>(take);
    used += take;
    if (used == DECODER_WSIZE) {
      int r = st.flush(st.hook_ctx, st.slide, used, false);
      if (r != 0) return r;
      used = 0;
    }
  }
  return used ? st.flush(st.hook_ctx, st.slide, used, false) : 0;
}

// The recorded uncompressed size bounds what a member's decoding hands out.
// The bound sits between the decoder and the owner's flush hook, so the
// decoding loops pay nothing for it: a flush that would pass the bound
// hands on only the bytes up to it and stops the decoder, which returns the
// flush status at once. A member that claims 10 bytes thus never has more
// than 10 written, and its decoding ends at the first flush, at most one
// 65536-byte window after the bound. The refill hook shares the context
// pointer, so it goes through the bound too, unchanged.
struct SIZE_BOUND {
  DECODER_REFILL refill;
  DECODER_FLUSH flush;
  void* ctx;
  std::uint64_t left;        // bytes still allowed
  std::uint64_t handed = 0;  // bytes the decoder handed out, the refused ones included
  bool beyond = false;       // the decoder passed the bound
};

int bounded_refill(void* ctx, DECODER_STATE& st) noexcept {
  SIZE_BOUND& b = *static_cast<SIZE_BOUND*>(ctx);
  return b.refill(b.ctx, st);
}

int bounded_flush(void* ctx, const unsigned char* buf, std::size_t n, bool unshrink_flag) noexcept {
  SIZE_BOUND& b = *static_cast<SIZE_BOUND*>(ctx);
  b.handed += n;
  if (n > b.left) {
    n = static_cast<std::size_t>(b.left);
    b.beyond = true;
  }
  b.left -= n;
  const int r = n > 0 ? b.flush(b.ctx, buf, n, unshrink_flag) : 0;
  if (r != 0) return r;
  return b.beyond ? UZ_DECODE_BEYOND_SIZE : 0;
}

const char* verb_for(int method) {
  // The verbs are padded to equal width so that the names printed after them line up.
  switch (method) {
    case ZIP_METHOD_STORED:
      return " extracting";
    case ZIP_METHOD_SHRUNK:
      return "unshrinking";
    case ZIP_METHOD_IMPLODED:
      return "  exploding";
    default:
      return "  inflating";
  }
}

}  // namespace

int uz_member_begin_header(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run_out) noexcept {
  UZ_MEMBER_RUN& run = *run_out;
  run.proceed = false;
  run.open_pending = false;
  UZ_NAME zipname(g.zipfn.c_str());
  bool found = false;
  int status = seek_local_header(g, m, &found);
  if (!found) return status;

  // ---- Local header (its signature was checked above) ----
  unsigned char h[ZIP_LOCAL_HEADER_LEN];
  store_le32(h + ZIP_LOCAL_AT_SIG, ZIP_LOCAL_HEADER_SIG);
  const std::size_t rest = ZIP_LOCAL_HEADER_LEN - ZIP_SIG_LEN;
  if (uz_read(g, h + ZIP_SIG_LEN, rest) < rest) {
    if (g.read_failed) return status;
    uz_message("file #%lu:  bad local header\n", m.number);
    return uz_merge(status, UZ_BADERR);
  }
  unsigned flags = load_le16(h + ZIP_LOCAL_AT_FLAGS);
  std::uint32_t dos_datetime = load_le16(h + ZIP_LOCAL_AT_TIME) |
                               (static_cast<std::uint32_t>(load_le16(h + ZIP_LOCAL_AT_DATE)) << 16);
  std::size_t name_len = load_le16(h + ZIP_LOCAL_AT_NAME_LEN);
  std::size_t extra_len = load_le16(h + ZIP_LOCAL_AT_EXTRA_LEN);

  char lname[UZ_NAME_MAX + 1];
  std::size_t keep = name_len > UZ_NAME_MAX ? UZ_NAME_MAX : name_len;
  if (uz_read(g, lname, keep) < keep || uz_read(g, nullptr, name_len - keep) < name_len - keep) {
    if (g.read_failed) return status;
    uz_message("%s:  bad filename length (%s)\n", zipname.c_str(), "local");
    return uz_merge(status, UZ_EOF);
  }
  lname[keep] = '\0';
  uz_drop_nul_bytes(lname, keep);
  uz_convert_name(lname, m.host, m.host_version, true, m.has_unix_attrs);
  if (m.volume_label) uz_fix_volume_label(lname);
  if (std::strcmp(lname, m.name) != 0) {
    uz_message(
        "%s:  mismatching \"local\" filename (%s),\n         continuing with \"central\" filename "
        "version\n",
        zipname.c_str(), UZ_NAME(lname).c_str());
    status = uz_merge(status, UZ_WARN);
  }
  std::vector<unsigned char> extra(extra_len);
  if (uz_read(g, extra.data(), extra_len) < extra_len) {
    if (g.read_failed) return status;
    uz_message("%s:  bad extra field length (%s)\n", zipname.c_str(), "local");
    return uz_merge(status, UZ_EOF);
  }

  std::uint32_t crc = m.crc;
  std::uint64_t csize = m.csize;
  std::uint64_t ucsize = m.ucsize;
  if (!(flags & ZIP_FLAG_DATA_DESCRIPTOR)) {
    UZ_ZIP64_FIELDS z;
    z.ucsize = load_le32(h + ZIP_LOCAL_AT_UCSIZE);
    z.csize = load_le32(h + ZIP_LOCAL_AT_CSIZE);
    uz_apply_zip64_extra(extra.data(), extra.size(), &z, false, false);
    crc = load_le32(h + ZIP_LOCAL_AT_CRC);
    csize = z.csize;
    ucsize = z.ucsize;
  }
  if (m.method == ZIP_METHOD_STORED && ucsize != csize) {
    uz_message("%s:  ucsize %" PRIu64 " <> csize %" PRIu64
               " for STORED entry\n         continuing with \"compressed\" size value\n",
               UZ_NAME(m.name).c_str(), ucsize, csize);
    ucsize = csize;
    status = uz_merge(status, UZ_WARN);
  }
  UZ_TIMES times = uz_member_times(extra.data(), extra.size(), dos_datetime);

  // ---- Where the bytes go ----
  std::string path;
  if (g.mem_mode || g.opts.action == UZ_ACTION::test) {
    path = m.name;  // nothing is made on disk
  } else {
    char name[UZ_NAME_MAX + 1];
    std::memcpy(name, m.name, sizeof name);
    UZ_MAPPED mapped = uz_map_member_path(g, m, name, &path, times.atime, times.mtime, &status);
    if (mapped != UZ_MAPPED::file) return status;
    struct stat st;
    if (g.opts.overwrite != UZ_OVERWRITE::all && ::lstat(path.c_str(), &st) == 0) {
      uz_message("   skipping: %s  (file exists; use -o to overwrite)\n",
                 UZ_NAME(path.c_str()).c_str());
      return uz_merge(status, UZ_WARN);
    }
  }
  run.open_pending = true;
  run.path = std::move(path);
  run.crc = crc;
  run.csize = csize;
  run.ucsize = ucsize;
  run.times = times;
  // A recorded size beyond any real file is cut once, to a value whose sums
  // with buffered counts stay in range; the decoders then see one
  // consistent size (the archive ends long before it).
  run.decode_csize = clamp_offset(csize);
  run.data_offset = uz_tell(g);
  if (!g.mem_mode) uz_map_archive(g);
  return status;
}

int uz_member_begin_output(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run_out,
                           int status) noexcept {
  UZ_MEMBER_RUN& run = *run_out;
  if (!run.open_pending) return status;
  run.open_pending = false;
  if (g.mem_mode) {
    // A later entry of the same name replaces what an earlier one gave.
    g.mem_found = true;
    g.mem_limit = run.ucsize;
    g.mem_len = 0;
  } else if (g.opts.action == UZ_ACTION::test) {
    // A test decodes into the CRC alone.
  } else {
    int r = uz_open_output(g, run.path, m, &run.mode_given);
    if (r != UZ_OK) return uz_merge(status, r);
    if (g.opts.quiet == 0)
      uz_info("%s: %s\n", verb_for(m.method), UZ_NAME(run.path.c_str()).c_str());
    run.out_fd = g.out_fd;
    g.out_fd = -1;
  }
  g.out_name = run.path;
  g.write_abandoned = false;
  run.proceed = true;
  return status;
}

int uz_member_begin(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run) noexcept {
  return uz_member_begin_output(g, m, run, uz_member_begin_header(g, m, run));
}

void uz_member_decode(DECODER_STATE& st, const UZ_MEMBER& m, UZ_MEMBER_RUN& run) noexcept {
  st.gp_flags = m.flags;
  st.member_csize = run.decode_csize;
  st.member_ucsize = static_cast<std::int64_t>(run.ucsize > INT64_MAX ? INT64_MAX : run.ucsize);
  st.used_csize = 0;
  SIZE_BOUND bound{st.refill, st.flush, st.hook_ctx, run.ucsize};
  st.refill = bounded_refill;
  st.flush = bounded_flush;
  st.hook_ctx = &bound;
  int r = 0;
  const char* decoder = "inflate";
  switch (m.method) {
    case ZIP_METHOD_STORED:
      r = copy_stored(st);
      break;
    case ZIP_METHOD_SHRUNK:
      decoder = "unshrink";
      r = unshrink(st);
      break;
    case ZIP_METHOD_IMPLODED:
      decoder = "explode";
      r = explode(st);
      break;
    default:
      r = inflate_kavri(st, m.method == ZIP_METHOD_DEFLATE64);
      break;
  }
  st.refill = bound.refill;
  st.flush = bound.flush;
  st.hook_ctx = bound.ctx;
  run.r = r;
  run.decoder = decoder;
  run.used_csize = st.used_csize;
  run.decoded = bound.handed;
}

int uz_member_end(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN& run, int status) noexcept {
  if (run.write_failed) {
    // A worker's write came back short: the question the write would have
    // asked is asked now, in the member's place.
    g.write_abandoned = false;
    uz_ask_after_write_error(g, run.path);
  }
  const int r = run.r;
  const char* decoder = run.decoder;
  const std::uint64_t csize = run.csize;
  const std::uint64_t ucsize = run.ucsize;
  bool data_ok = r == 0;
  if (r == UZ_DECODE_BEYOND_SIZE || (r == 0 && run.decoded != ucsize)) {
    // The data does not have the recorded size. What was written (never
    // more than the recorded size) stays, as after a bad CRC, and the
    // error says the file is not what the archive holds.
    uz_message("  error:  %s:  recorded size %" PRIu64 ", decoded size %s%" PRIu64 "\n",
               UZ_NAME(m.name).c_str(), ucsize, r == 0 ? "" : "at least ", run.decoded);
    status = uz_merge(status, UZ_ERR);
    data_ok = false;
  } else if (r >= DECODE_WRITE_FAILED || g.write_abandoned || g.stop_archive) {
    status = uz_merge(status, g.write_abandoned ? UZ_WARN : UZ_DISK);
  } else if (r == DECODE_SIZE_MISMATCH && m.method == ZIP_METHOD_IMPLODED) {
    bool error = static_cast<std::uint64_t>(run.used_csize) > csize;
    uz_message("%s  %s:  %" PRId64 " bytes required to uncompress to %" PRIu64
               " bytes;\n    %s      supposed to require %" PRIu64 " bytes%s%s%s\n",
               "", error ? "error" : "warning", run.used_csize, ucsize, error ? "  " : "", csize,
               " [", UZ_NAME(m.name).c_str(), "]");
    status = uz_merge(status, error ? UZ_ERR : UZ_WARN);
    data_ok = !error;
  } else if (r != 0) {
    bool memory = (r == DECODE_NO_MEMORY && m.method != ZIP_METHOD_SHRUNK) ||
                  (r == DECODE_NO_TEXT_MEMORY && m.method == ZIP_METHOD_SHRUNK);
    uz_message("  error:  %s%s %s\n",
               memory ? "not enough memory to " : "invalid compressed data to ", decoder,
               UZ_NAME(m.name).c_str());
    int member_status = memory ? UZ_MEM_DECODE : UZ_ERR;
    if (m.method == ZIP_METHOD_SHRUNK) member_status = r;
    status = uz_merge(status, member_status);
  }

  // ---- Closing and the CRC ----
  if (run.closed) {
    // A worker closed the file: its messages come here, as the close's.
    uz_message_text(run.close_messages);
    status = uz_merge(status, run.close_status);
  } else if (!g.mem_mode) {
    g.out_fd = run.out_fd;
    run.out_fd = -1;
    status = uz_merge(
        status, uz_close_output(g, m, run.path, run.times.atime, run.times.mtime, run.mode_given));
  }
  if (g.write_abandoned || g.stop_archive) return status;
  if (data_ok && run.out_crc != run.crc) {
    uz_message("%-22s  bad CRC %08lx  (should be %08lx)\n", UZ_NAME(m.name).c_str(),
               static_cast<unsigned long>(run.out_crc), static_cast<unsigned long>(run.crc));
    status = uz_merge(status, UZ_ERR);
  }
  if (g.opts.action == UZ_ACTION::test && g.opts.quiet == 0) {
    const std::string tested = std::string(m.name) + (m.dos_directory ? "/" : "");
    uz_info("    testing: %-22s   %s\n", UZ_NAME(tested.c_str()).c_str(),
            status <= UZ_WARN ? "OK" : "error");
  }
  return status;
}

int uz_extract_member(UNZIP_STATE& g, UZ_MEMBER& m) noexcept {
  UZ_MEMBER_RUN run;
  int status = uz_member_begin(g, m, &run);
  if (!run.proceed) return status;
  g.out_fd = run.out_fd;
  uz_start_member_input(g, static_cast<std::uint64_t>(run.decode_csize));
  g.crc = 0;
  uz_member_decode(g.dec, m, run);
  if (g.read_failed) return status;  // the run state closes the output
  run.out_fd = g.out_fd;
  g.out_fd = -1;
  run.out_crc = g.crc;
  return uz_member_end(g, m, run, status);
}
