// client/slot_init_data_e2etest.cpp - the init data kavri-slot writes: a true
// description of this machine (checked against /proc and the system), the
// preferences of --prefs, fabricated GPUs, and an empty proxy record, as an
// application linked with the runtime receives them.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "api/init_data_file.h"
#include "client/slot_setup.h"
#include "lib/coproc_xml.h"
#include "lib/host_probe.h"
#include "test_support/record_compare.h"
#include "test_support/test_util.h"

using kavri_test::bin_path;
using kavri_test::read_file;
using kavri_test::run_program;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

// Runs kavri-slot as a real program on temporary job directories and checks what it hands to an
// application. The helpers parse init_data.xml and pick values out of /proc text. The first test
// compares the written file with this machine, and then with the records the test application
// dumped after reading them through the runtime. The second does the same for preferences and
// fabricated GPUs, then goes through options that must be refused.
bool read_init_data(const std::string& path, APP_INIT_DATA& aid) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  int rc = parse_init_data_file(f, aid);
  std::fclose(f);
  return rc == 0;
}

// The value of the first "key : value" line of 'text' whose key is 'key'.
std::string first_value(const std::string& text, const std::string& key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(at, eol - at);
    // Moved on before the checks below, so that a skipped line cannot be read again for ever.
    at = eol + 1;
    // The first colon separates key and value, so a value may contain colons of its own.
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // /proc/cpuinfo pads its keys with tabs, which are stripped next: "model name" followed by a
    // tab and a colon yields the key "model name".
    std::string k = line.substr(0, colon);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    if (k != key) continue;
    std::string v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
  }
  // A missing key looks the same as an empty value; the callers skip a comparison on either.
  return "";
}

// Compares at line starts alone, so a match in the middle of a line does not count. A
// /proc/cpuinfo with four "processor" lines gives 4.
int count_lines_starting(const std::string& text, const std::string& start) {
  int n = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, start.size(), start) == 0) n++;
    std::size_t eol = text.find('\n', at);
    // The last line may lack its newline; it has been counted by now.
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  return n;
}

// kB figure of a /proc/meminfo key, in bytes.
double meminfo_bytes(const std::string& meminfo, const std::string& key) {
  // atof stops at the unit, so "16 kB" gives 16 * 1024 = 16384. A missing key gives 0.
  return std::atof(first_value(meminfo, key).c_str()) * 1024;
}

// Reads a /proc file, whose size is reported as 0, to its end.
std::string read_proc(const char* path) {
  std::string text;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

}  // namespace

