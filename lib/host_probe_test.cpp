// lib/host_probe_test.cpp - the host facts taken from the system's texts
// (processor lists of two architectures, memory, os-release) and from the
// running machine.
#include "lib/host_probe.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <string>

#include "lib/error_numbers.h"
#include "test_support/test_util.h"

namespace {

// Two entries that disagree in vendor, model, cache and flags, so a value taken from the second
// shows up in the test. "cpu family" and "model" resemble wanted keys but must not match, since
// keys are compared whole.
const char X86_CPUINFO[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\n"
    "cpu MHz\t\t: 2100.000\n"
    "cache size\t: 28160 KB\n"
    "flags\t\t: fpu vme de pse SSE4_2 avx2\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: OtherVendor\n"
    "model name\t: Second\n"
    "cache size\t: 1 KB\n"
    "flags\t\t: fpu\n"
    "\n";

// Has neither "vendor_id" nor any of the model keys, so the vendor comes from the fallback key and
// the model stays empty. The closing "Hardware" block has no "processor" line and must not be
// counted.
const char ARM_CPUINFO[] =
    "processor\t: 0\n"
    "BogoMIPS\t: 108.00\n"
    "Features\t: fp asimd evtstrm CRC32\n"
    "CPU implementer\t: 0x41\n"
    "CPU part\t: 0xd08\n"
    "\n"
    "processor\t: 1\n"
    "Features\t: fp\n"
    "CPU implementer\t: 0x42\n"
    "\n"
    "Hardware\t: BCM2835\n";

}  // namespace

TEST(HostProbe, ProcessorFactsFromCpuinfo) {
  HOST_INFO h;
  EXPECT_EQ(2, host_facts_from_cpuinfo(X86_CPUINFO, h));
  EXPECT_STREQ("GenuineIntel", h.p_vendor);
  EXPECT_STREQ("Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz", h.p_model);
  EXPECT_STREQ("fpu vme de pse sse4_2 avx2", h.p_features);
  // strtod stops at the blank before "KB", giving 28160 * 1024 = 28835840 bytes. The second
  // entry's "1 KB" is ignored because the first cache line settles the value.
  EXPECT_EQ(28160.0 * 1024, h.m_cache);

  HOST_INFO a;
  EXPECT_EQ(2, host_facts_from_cpuinfo(ARM_CPUINFO, a));
  EXPECT_STREQ("0x41", a.p_vendor);
  EXPECT_STREQ("", a.p_model);
  EXPECT_STREQ("fp asimd evtstrm crc32", a.p_features);
  EXPECT_EQ(0, a.m_cache);

  // An older kernel's "Processor" line gives the model; "model name" wins
  // when both are there, wherever it stands.
  HOST_INFO o;
  // "Processor" has rank 1 and is stored first; "model name" has rank 0 and replaces it. Only the
  // lower-case "processor" line counts as a processor, as keys are case-sensitive.
  host_facts_from_cpuinfo("Processor : ARMv7 rev 4\nprocessor : 0\nmodel name : Real\n", o);
  EXPECT_STREQ("Real", o.p_model);
  HOST_INFO e;
  EXPECT_EQ(0, host_facts_from_cpuinfo("", e));
  EXPECT_STREQ("", e.p_vendor);
}

TEST(HostProbe, FeatureListKeepsWholeNames) {
  // 300 names of 4 characters and a blank: 1500 characters, more than fit.
  std::string flags;
  // Gives f100 to f399, all four characters long, with a blank before each name but the first.
  for (int i = 0; i < 300; i++)
    flags += (i ? " " : "") + std::string("f") + std::to_string(100 + i);
  HOST_INFO h;
  host_facts_from_cpuinfo(("flags : " + flags + "\n").c_str(), h);
  std::string kept = h.p_features;
  EXPECT_LE(kept.size(), static_cast<std::size_t>(HOST_FEATURES_LEN - 1));
  EXPECT_EQ(0u, flags.find(kept));
  EXPECT_EQ(' ', flags[kept.size()]);  // the cut falls between two names
  // 204 names of 4 characters with 203 blanks between them make 1019; one more name would need
  // 1024.
  EXPECT_EQ(204u * 5 - 1, kept.size());
}

TEST(HostProbe, MemoryAndOsRelease) {
  HOST_INFO h;
  // A marker value: here it must be overwritten, while in the second text, which lacks
  // "SwapTotal", the same marker must survive.
  h.m_swap = 5;
  host_facts_from_meminfo("MemTotal:       16333004 kB\nMemFree:  1 kB\nSwapTotal:  2097148 kB\n",
                          h);
  EXPECT_EQ(16333004.0 * 1024, h.m_nbytes);
  EXPECT_EQ(2097148.0 * 1024, h.m_swap);
  HOST_INFO none;
  none.m_swap = 5;
  host_facts_from_meminfo("MemTotal: 4 kB\n", none);
  EXPECT_EQ(5, none.m_swap);  // absent: unchanged

  struct Case {
    const char* text;
    const char* want;
  };
  // Covers double quotes, single quotes, no quotes, a text without the key, and an empty text. The
  // first also checks that a plain "NAME=" line ahead of the wanted one is passed over.
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Alpine Linux v3.19'\n", "Alpine Linux v3.19"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"NAME=x\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    os_release_pretty_name(c.text, out, sizeof out);
    EXPECT_STREQ(c.want, out) << c.text;
  }
  char small[8];
  os_release_pretty_name(cases[0].text, small, sizeof small);
  // Eight bytes hold seven characters and the NUL. The blank at the end stays because whitespace
  // is stripped before the text is cut.
  EXPECT_STREQ("Debian ", small);
}

TEST(HostProbe, TheRunningMachine) {
  kavri_test::ScopedTempDir dir;
  HOST_INFO h;
  ASSERT_EQ(0, probe_host_info(h, dir.path().c_str()));
  struct utsname u;
  ASSERT_EQ(0, uname(&u));
  EXPECT_STREQ(u.sysname, h.os_name);
  // The release is searched for, not compared, because a PRETTY_NAME may stand before it.
  EXPECT_NE(std::string::npos, std::string(h.os_version).find(u.release));
  EXPECT_STREQ(u.nodename, h.domain_name);
  EXPECT_GT(h.p_ncpus, 0);
  EXPECT_GT(h.m_nbytes, 0);
  struct statvfs fs;
  ASSERT_EQ(0, statvfs(dir.path().c_str(), &fs));
  // The total size is a fair comparison between two separate calls; free space could change in
  // between.
  EXPECT_EQ(static_cast<double>(fs.f_blocks) * fs.f_frsize, h.d_total);
  EXPECT_EQ(1, h.coprocs.n_slots);  // no coprocessor is looked for
  EXPECT_EQ(0, h.p_fpops);          // no benchmark is run

  testing::internal::CaptureStderr();
  // The same HOST_INFO is used again. The probe clears it first, so the processor count checked
  // below must have been read anew and is not left from the first call.
  EXPECT_EQ(ERR_STATFS, probe_host_info(h, dir.file("missing").c_str()));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("statvfs"));
  EXPECT_GT(h.p_ncpus, 0);  // the other facts are still there
}
