// lib/coproc_vendors_xml_test.cpp - the NVIDIA, ATI and Intel GPU records:
// derived figures, exact writing, read-back, hostile input, descriptions.
#include "lib/coproc_vendors_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/error_numbers.h"
#include "test_support/mem_doc.h"

namespace {

using kavri_test::MemDoc;

// Parses 'doc' whose first tag is the record's start tag.
template <class R>
int parse_doc(const std::string& doc, R& r) {
  // The start tag is consumed here because parse() expects to begin just after it. A document
  // without any tag gives -1 before the record is touched.
  MemDoc d(doc);
  if (d.xp.get_tag()) return -1;
  return r.parse(d.xp);
}

// The static buffer is shared by later calls for the same record type, but the return copies it
// into a string, so earlier results stay valid.
template <class R>
std::string write(const R& r, bool scheduler_rpc) {
  static char buf[65536];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  r.write_xml(out, scheduler_rpc);
  return buf;
}

// The records are only constructed, never cleared by hand, so this checks that construction alone
// leaves them in the cleared state.
TEST(CoprocVendors, ClearedRecords) {
  COPROC_NVIDIA n;
  COPROC_ATI a;
  COPROC_INTEL i;
  EXPECT_STREQ("NVIDIA", n.type);
  EXPECT_STREQ("ATI", a.type);
  EXPECT_STREQ("intel_gpu", i.type);
  EXPECT_EQ(-1, n.estimated_delay);
  EXPECT_EQ(-1, a.estimated_delay);
  EXPECT_EQ(-1, i.estimated_delay);
  EXPECT_EQ(0, n.count);
  EXPECT_EQ(0, n.device_nums[5]);
}

// Covers each branch of the three estimates, the defaults, and figures given in the input, which
// must win over derived ones.
TEST(CoprocVendors, DerivedPeakFlopsAndRam) {
  struct Case {
    const char* doc;
    double peak_flops;
    double available_ram;
  };
  // The first row works out as 1e9 Hz * 10 processors * 48 cores * 2 = 9.6e11. The rows after it
  // take capability 2.0 with 32 cores, 1.x with 8 cores and 3 operations, and 7 through the
  // default case; the OpenCL row has no clock rate, which is what makes that estimate apply.
  const Case cases[] = {
      {"<coproc_cuda><clockRate>1000000</clockRate><multiProcessorCount>10</multiProcessorCount>"
       "<major>2</major><minor>1</minor><totalGlobalMem>1e9</totalGlobalMem></coproc_cuda>",
       9.6e11, 1e9},
      {"<coproc_cuda><clockRate>1000</clockRate><multiProcessorCount>2</multiProcessorCount>"
       "<major>2</major></coproc_cuda>",
       1000.0 * 1000 * 2 * 32 * 2, 0},
      {"<coproc_cuda><clockRate>1000</clockRate><multiProcessorCount>1</multiProcessorCount>"
       "<major>1</major></coproc_cuda>",
       1000.0 * 1000 * 8 * 3, 0},
      {"<coproc_cuda><clockRate>1000</clockRate><multiProcessorCount>1</multiProcessorCount>"
       "<major>7</major></coproc_cuda>",
       1000.0 * 1000 * 192 * 2, 0},
      {"<coproc_cuda><coproc_opencl><max_compute_units>4</max_compute_units>"
       "<max_clock_frequency>1000</max_clock_frequency></coproc_opencl></coproc_cuda>",
       4.0 * 1000 * 16 * 1e6, 0},
      {"<coproc_cuda></coproc_cuda>", 5e10, 0},
      {"<coproc_cuda><peak_flops>123</peak_flops><available_ram>7</available_ram>"
       "<totalGlobalMem>9</totalGlobalMem></coproc_cuda>",
       123, 7},
      {"<coproc_cuda><clockRate>-5</clockRate><multiProcessorCount>1</multiProcessorCount>"
       "</coproc_cuda>",
       5e10, 0},  // a negative estimate is replaced
      {"<coproc_ati><numberOfSIMD>20</numberOfSIMD><wavefrontSize>64</wavefrontSize>"
       "<engineClock>850</engineClock><localRAM>1024</localRAM></coproc_ati>",
       20.0 * 64 * 850 * 5 * 1e6, 1024.0 * 1048576},
      {"<coproc_ati><coproc_opencl><max_compute_units>2</max_compute_units>"
       "<max_clock_frequency>500</max_clock_frequency></coproc_opencl></coproc_ati>",
       2.0 * 500 * 80 * 1e6, 0},
      {"<coproc_ati></coproc_ati>", 5e10, 0},
      {"<coproc_intel_gpu><coproc_opencl><max_compute_units>24</max_compute_units>"
       "<max_clock_frequency>1150</max_clock_frequency><global_mem_size>2147483648"
       "</global_mem_size></coproc_opencl></coproc_intel_gpu>",
       24.0 * 1150 * 8 * 1e6, 2147483648.0},
      {"<coproc_intel_gpu></coproc_intel_gpu>", 4.5e10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    double peak = 0, ram = 0;
    int rc;
    // The start tag decides the record type; 13 and 12 are the lengths of the compared tags.
    // Anything else is taken as Intel, so a new family in the table needs its own branch.
    if (strncmp(c.doc, "<coproc_cuda>", 13) == 0) {
      COPROC_NVIDIA r;
      rc = parse_doc(c.doc, r);
      peak = r.peak_flops;
      ram = r.available_ram;
    } else if (strncmp(c.doc, "<coproc_ati>", 12) == 0) {
      COPROC_ATI r;
      rc = parse_doc(c.doc, r);
      peak = r.peak_flops;
      ram = r.available_ram;
    } else {
      COPROC_INTEL r;
      rc = parse_doc(c.doc, r);
      peak = r.peak_flops;
      ram = r.available_ram;
    }
    EXPECT_EQ(0, rc);
    // Compared with a small tolerance, since the expected products may be multiplied in another
    // order than the code's.
    EXPECT_DOUBLE_EQ(c.peak_flops, peak);
    EXPECT_DOUBLE_EQ(c.available_ram, ram);
  }
}

// A version that cannot be converted is no parse error: parse() still returns 0 and the number
// stays 0.
TEST(CoprocVendors, AtiVersionNumber) {
  struct Case {
    const char* version;
    int num;
  };
  // 1.4.1016 is 1 * 10000000 + 4 * 10000 + 1016. "1.4" lacks its third part, and "x.1.2" fails at
  // the first.
  const Case cases[] = {
      {"1.4.1016", 10041016}, {"2.0.0", 20000000}, {"1.4", 0}, {"x.1.2", 0}, {"", 0},
      {"300.1.1", 0},  // too large: left 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    COPROC_ATI r;
    ASSERT_EQ(0, parse_doc(std::string("<coproc_ati><CALVersion>") + c.version +
                               "</CALVersion></coproc_ati>",
                           r));
    EXPECT_EQ(c.num, r.version_num);
  }
}

// Pins the text of both output forms, including the order and indentation of the lines.
TEST(CoprocVendors, NvidiaWriteExact) {
  COPROC_NVIDIA r;
  // The driver number 0x60203 is 393731 in decimal, as the expected text shows it.
  r.fake(0x60203, 2147483648.0, 1073741824.0, 1);
  r.pci_infos[0] = PCI_INFO{true, 1, 2, 3};
  // fake() switches OpenCL on; without this line its block would appear in both outputs.
  r.have_opencl = false;
  // The lines common to both forms, kept apart from the head because the request lines go between
  // the two.
  const std::string body =
      "   <peak_flops>420000000000.000000</peak_flops>\n"
      "   <cudaVersion>2020</cudaVersion>\n"
      "   <drvVersion>393731</drvVersion>\n"
      "   <totalGlobalMem>2147483648.000000</totalGlobalMem>\n"
      "   <sharedMemPerBlock>100.000000</sharedMemPerBlock>\n"
      "   <regsPerBlock>8</regsPerBlock>\n"
      "   <warpSize>10</warpSize>\n"
      "   <memPitch>10.000000</memPitch>\n"
      "   <maxThreadsPerBlock>20</maxThreadsPerBlock>\n"
      "   <maxThreadsDim>2 2 2</maxThreadsDim>\n"
      "   <maxGridSize>10 10 10</maxGridSize>\n"
      "   <clockRate>1250000</clockRate>\n"
      "   <totalConstMem>10.000000</totalConstMem>\n"
      "   <major>1</major>\n"
      "   <minor>2</minor>\n"
      "   <textureAlignment>1000.000000</textureAlignment>\n"
      "   <deviceOverlap>0</deviceOverlap>\n"
      "   <multiProcessorCount>14</multiProcessorCount>\n";
  const std::string head =
      "<coproc_cuda>\n   <count>1</count>\n   <name>Fake NVIDIA GPU</name>\n"
      "   <available_ram>1073741824.000000</available_ram>\n   <have_cuda>1</have_cuda>\n"
      "   <have_opencl>0</have_opencl>\n";
  // The full form has the PCI location after the body and no request lines.
  EXPECT_EQ(head + body +
                "<pci_info>\n   <bus_id>1</bus_id>\n   <device_id>2</device_id>\n"
                "   <domain_id>3</domain_id>\n</pci_info>\n</coproc_cuda>\n",
            write(r, false));
  // The scheduler form has the request lines and no PCI location, although the record holds one.
  EXPECT_EQ(head +
                "   <req_secs>0.000000</req_secs>\n   <req_instances>0.000000</req_instances>\n"
                "   <estimated_delay>-1.000000</estimated_delay>\n" +
                body + "</coproc_cuda>\n",
            write(r, true));
}

// For ATI the whole text is compared; for Intel the opening, the memory size and the closing
// lines.
TEST(CoprocVendors, AtiAndIntelWriteExact) {
  COPROC_ATI a;
  // 536870912 bytes are 512 MiB, and the fixed SIMD, wavefront and clock values give a peak of
  // 2.56e11.
  a.fake(536870912.0, 268435456.0, 2);
  a.atirt_detected = true;
  a.amdrt_detected = true;
  EXPECT_EQ(
      "<coproc_ati>\n   <count>2</count>\n   <name>foobar</name>\n"
      "   <available_ram>268435456.000000</available_ram>\n   <have_cal>1</have_cal>\n"
      "   <have_opencl>0</have_opencl>\n   <peak_flops>256000000000.000000</peak_flops>\n"
      "   <CALVersion>1.4.3</CALVersion>\n   <target>0</target>\n   <localRAM>512</localRAM>\n"
      "   <uncachedRemoteRAM>0</uncachedRemoteRAM>\n   <cachedRemoteRAM>0</cachedRemoteRAM>\n"
      "   <engineClock>50</engineClock>\n   <memoryClock>0</memoryClock>\n"
      "   <wavefrontSize>32</wavefrontSize>\n   <numberOfSIMD>32</numberOfSIMD>\n"
      "   <doublePrecision>0</doublePrecision>\n   <pitch_alignment>0</pitch_alignment>\n"
      "   <surface_alignment>0</surface_alignment>\n"
      "   <maxResource1DWidth>0</maxResource1DWidth>\n"
      "   <maxResource2DWidth>0</maxResource2DWidth>\n"
      "   <maxResource2DHeight>0</maxResource2DHeight>\n"
      "    <atirt_detected/>\n    <amdrt_detected/>\n</coproc_ati>\n",
      write(a, false));

  COPROC_INTEL i;
  i.fake(1e9, 5e8, 1);
  // With request lines, to show that they stand between have_opencl and peak_flops for this family
  // too.
  std::string w = write(i, true);
  EXPECT_EQ(0u, w.find("<coproc_intel_gpu>\n   <count>1</count>\n   <name>foobar</name>\n"
                       "   <available_ram>500000000.000000</available_ram>\n"
                       "   <have_opencl>1</have_opencl>\n   <req_secs>0.000000</req_secs>\n"
                       "   <req_instances>0.000000</req_instances>\n"
                       "   <estimated_delay>-1.000000</estimated_delay>\n"
                       "   <peak_flops>45000000000.000000</peak_flops>\n"
                       "   <version>1.4.3</version>\n   <coproc_opencl>\n"))
      << w;
  EXPECT_NE(std::string::npos, w.find("<global_mem_size>1000000000</global_mem_size>"));
  // Finding the closing lines at exactly this offset proves that nothing follows them.
  EXPECT_EQ(w.size() - strlen("   </coproc_opencl>\n</coproc_intel_gpu>\n"),
            w.rfind("   </coproc_opencl>\n</coproc_intel_gpu>\n"));
}

// Writing a record and reading it back gives the same record, and writing
// that gives the same text.
TEST(CoprocVendors, RoundTrip) {
  COPROC_NVIDIA n;
  n.fake(0x50102, 4e9, 3e9, 3);
  // The name holds characters that XML reserves, so it survives only if writing escapes it and
  // reading decodes it.
  snprintf(n.name, sizeof n.name, "Card <A> & \"B\"");
  // Each location gets different numbers, so a swapped or shifted entry would show.
  for (int k = 0; k < 3; k++) n.pci_infos[k] = PCI_INFO{true, k + 1, k + 2, k + 3};
  // Does not alter the peak speed: that was set by fake(), and parse() keeps the value it reads.
  n.opencl_prop.max_compute_units = 5;
  std::string w = write(n, false);
  COPROC_NVIDIA n2;
  ASSERT_EQ(0, parse_doc(w, n2));
  EXPECT_STREQ(n.name, n2.name);
  EXPECT_EQ(3, n2.count);
  EXPECT_EQ(n.peak_flops, n2.peak_flops);
  EXPECT_EQ(2, n2.maxThreadsDim[2]);
  EXPECT_EQ(10, n2.maxGridSize[0]);
  EXPECT_EQ(3, n2.pci_infos[2].bus_id);
  EXPECT_EQ(317, n2.opencl_prop.opencl_device_version_int);
  // Comparing the second text with the first also covers the written fields that have no check of
  // their own above.
  EXPECT_EQ(w, write(n2, false));

  COPROC_ATI a;
  a.fake(1073741824.0, 5e8, 1);
  // fake() leaves this off for ATI, and without it the OpenCL block with the name set below would
  // not be written.
  a.have_opencl = true;
  a.doublePrecision = true;
  a.atirt_detected = true;
  snprintf(a.opencl_prop.name, sizeof a.opencl_prop.name, "Tahiti");
  std::string wa = write(a, false);
  COPROC_ATI a2;
  ASSERT_EQ(0, parse_doc(wa, a2));
  EXPECT_TRUE(a2.doublePrecision);
  EXPECT_TRUE(a2.atirt_detected);
  EXPECT_FALSE(a2.amdrt_detected);
  // fake() sets only the text "1.4.3"; the number appears when parse() converts it.
  EXPECT_EQ(10040003, a2.version_num);
  EXPECT_STREQ("Tahiti", a2.opencl_prop.name);
  EXPECT_EQ(wa, write(a2, false));

  COPROC_INTEL i;
  i.fake(2e9, 1e9, 2);
  std::string wi = write(i, false);
  COPROC_INTEL i2;
  ASSERT_EQ(0, parse_doc(wi, i2));
  EXPECT_STREQ("1.4.3", i2.version);
  // Derived from nothing: the size travels inside the OpenCL block, which fake() enables for
  // Intel.
  EXPECT_EQ(2000000000u, i2.opencl_prop.global_mem_size);
  EXPECT_EQ(wi, write(i2, false));
}

// Broken input must end in an error code, and oversized input must be cut to the fields while the
// parse still succeeds.
TEST(CoprocVendors, HostileInput) {
  // Missing end tags, a broken OpenCL block, texts longer than their fields,
  // more PCI locations than are kept, a count beyond the kept locations.
  COPROC_NVIDIA n;
  EXPECT_EQ(ERR_XML_PARSE, parse_doc("<coproc_cuda><count>1</count>", n));
  // The OpenCL block is never closed, so its reader runs to the end of the input and its error is
  // passed on by the outer parse().
  EXPECT_EQ(ERR_XML_PARSE,
            parse_doc("<coproc_cuda><coproc_opencl><name>x</name></coproc_cuda>", n));
  COPROC_ATI a;
  EXPECT_EQ(ERR_XML_PARSE, parse_doc("<coproc_ati><CALVersion>1.2.3</CALVersion>", a));
  COPROC_INTEL i;
  EXPECT_EQ(ERR_XML_PARSE, parse_doc("<coproc_intel_gpu><coproc_opencl>", i));

  // The name is longer than its field, one list has too many numbers and the other too few, and an
  // unknown element encloses a known one.
  std::string doc = "<coproc_cuda><count>100</count><name>" + std::string(999, 'N') +
                    "</name><maxThreadsDim>7 8 9 10 11</maxThreadsDim><maxGridSize>4"
                    "</maxGridSize><bogus><major>3</major></bogus>";
  // 70 locations against the 64 that are kept; the bus number tells which ones survived.
  for (int k = 0; k < 70; k++) {
    doc += "<pci_info><bus_id>" + std::to_string(k) + "</bus_id></pci_info>";
  }
  doc += "</coproc_cuda>";
  ASSERT_EQ(0, parse_doc(doc, n));
  // One byte of the field is left for the terminator.
  EXPECT_EQ(std::string(255, 'N'), n.name);
  EXPECT_EQ(9, n.maxThreadsDim[2]);
  EXPECT_EQ(4, n.maxGridSize[0]);
  EXPECT_EQ(0, n.maxGridSize[1]);
  // An unknown tag is passed over alone, so the element inside it is still read.
  EXPECT_EQ(3, n.major);
  // The last entry comes from the 64th element; the six after it were parsed and dropped.
  EXPECT_EQ(63, n.pci_infos[63].bus_id);
  std::string w = write(n, false);
  size_t blocks = 0;
  for (size_t p = w.find("<pci_info>"); p != std::string::npos; p = w.find("<pci_info>", p + 1)) {
    blocks++;
  }
  // The count of 100 is written as it was read, but the loop over the locations stops at 64.
  EXPECT_EQ(64u, blocks);

  // The version is cut to 49 digits, which do not fit an int, so the conversion stops without
  // failing the parse. The negative clock becomes 0.
  ASSERT_EQ(0, parse_doc("<coproc_ati><CALVersion>" + std::string(80, '9') +
                             "</CALVersion><engineClock>-3</engineClock>"
                             "<doublePrecision>7</doublePrecision></coproc_ati>",
                         a));
  EXPECT_EQ(std::string(49, '9'), a.version);
  EXPECT_EQ(0, a.engineClock);
  EXPECT_TRUE(a.doublePrecision);
}

TEST(CoprocVendors, Descriptions) {
  COPROC_NVIDIA n;
  n.fake(0x1d0105, 2147483648.0, 1073741824.0, 1);  // driver 29.1.5
  // Changed after fake() has computed the speed, so the text shows capability 7.5 beside the 420
  // GFLOPS that come from capability 1.x.
  n.major = 7;
  n.minor = 5;
  char buf[512];
  n.description(buf, sizeof buf);
  EXPECT_STREQ(
      "Fake NVIDIA GPU (driver version 29.1.5, CUDA version 2.20, compute capability 7.5, "
      "2048MB, 1024MB available, 420 GFLOPS peak)",
      buf);
  // Zero marks a version that is not known, and each of the two is replaced by a word.
  n.drvVersion = 0;
  n.cudaVersion = 0;
  n.description(buf, sizeof buf);
  EXPECT_STREQ(
      "Fake NVIDIA GPU (driver version unknown, CUDA version unknown, compute capability 7.5, "
      "2048MB, 1024MB available, 420 GFLOPS peak)",
      buf);
  // Eight bytes hold seven characters and the terminator.
  char small[8];
  n.description(small, sizeof small);
  EXPECT_STREQ("Fake NV", small);

  COPROC_ATI a;
  a.fake(536870912.0, 268435456.0, 1);
  a.description(buf, sizeof buf);
  EXPECT_STREQ("foobar (CAL version 1.4.3, 512MB, 256MB available, 256 GFLOPS peak)", buf);
}

TEST(CoprocVendors, Fake) {
  COPROC_NVIDIA n;
  // The count stays at 70 while the numbering stops at the last of the 64 entries.
  n.fake(100, 1e9, 5e8, 70);  // more devices than are numbered
  EXPECT_EQ(70, n.count);
  EXPECT_EQ(63, n.device_nums[63]);
  EXPECT_TRUE(n.have_cuda);
  EXPECT_TRUE(n.have_opencl);
  EXPECT_DOUBLE_EQ(1250000.0 * 1000 * 14 * 8 * 3, n.peak_flops);
  COPROC_ATI a;
  // 1e20 bytes are about 9.5e13 MiB, far above the int range, so the size is held at the largest
  // int.
  a.fake(1e20, 1, 2);
  EXPECT_EQ(2147483647, a.localRAM);
  EXPECT_EQ(1, a.device_nums[1]);
  // Entries beyond the device count keep the 0 from clear().
  EXPECT_EQ(0, a.device_nums[2]);
  COPROC_INTEL i;
  // A negative size must not wrap round in the unsigned property.
  i.fake(-1, 1, 1);
  EXPECT_EQ(0u, i.opencl_prop.global_mem_size);
  EXPECT_EQ(4.5e10, i.peak_flops);
}

}  // namespace
