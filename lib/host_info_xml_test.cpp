// lib/host_info_xml_test.cpp - the host description: clearing, reading (the
// benchmark-only mode, corrections, nested records), exact writing, read
// back, and the benchmark file.
#include "lib/host_info_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/error_numbers.h"
#include "test_support/record_compare.h"

namespace {

// Reads 'doc' (starting with the "host_info" start tag).
int parse_host(const std::string& doc, HOST_INFO& h, bool benchmarks_only = false) {
  MIOFILE in;
  in.init_buf_read(doc.c_str());
  XML_PARSER xp(&in);
  // HOST_INFO::parse starts after the start tag, so the helper consumes it here. A document with
  // no tag at all gives -1 without calling the parser.
  if (xp.get_tag()) return -1;
  return h.parse(xp, benchmarks_only);
}

std::string write_host(const HOST_INFO& h, bool net, bool coprocs) {
  // Holds 1 << 18 = 262144 bytes, static to keep that off the stack. Each call reuses it, but the
  // return builds a std::string copy, so earlier results stay valid.
  static char buf[1 << 18];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  EXPECT_EQ(0, h.write(out, net, coprocs));
  return buf;
}

// A host with every member set, texts that need escaping included.
HOST_INFO full_host() {
  HOST_INFO h;
  h.timezone = -18000;
  std::snprintf(h.domain_name, sizeof h.domain_name, "node7.example.org");
  std::snprintf(h.ip_addr, sizeof h.ip_addr, "192.0.2.7");
  std::snprintf(h.host_cpid, sizeof h.host_cpid, "0123456789abcdef0123456789abcdef");
  h.p_ncpus = 16;
  std::snprintf(h.p_vendor, sizeof h.p_vendor, "AuthenticAMD");
  // The angle brackets and ampersand make the round trip depend on escaping when written and
  // unescaping when read.
  std::snprintf(h.p_model, sizeof h.p_model, "AMD Ryzen 7 <engineering & sample>");
  // Lower case matters here: parse() lowers p_features, so capitals would make the record read
  // back differ from this one.
  std::snprintf(h.p_features, sizeof h.p_features, "fpu vme sse2 avx2");
  h.p_fpops = 5.5e9;
  h.p_iops = 2.25e10;
  h.p_membw = 1e9;
  h.p_calculated = 1700000000;
  h.p_vm_extensions_disabled = true;
  h.m_nbytes = 34359738368.0;
  h.m_cache = 524288;
  h.m_swap = 2147483648.0;
  h.d_total = 1e12;
  h.d_free = 4.5e11;
  std::snprintf(h.os_name, sizeof h.os_name, "Linux");
  std::snprintf(h.os_version, sizeof h.os_version, "Debian GNU/Linux 12 (bookworm) 6.1.0");
  std::snprintf(h.virtualbox_version, sizeof h.virtualbox_version, "7.0.12");
  COPROC_NVIDIA& nv = h.coprocs.nvidia;
  // Shifting packs 535, 104 and 5 into one integer, 35088389. The sizes come to 8589934592 and
  // 8053063680 bytes, and the last argument is the count of 2 that the round-trip test checks.
  nv.fake((535 << 16) | (104 << 8) | 5, 8.0 * 1048576 * 1024, 7.5 * 1048576 * 1024, 2);
  // Takes the slot after the CPU's, so the set then holds two slots with NVIDIA at index 1.
  h.coprocs.add(nv);
  h.have_cpu_opencl_prop = true;
  std::snprintf(h.cpu_opencl_prop.name, sizeof h.cpu_opencl_prop.name, "pocl cpu");
  h.cpu_opencl_prop.global_mem_size = 1ull << 33;
  h.cpu_opencl_prop.max_compute_units = 16;
  std::snprintf(h.cpu_opencl_prop.opencl_device_version,
                sizeof h.cpu_opencl_prop.opencl_device_version, "OpenCL 3.0 PoCL");
  return h;
}

}  // namespace

// Starts from a filled record so that a member the clearing misses shows up as a difference from a
// newly constructed one. An empty string from diff_host_info means the records are equal.
TEST(HostInfo, ClearedRecord) {
  HOST_INFO h = full_host();
  h.clear_host_info();
  EXPECT_EQ("", kavri_test::diff_host_info(HOST_INFO(), h));
  // A cleared set is not empty: the CPU keeps slot 0, which a plain wipe to zero bytes would lose.
  EXPECT_EQ(1, h.coprocs.n_slots);
  EXPECT_STREQ("CPU", h.coprocs.slots[0].type);
  EXPECT_EQ(0, h.coprocs.nvidia.count);
  EXPECT_FALSE(h.have_cpu_opencl_prop);
  EXPECT_EQ(0, h.p_ncpus);
  EXPECT_STREQ("", h.p_model);
}

