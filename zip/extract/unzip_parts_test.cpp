// Unit tests of the extractor's pieces that work on memory: name patterns,
// file modes from attributes, times from extra fields, name conversion and
// printable names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zip/extract/extra_field.h"
#include "zip/extract/file_mode.h"
#include "zip/extract/name_conversion.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_options.h"
#include "zip/extract/wildcard.h"

// Checks the in-memory helpers of member extraction against fixed inputs, so no archive is opened
// and no file is made. The pattern, mode and time tests loop over a table of cases, with
// SCOPED_TRACE naming the row that fails; the zip64, name conversion and printing tests check
// their results directly. Extra fields are written as raw little-endian bytes, and those kept in
// strings carry an explicit length, since a plain literal would be cut at its first NUL. The tests
// share no state and can run in any order.
TEST(UnzipParts, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // In C source "\\*" is a backslash and a star, which matches only a literal star. A bracket that
  // is never closed stands for itself. The two *a*b*c* rows differ in order alone: xxaxxcxxbxx
  // holds the three letters but has no c after its b.
  const Case cases[] = {
      {"*.zip", "a.zip", true},
      {"*.zip", "a.zip.bak", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[ab]*", "bee", true},
      {"[!ab]*", "bee", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"[abc", "[abc", true},
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c*", "xxaxxcxxbxx", false},
      {"", "", true},
      {"*", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(c.match, wildcard_match(c.pattern, c.name));
  }
  EXPECT_TRUE(wildcard_has_pattern("dir/*.zip"));
  EXPECT_FALSE(wildcard_has_pattern("plain\\*name"));
  // Long runs of stars with no match end quickly.
  std::string many(2000, '*');
  // The missing b forces a full failure, where a matcher that retried every split at each star
  // would take exponential time.
  EXPECT_FALSE(wildcard_match((many + "b").c_str(), std::string(3000, 'a').c_str()));
}

TEST(UnzipParts, FileModes) {
  struct Case {
    const char* what;
    int host;
    std::uint32_t attr;
    const char* name;
    unsigned mode;
    bool symlink;
  };
  // The Unix mode sits in the upper 16 bits of the attributes, the DOS bits in the low byte. Modes
  // derived from DOS bits lose the umask bits, so 0666 becomes 0644, while the link rows keep 0777
  // whole. In the theos rows the upper half 0x4FA4 gives 0x41A4, which is 040644, and 0x8FA4 gives
  // 0x01A4, which is 0644.
  const Case cases[] = {
      {"unix file", 3, 0100644u << 16, "f", 0100644, false},
      {"unix link", 3, 0120777u << 16, "l", 0120777, true},
      {"unix setuid kept here", 3, 0104755u << 16, "f", 0104755, false},
      {"dos read-only", 0, 0x01, "f", 0444 & ~022u, false},
      {"dos writable", 0, 0x20, "f", 0666 & ~022u, false},
      {"dos directory", 0, 0x10, "d/", 0777 & ~022u, false},
      {"dos name ends in slash", 0, 0, "d/", 0777 & ~022u, false},
      {"dos with agreeing unix mode", 0, (0100640u << 16) | 0x20, "f", 0100640, false},
      {"dos with disagreeing unix mode", 0, (0100750u << 16) | 0x20, "f", 0666 & ~022u, false},
      {"dos with unix link", 0, (0120644u << 16) | 0x20, "l", 0120644, true},
      {"ntfs ignores unix bits", 11, (0100700u << 16) | 0x01, "f", 0444 & ~022u, false},
      {"amiga rwx bits", 1, 5u << 17, "f", 0555 & ~022u, false},
      {"beos link", 16, 0120777u << 16, "l", 0120777, true},
      {"acorn link is no link", 13, 0120777u << 16, "l", 0120777, false},
      {"theos high mask", 18, 0x4FA40000u, "f", 040644, false},
      {"theos low mask", 18, 0x8FA40000u, "f", 0644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UZ_FILE_MODE m = uz_file_mode(c.host, c.attr, c.name, nullptr, 0, 022);
    EXPECT_EQ(c.mode, m.mode);
    EXPECT_EQ(c.symlink, m.symlink);
  }
  // Unix host with an empty upper half: the mode comes from field 0x756E,
  // or field 0x000C selects the DOS rule.
  const unsigned char asi[] = {0x6E, 0x75, 6, 0, 0, 0, 0, 0, 0xA4, 0x81};  // mode 0100644
  // Attribute 0x01 alone would give the read-only 0444, so 0100644 proves that the field was used.
  // Its mode is the last two bytes, 0x81A4, after four bytes of zeros.
  EXPECT_EQ(0100644u, uz_file_mode(3, 0x01, "f", asi, sizeof asi, 022).mode);
  const unsigned char vmcms[] = {0x0C, 0x00, 0, 0};
  // This field has no data; its presence is enough to select the DOS rule.
  EXPECT_EQ(0444u & ~022u, uz_file_mode(3, 0x01, "f", vmcms, sizeof vmcms, 022).mode);
  EXPECT_TRUE(uz_is_volume_label(0, 0x08));
  EXPECT_FALSE(uz_is_volume_label(3, 0x08));
}

TEST(UnzipParts, TimesFromExtraFields) {
  const std::uint32_t dos =
      (40u << 25) | (6u << 21) | (15u << 16) | (12u << 11);  // 2020-06-15 12:00
  const std::time_t dos_time = uz_dos_to_unix_time(dos);
  struct tm tm;
  // DOS times are local time, so converting back with localtime_r keeps the check independent of
  // the machine's time zone. tm_year counts from 1900 and tm_mon from 0, hence 120 and 5.
  localtime_r(&dos_time, &tm);
  EXPECT_EQ(120, tm.tm_year);
  EXPECT_EQ(5, tm.tm_mon);
  EXPECT_EQ(15, tm.tm_mday);
  EXPECT_EQ(12, tm.tm_hour);

  struct Case {
    const char* what;
    std::string extra;
    std::uint32_t dos;
    std::time_t mtime;
    std::time_t atime;
  };
  // Fields: ID (2), size (2), data.
  const std::string ut_both("UT\x09\x00\x03\x10\x00\x00\x00\x20\x00\x00\x00", 13);  // m=16 a=32
  const std::string ut_mod("UT\x05\x00\x01\x10\x00\x00\x00", 9);                    // m=16
  const std::string ut_neg("UT\x05\x00\x01\xFF\xFF\xFF\xFF", 9);                    // m=-1
  // The access time comes first here, the reverse of the UT field, so swapped reads would show as
  // 48 and 64 exchanged.
  const std::string unix_old("UX\x08\x00\x30\x00\x00\x00\x40\x00\x00\x00", 12);     // a=48 m=64
  const std::string owner_old("Ux\x04\x00\x01\x00\x02\x00", 8);
  const std::string owner_new("ux\x0B\x00\x01\x04\x00\x00\x00\x00\x04\x00\x00\x00\x00", 15);
  const std::string truncated("UT\x09\x00\x03\x10\x00", 7);  // size runs past the end
  // With no usable field both times fall back to the DOS time, and a field with only a
  // modification time supplies the access time too. A negative time counts only when the DOS time
  // is 0x00210000, which is month 1, day 1 of 1980. An owner field cancels the old Unix times on
  // either side of it, but leaves UT times alone.
  const Case cases[] = {
      {"none", "", dos, dos_time, dos_time},
      {"extended both", ut_both, dos, 16, 32},
      {"extended mod only", ut_mod, dos, 16, 16},
      {"negative ignored", ut_neg, dos, dos_time, dos_time},
      {"negative at the DOS epoch", ut_neg, 0x00210000u, -1, -1},
      {"old unix", unix_old, dos, 64, 48},
      {"extended wins over later unix", ut_mod + unix_old, dos, 16, 16},
      {"old owner discards unix times", unix_old + owner_old, dos, dos_time, dos_time},
      {"owner stops later unix fields", owner_new + unix_old, dos, dos_time, dos_time},
      {"owner keeps earlier extended", ut_both + owner_old, dos, 16, 32},
      {"field cut short", truncated, dos, dos_time, dos_time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UZ_TIMES t = uz_member_times(reinterpret_cast<const unsigned char*>(c.extra.data()),
                                 c.extra.size(), c.dos);
    EXPECT_EQ(c.mtime, t.mtime);
    EXPECT_EQ(c.atime, t.atime);
  }
}

TEST(UnzipParts, Zip64ExtraReplacesOnlySaturatedFields) {
  // ID 1, size 16: uncompressed size 2^33, then the local header offset 2^34.
  std::string extra("\x01\x00\x10\x00", 4);
  extra += std::string("\x00\x00\x00\x00\x02\x00\x00\x00", 8);
  extra += std::string("\x00\x00\x00\x00\x04\x00\x00\x00", 8);
  UZ_ZIP64_FIELDS f;
  f.ucsize = 0xFFFFFFFFu;
  // Not saturated, so it must use up no bytes of the block: the second value goes to offset, not
  // here.
  f.csize = 1234;
  f.offset = 0xFFFFFFFFu;
  f.disk = 0;
  EXPECT_TRUE(uz_apply_zip64_extra(reinterpret_cast<const unsigned char*>(extra.data()),
                                   extra.size(), &f, true, true));
  EXPECT_EQ(1ull << 33, f.ucsize);
  EXPECT_EQ(1234u, f.csize);
  EXPECT_EQ(1ull << 34, f.offset);
  // A block holding one value: the second saturated field stays so.
  std::string one = std::string("\x01\x00\x08\x00", 4) + extra.substr(4, 8);
  UZ_ZIP64_FIELDS g;
  g.ucsize = g.csize = 0xFFFFFFFFu;
  // The call still succeeds when the block runs out of values; the single one goes to ucsize, the
  // first in order.
  EXPECT_TRUE(uz_apply_zip64_extra(reinterpret_cast<const unsigned char*>(one.data()), one.size(),
                                   &g, false, false));
  EXPECT_EQ(1ull << 33, g.ucsize);
  EXPECT_EQ(0xFFFFFFFFu, g.csize);
}

TEST(UnzipParts, NameConversion) {
  char name[] = "\x80\x9F\xB0\xC5\xD5\xF2z";
  // Converts in place, one byte for one byte; 0xC5 turns into an ASCII look-alike and the plain z
  // stays.
  uz_cp850_to_iso8859_1(name);
  EXPECT_STREQ("\xC7\x83\xA6+i=z", name);
  EXPECT_TRUE(uz_name_is_cp850(0, 20, false, false));
  EXPECT_FALSE(uz_name_is_cp850(0, 25, true, false));  // local name of a Unix-built archive
  EXPECT_TRUE(uz_name_is_cp850(0, 25, false, false));
  EXPECT_TRUE(uz_name_is_cp850(6, 0, false, false));
  // For host 11 the version decides: 50 counts as CP850 and 45 does not.
  EXPECT_TRUE(uz_name_is_cp850(11, 50, false, false));
  EXPECT_FALSE(uz_name_is_cp850(11, 45, false, false));
  EXPECT_FALSE(uz_name_is_cp850(3, 30, false, false));
  char label[] = "ABCDEFGH.IJK";
  // Drops the dot after the eighth character in place, leaving 11 characters.
  uz_fix_volume_label(label);
  EXPECT_STREQ("ABCDEFGHIJK", label);
}

TEST(UnzipParts, PrintableNames) {
  char out[64];
  // The literal is split because \x01b would be read as the single byte 0x1B. A control byte
  // prints as a caret and the byte plus 64: 1 gives A, 27 gives [.
  EXPECT_STREQ("a^Ab^[c", uz_printable_name("a\x01"
                                            "b\x1b"
                                            "c",
                                            out, sizeof out));
  std::string longname(20000, 'n');
  std::string shown = UZ_NAME(longname.c_str()).c_str();
  // The three dots count towards the limit, so a cut name fills it exactly.
  EXPECT_EQ(UZ_PRINTABLE_NAME_MAX, shown.size());
  EXPECT_EQ("...", shown.substr(shown.size() - 3));
}