TEST(SlotInitData, DescribesThisMachineAsTheApplicationSeesIt) {
  ScopedTempDir tmp;
  // The job description can stay empty, because --app names the program to run.
  write_file(tmp.file("job.xml"), "<job_desc/>\n");
  std::string slot = tmp.file("slot");
  // What follows "--" goes to the application. It runs with the slot as its working directory, so
  // the relative name records.bin ends up there.
  auto r = run_program({bin_path("kavri-slot"), "--quiet", "--slot", slot, "--app",
                        bin_path("kavri-test-app"), tmp.path(), "--", "--seconds", "0.2",
                        "--dump-records", "records.bin"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  APP_INIT_DATA aid;
  ASSERT_TRUE(read_init_data(slot + "/init_data.xml", aid));
  const HOST_INFO& h = aid.host_info;

  std::string cpuinfo = read_proc("/proc/cpuinfo");
  int listed = count_lines_starting(cpuinfo, "processor");
  EXPECT_EQ(listed, h.p_ncpus);
  // Some processors have no such line in /proc/cpuinfo; the comparison is then left out.
  std::string model = first_value(cpuinfo, "model name");
  if (!model.empty()) {
    EXPECT_EQ(model, h.p_model);
  }
  std::string vendor = first_value(cpuinfo, "vendor_id");
  if (!vendor.empty()) {
    EXPECT_EQ(vendor, h.p_vendor);
  }
  // x86 kernels call the list "flags", ARM kernels "Features".
  std::string flags = first_value(cpuinfo, "flags");
  if (flags.empty()) flags = first_value(cpuinfo, "Features");
  // The recorded names are expected in lower case. The cast matters because tolower is undefined
  // for negative char values.
  for (char& c : flags) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!flags.empty()) {
    // The whole list, or as many whole names as fit.
    std::string features = h.p_features;
    ASSERT_FALSE(features.empty());
    // Position 0 demands a prefix, and the added blanks demand whole names: of "fpu vme de", "fpu
    // vme" passes but "fpu vm" does not.
    EXPECT_EQ(0u, (flags + " ").find(features + " ")) << features;
  }

  std::string meminfo = read_proc("/proc/meminfo");
  // Exact equality is fair here: the totals are whole kilobytes, which a double holds exactly.
  EXPECT_EQ(meminfo_bytes(meminfo, "MemTotal"), h.m_nbytes);
  EXPECT_EQ(meminfo_bytes(meminfo, "SwapTotal"), h.m_swap);

  struct statvfs fs;
  ASSERT_EQ(0, statvfs(slot.c_str(), &fs));
  // statvfs counts blocks in units of f_frsize. The cast comes before the product, so that it is
  // computed as a double.
  EXPECT_EQ(static_cast<double>(fs.f_blocks) * fs.f_frsize, h.d_total);
  // f_bavail is the space open to unprivileged users, without the blocks reserved for root.
  double free_now = static_cast<double>(fs.f_bavail) * fs.f_frsize;
  EXPECT_GE(h.d_free, 0);
  EXPECT_LE(h.d_free, h.d_total);
  // Other programs write to the disk meanwhile: within a gigabyte.
  EXPECT_NEAR(free_now, h.d_free, 1e9);

  struct utsname u;
  ASSERT_EQ(0, uname(&u));
  EXPECT_STREQ(u.sysname, h.os_name);
  std::string version = h.os_version;
  // The kernel release may stand anywhere in the version text, whereas the distribution's name,
  // when there is one, must open it.
  EXPECT_NE(std::string::npos, version.find(u.release)) << version;
  char pretty[256];
  os_release_pretty_name(read_file("/etc/os-release").c_str(), pretty, sizeof pretty);
  if (pretty[0]) {
    EXPECT_EQ(0u, version.find(pretty)) << version;
  }
  std::time_t now = std::time(nullptr);
  struct tm local;
  ASSERT_NE(nullptr, localtime_r(&now, &local));
  // Seconds east of UTC, with daylight saving time included when it applies now.
  EXPECT_EQ(local.tm_gmtoff, h.timezone);
  // Slot 0 is counted even without a coprocessor, so the GPUs of the next test begin at slot 1.
  EXPECT_EQ(1, h.coprocs.n_slots);  // no coprocessor unless asked
  EXPECT_EQ(0, h.coprocs.nvidia.count);

  // Without --prefs the defaults are expected. The diff functions return the differences as text,
  // so an empty string means equal and a failure shows what differs.
  EXPECT_EQ("", kavri_test::diff_written_prefs(GLOBAL_PREFS(), aid.global_prefs));
  EXPECT_FALSE(aid.proxy_info.present);
  EXPECT_STREQ("", aid.proxy_info.http_server_name);
  EXPECT_STREQ("", aid.proxy_info.http_user_passwd);

  // The application received the same records through the runtime.
  APP_INIT_DATA seen;
  ASSERT_TRUE(kavri_test::read_record_dump(slot + "/records.bin", seen.host_info, seen.proxy_info,
                                           seen.global_prefs));
  EXPECT_EQ("", kavri_test::diff_host_info(h, seen.host_info));
  EXPECT_EQ("", kavri_test::diff_proxy_info(aid.proxy_info, seen.proxy_info));
  EXPECT_EQ("", kavri_test::diff_written_prefs(aid.global_prefs, seen.global_prefs));
}

TEST(SlotInitData, PreferencesFileAndFabricatedGpus) {
  ScopedTempDir tmp;
  write_file(tmp.file("job.xml"), "<job_desc/>\n");
  // The venue repeats cpu_usage_limit with 10, so a reader that mixed it with the top level would
  // not end up with 40.
  write_file(tmp.file("prefs.xml"),
             "<?xml version=\"1.0\"?>\n<global_preferences>\n"
             "  <cpu_usage_limit>40</cpu_usage_limit>\n  <max_ncpus_pct>50</max_ncpus_pct>\n"
             "  <run_on_batteries>0</run_on_batteries>\n"
             "  <day_prefs><day_of_week>1</day_of_week><start_hour>22</start_hour>"
             "<end_hour>6</end_hour></day_prefs>\n"
             "  <venue name=\"work\"><cpu_usage_limit>10</cpu_usage_limit></venue>\n"
             "</global_preferences>\n");
  std::string slot = tmp.file("slot");
  // ATI is asked for first and with two devices, NVIDIA second and without a count, so that the
  // checks below can tell command line order from written order and see the default count of 1.
  auto r = run_program({bin_path("kavri-slot"), "--quiet", "--slot", slot, "--prefs",
                        tmp.file("prefs.xml"), "--fake-gpu", "ati:2", "--fake-gpu", "nvidia",
                        "--app", bin_path("kavri-test-app"), tmp.path(), "--", "--seconds", "0.2",
                        "--dump-records", "records.bin"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  APP_INIT_DATA seen;
  ASSERT_TRUE(kavri_test::read_record_dump(slot + "/records.bin", seen.host_info, seen.proxy_info,
                                           seen.global_prefs));
  const GLOBAL_PREFS& g = seen.global_prefs;
  EXPECT_EQ(40, g.cpu_usage_limit);  // the top level, not the venue
  EXPECT_EQ(50, g.max_ncpus_pct);
  EXPECT_FALSE(g.run_on_batteries);
  // The array is indexed by day_of_week itself, so day 1 is element 1.
  EXPECT_TRUE(g.cpu_times.week.days[1].present);
  EXPECT_EQ(22, g.cpu_times.week.days[1].start_hour);
  const COPROCS& c = seen.host_info.coprocs;
  // Slot 0 plus one slot for each kind: the two ATI devices share a slot, and their number is in
  // c.ati.count.
  ASSERT_EQ(3, c.n_slots);
  // Read back in the order the set is written: NVIDIA, ATI, Intel.
  EXPECT_STREQ("NVIDIA", c.slots[1].type);
  EXPECT_STREQ("ATI", c.slots[2].type);
  EXPECT_EQ(2, c.ati.count);
  EXPECT_EQ(1, c.nvidia.count);
  APP_INIT_DATA written;
  ASSERT_TRUE(read_init_data(slot + "/init_data.xml", written));
  // The GPU given to the job is of the kind named first on the command line, although NVIDIA comes
  // first in the slots.
  EXPECT_STREQ("ATI", written.gpu_type);
  EXPECT_EQ(0, written.gpu_device_num);

  // Options that kavri-slot must refuse, with the text expected on standard error.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--prefs", tmp.file("none.xml")},
       "kavri-slot: can't read preferences " + tmp.file("none.xml") + ": fopen() failed"},
      {{"--fake-gpu", "tpu"}, "kavri-slot: unknown GPU kind 'tpu' (nvidia, ati or intel)"},
      {{"--fake-gpu", "intel:0"}, "kavri-slot: GPU count '0' is not a number from 1 to 64"},
      {{"--fake-gpu", "intel", "--fake-gpu", "intel:3"},
       "kavri-slot: --fake-gpu intel:3: kind given twice"},
  };
  // This file opens but ends inside an element, so it reaches the parser, unlike the missing file
  // in the table.
  write_file(tmp.file("cut.xml"), "<global_preferences><day_prefs>");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {bin_path("kavri-slot")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The directory holds a valid job file, so the option under test is what makes the command
    // line fail.
    argv.push_back(tmp.path());
    auto e = run_program(argv);
    EXPECT_EQ(2, e.status) << c.message;
    EXPECT_NE(std::string::npos, e.err.find(c.message)) << e.err;
  }
  auto e = run_program({bin_path("kavri-slot"), "--prefs", tmp.file("cut.xml"), tmp.path()});
  // Status 2 is also what the refused options above end with.
  EXPECT_EQ(2, e.status);
  EXPECT_NE(std::string::npos, e.err.find(": unexpected XML tag or syntax")) << e.err;
  e = run_program({bin_path("kavri-slot"), "--help"});
  EXPECT_NE(std::string::npos, e.out.find("  --prefs FILE "));
  EXPECT_NE(std::string::npos, e.out.find("  --fake-gpu KIND[:N] "));
}