// One document carries the odd cases together: negative figures, an empty boolean element,
// capitals, overlong texts, an unknown wrapper and a number that doesn't convert.
TEST(HostInfo, ParseCorrectionsAndModes) {
  const std::string doc =
      "<host_info>\n<p_fpops>-5e9</p_fpops><p_iops>-1</p_iops><p_membw>2e9</p_membw>\n"
      "<p_calculated>123</p_calculated><p_vm_extensions_disabled/>\n"
      "<os_name>Linux</os_name><p_features>FPU SSE2 AVX</p_features>\n"
      "<wrapper><p_ncpus>6</p_ncpus></wrapper>\n"
      "<product_name>Box</product_name><p_model>" +
      std::string(300, 'm') + "</p_model>\n<host_cpid>" + std::string(100, 'c') +
      "</host_cpid>\n<m_nbytes>oops</m_nbytes>\n</host_info>";
  HOST_INFO h;
  // Set beforehand so that the unreadable "oops" can be seen to leave the member alone, rather
  // than reset it to 0.
  h.m_nbytes = 42;
  ASSERT_EQ(0, parse_host(doc, h));
  EXPECT_EQ(5e9, h.p_fpops);
  EXPECT_EQ(1, h.p_iops);
  EXPECT_EQ(2e9, h.p_membw);
  EXPECT_EQ(123, h.p_calculated);
  EXPECT_TRUE(h.p_vm_extensions_disabled);
  EXPECT_STREQ("Linux", h.os_name);
  EXPECT_STREQ("fpu sse2 avx", h.p_features);
  EXPECT_EQ(6, h.p_ncpus);           // a known element inside an unknown one is read
  EXPECT_STREQ("", h.product_name);  // never read
  // Of the 300 characters given, those that fit are kept, with one place left for the terminator.
  // Overlong text is cut and is not an error.
  EXPECT_EQ(std::string(HOST_TEXT_LEN - 1, 'm'), h.p_model);
  EXPECT_EQ(std::string(HOST_CPID_LEN - 1, 'c'), h.host_cpid);
  EXPECT_EQ(42, h.m_nbytes);  // a value that does not convert is left as it was

  // Only the benchmark figures with benchmarks_only.
  HOST_INFO b;
  // The same document read in the other mode: the figures and the extensions flag arrive, while
  // the name, features and processor count keep their initial values.
  ASSERT_EQ(0, parse_host(doc, b, true));
  EXPECT_EQ(5e9, b.p_fpops);
  EXPECT_TRUE(b.p_vm_extensions_disabled);
  EXPECT_STREQ("", b.os_name);
  EXPECT_STREQ("", b.p_features);
  EXPECT_EQ(0, b.p_ncpus);

  // Three ways to end too early: before the host's end tag, inside a coprocessor, and inside the
  // OpenCL element, where "/host_info" is not the end tag its parser was told to expect.
  const char* const cut[] = {
      "<host_info><p_ncpus>2</p_ncpus>",
      "<host_info><coprocs><coproc_cuda><count>1</count>",
      "<host_info><cpu_opencl_prop><name>x</name></host_info>",
  };
  for (const char* c : cut) {
    SCOPED_TRACE(c);
    HOST_INFO e;
    EXPECT_EQ(ERR_XML_PARSE, parse_host(c, e));
  }
}

// Pins the element order, indentation and number format. Empty texts still get an element here,
// unlike product_name and virtualbox_version, and the coprocs element has no entries because the
// CPU slot isn't written.
TEST(HostInfo, WriteExactly) {
  HOST_INFO h;
  h.timezone = 3600;
  h.p_ncpus = 2;
  std::snprintf(h.domain_name, sizeof h.domain_name, "box");
  std::snprintf(h.p_model, sizeof h.p_model, "Model <X> & Co");
  EXPECT_EQ(
      "<host_info>\n"
      "    <timezone>3600</timezone>\n"
      "    <domain_name>box</domain_name>\n"
      "    <ip_addr></ip_addr>\n"
      "    <host_cpid></host_cpid>\n"
      "    <p_ncpus>2</p_ncpus>\n"
      "    <p_vendor></p_vendor>\n"
      "    <p_model>Model &lt;X> &amp; Co</p_model>\n"
      "    <p_features></p_features>\n"
      "    <p_fpops>0.000000</p_fpops>\n"
      "    <p_iops>0.000000</p_iops>\n"
      "    <p_membw>0.000000</p_membw>\n"
      "    <p_calculated>0.000000</p_calculated>\n"
      "    <p_vm_extensions_disabled>0</p_vm_extensions_disabled>\n"
      "    <m_nbytes>0.000000</m_nbytes>\n"
      "    <m_cache>0.000000</m_cache>\n"
      "    <m_swap>0.000000</m_swap>\n"
      "    <d_total>0.000000</d_total>\n"
      "    <d_free>0.000000</d_free>\n"
      "    <os_name></os_name>\n"
      "    <os_version></os_version>\n"
      "    <coprocs>\n"
      "    </coprocs>\n"
      "</host_info>\n",
      write_host(h, true, true));
  // With both arguments false, the network names and the whole coprocs element disappear, not just
  // their contents.
  std::string bare = write_host(h, false, false);
  EXPECT_EQ(std::string::npos, bare.find("domain_name"));
  EXPECT_EQ(std::string::npos, bare.find("ip_addr"));
  EXPECT_EQ(std::string::npos, bare.find("coprocs"));
  std::snprintf(h.product_name, sizeof h.product_name, "Box 9");
  // Searching for this run of lines checks the position as well as the text: product_name follows
  // os_version directly, and the end tag comes next because no other optional part applies.
  EXPECT_NE(std::string::npos, write_host(h, false, false)
                                   .find("    <os_version></os_version>\n"
                                         "    <product_name>Box 9</product_name>\n"
                                         "</host_info>\n"));
}

