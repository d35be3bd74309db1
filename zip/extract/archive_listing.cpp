// zip/extract/archive_listing.cpp - listing an archive's members, and the
// closing line of a test.
//
// A listing reads the central directory only: sizes, dates and names are
// those the archive records, and no member's data is read. Its layout is
// the usual one of archive listings, with the date in ISO order:
//
//     Length      Date    Time    Name
//   ---------  ---------- -----   ----
//           6  2020-01-01 00:00   hello.txt
//   ---------                     -------
//           6                     1 file
#include "zip/extract/archive_listing.h"

#include <cinttypes>
#include <cstdio>

#include "zip/extract/central_dir.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"

namespace {

// The fields of a DOS date-time word (see the record layout).
struct DOS_STAMP {
  unsigned year, month, day, hour, minute;
};

DOS_STAMP dos_stamp(std::uint32_t dt) {
  return DOS_STAMP{((dt >> 25) & 0x7Fu) + 1980u, (dt >> 21) & 0x0Fu, (dt >> 16) & 0x1Fu,
                   (dt >> 11) & 0x1Fu, (dt >> 5) & 0x3Fu};
}

}  // namespace

int uz_list_members(UNZIP_STATE& g, int status) noexcept {
  uz_info("  Length      Date    Time    Name\n");
  uz_info("---------  ---------- -----   ----\n");
  std::uint64_t total = 0;
  unsigned long count = 0;
  UZ_MEMBER m;
  for (;;) {
    UZ_ENTRY e = uz_read_central_entry(g, &m, &status);
    if (e == UZ_ENTRY::skipped) continue;
    if (e != UZ_ENTRY::member) break;
    DOS_STAMP t = dos_stamp(m.dos_datetime);
    uz_info("%9" PRIu64 "  %04u-%02u-%02u %02u:%02u   %s%s\n", m.ucsize, t.year, t.month, t.day,
            t.hour, t.minute, UZ_NAME(m.name).c_str(), m.dos_directory ? "/" : "");
    total += m.ucsize;
    ++count;
  }
  if (g.read_failed) return status;  // the entry point reports it
  uz_info("---------                     -------\n");
  uz_info("%9" PRIu64 "                     %lu file%s\n", total, count, count == 1 ? "" : "s");
  if (count == 0 && status <= UZ_WARN) status = UZ_FIND;
  return status;
}

void uz_report_test(const UNZIP_STATE& g, int status) noexcept {
  UZ_NAME name(g.zipfn.c_str());
  if (status == UZ_FIND) return;  // no member was selected: nothing was tested
  if (status > UZ_WARN && status != UZ_UNSUP) {
    uz_message("At least one error was detected in %s.\n", name.c_str());
    return;
  }
  if (g.opts.quiet >= 2) return;
  if (status == UZ_UNSUP) {
    uz_info("No errors detected in compressed data of %s (%lu member%s skipped).\n", name.c_str(),
            g.members_skipped, g.members_skipped == 1 ? "" : "s");
  } else {
    uz_info("No errors detected in compressed data of %s.\n", name.c_str());
  }
}