// Compares twice, record against record and then text against text, so a difference the record
// comparison overlooks can still show in the second output.
TEST(HostInfo, WriteThenParseGivesTheSameRecord) {
  HOST_INFO h = full_host();
  std::string text = write_host(h, true, true);
  EXPECT_NE(std::string::npos, text.find("<coproc_cuda>"));
  EXPECT_NE(std::string::npos, text.find("   <cpu_opencl_prop>\n"));
  HOST_INFO back;
  ASSERT_EQ(0, parse_host(text, back));
  HOST_INFO want = h;
  want.product_name[0] = '\0';  // written when set, never read
  EXPECT_EQ("", kavri_test::diff_host_info(want, back));
  EXPECT_EQ(2, back.coprocs.n_slots);
  EXPECT_STREQ("NVIDIA", back.coprocs.slots[1].type);
  EXPECT_EQ(2, back.coprocs.nvidia.count);
  EXPECT_EQ(text, write_host(back, true, true));
}

TEST(HostInfo, CpuBenchmarkFile) {
  HOST_INFO h;
  h.p_fpops = 4.5e9;
  h.p_iops = 1.25e10;
  h.p_membw = 3e9;
  // The half is exact in binary and fits the six decimals written, so the equality check after
  // reading back is fair.
  h.p_calculated = 1700000000.5;
  h.m_cache = 1048576;
  std::string path = testing::TempDir() + "/cpu_benchmarks.xml";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, h.write_cpu_benchmarks(f));
  // Closing flushes the buffered output, which must reach the file before it is opened again for
  // reading.
  std::fclose(f);
  std::string written;
  {
    FILE* r = std::fopen(path.c_str(), "r");
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf, r);
    // fread adds no terminator, so the string is built from the byte count rather than from buf as
    // a C string.
    written.assign(buf, n);
    std::fclose(r);
  }
  EXPECT_EQ(
      "<cpu_benchmarks>\n"
      "    <p_fpops>4500000000.000000</p_fpops>\n"
      "    <p_iops>12500000000.000000</p_iops>\n"
      "    <p_membw>3000000000.000000</p_membw>\n"
      "    <p_calculated>1700000000.500000</p_calculated>\n"
      "    <m_cache>1048576.000000</m_cache>\n"
      "</cpu_benchmarks>\n",
      written);
  HOST_INFO back;
  f = std::fopen(path.c_str(), "r");
  EXPECT_EQ(0, back.parse_cpu_benchmarks(f));
  std::fclose(f);
  EXPECT_EQ(h.p_fpops, back.p_fpops);
  EXPECT_EQ(h.p_iops, back.p_iops);
  EXPECT_EQ(h.p_membw, back.p_membw);
  EXPECT_EQ(h.p_calculated, back.p_calculated);
  EXPECT_EQ(h.m_cache, back.m_cache);

  // The first line is passed over; figures that are not finite numbers are
  // not stored; reading stops at the end tag; an empty file is no error.
  struct Case {
    const char* text;
    double fpops, iops;
  };
  // In the first case the p_fpops line is discarded as the first line, so 7 stays while p_iops
  // becomes 2. In the fifth, the opening tag on the second line is merely skipped and the 3 after
  // it is stored.
  const Case cases[] = {
      {"<p_fpops>1</p_fpops>\n<p_iops>2</p_iops>\n", 7, 2},
      {"<cpu_benchmarks>\n<p_fpops>inf</p_fpops>\n<p_iops>nan</p_iops>\n", 7, 8},
      {"x\n<p_fpops>1e999</p_fpops>\n<p_iops>abc</p_iops>\n", 7, 8},
      {"x\n</cpu_benchmarks>\n<p_fpops>1</p_fpops>\n", 7, 8},
      {"x\n<cpu_benchmarks>\n<p_fpops>3</p_fpops>\n", 3, 8},
      {"", 7, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Mode "w" empties the file, so no case sees text left by the one before, and the last case
    // really reads an empty file.
    f = std::fopen(path.c_str(), "w");
    std::fputs(c.text, f);
    std::fclose(f);
    HOST_INFO r;
    r.p_fpops = 7;
    r.p_iops = 8;
    f = std::fopen(path.c_str(), "r");
    EXPECT_EQ(0, r.parse_cpu_benchmarks(f));
    std::fclose(f);
    EXPECT_EQ(c.fpops, r.p_fpops);
    EXPECT_EQ(c.iops, r.p_iops);
  }
  std::remove(path.c_str());
}
