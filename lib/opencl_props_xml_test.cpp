// lib/opencl_props_xml_test.cpp - OpenCL device properties: versions, reading,
// writing and descriptions.
#include "lib/opencl_props_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/error_numbers.h"
#include "lib/str_util.h"
#include "test_support/mem_doc.h"

namespace {

using kavri_test::MemDoc;

// Parses 'doc' (the content after the start tag) up to "/coproc_opencl".
int parse(const std::string& doc, OPENCL_DEVICE_PROP& p) {
  MemDoc d(doc);
  // The end tag is passed with its slash but without the angle brackets.
  return p.parse(d.xp, "/coproc_opencl");
}

std::string write(const OPENCL_DEVICE_PROP& p, const char* element) {
  // The buffer is shared by all calls, but init_buf_write empties it each time and the return
  // copies it into a string, so an earlier result stays valid.
  static char buf[16384];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  p.write_xml(out, element);
  return buf;
}

// Both derivations read the same text but fail differently: the version field is left untouched,
// while the revision is set to 0.
TEST(OpenclProps, DeviceVersionAndRevision) {
  struct Case {
    const char* version;
    int rc;
    int version_int;  // -7 when left unchanged
    int revision;
  };
  // The revision is the number after the last "(" in hundredths: 470.5 gives 47050, and 1.2.3 is
  // read as 1.2 and gives 120.
  const Case cases[] = {
      {"OpenCL 1.1 (1.2.3)", 0, 101, 120},
      {"OpenCL 3.0 CUDA (470.5)", 0, 300, 47050},
      {"OpenCL 2.1 ", 0, 201, 0},
      {"OpenCL 1.2 (", 0, 102, 0},                 // nothing after "("
      {"(1.5) OpenCL 1.2", ERR_NOT_FOUND, -7, 0},  // "(" at index 0 is not searched
      {"OpenCL x.1", ERR_NOT_FOUND, -7, 0},
      {"OpenCL 9", ERR_NOT_FOUND, -7, 0},
      {"", ERR_NOT_FOUND, -7, 0},
      {"OpenCL 99999999.1", ERR_NOT_FOUND, -7, 0},  // does not fit an int
      {"OpenCL 1.2 (1e300)", 0, 102, 0},            // beyond single precision
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    OPENCL_DEVICE_PROP p;
    p.clear();
    // None of the texts yields -7, so finding it afterwards shows that the field was not written.
    p.opencl_device_version_int = -7;
    bounded_copy(p.opencl_device_version, c.version);
    EXPECT_EQ(c.rc, p.get_device_version_int());
    EXPECT_EQ(c.version_int, p.opencl_device_version_int);
    // The call returns 0 even when it finds no number; only the field tells the cases apart.
    EXPECT_EQ(0, p.get_opencl_driver_revision());
    EXPECT_EQ(c.revision, p.opencl_driver_revision);
  }
}

// Stale bytes after the terminator must not supply a "(".
TEST(OpenclProps, RevisionIgnoresBytesAfterText) {
  OPENCL_DEVICE_PROP p;
  p.clear();
  // The 18 bytes are ten of text, a NUL, six of leftover tail and the literal's own NUL. A search
  // of the whole field would find 4.5 and give 450.
  memcpy(p.opencl_device_version, "OpenCL 1.0\0 (4.5)", 18);
  p.get_opencl_driver_revision();
  EXPECT_EQ(0, p.opencl_driver_revision);
}

// A filled record for the writing and description cases. The derived version fields stay 0,
// because write_xml and description work from the version text instead.
OPENCL_DEVICE_PROP sample() {
  OPENCL_DEVICE_PROP p;
  p.clear();
  snprintf(p.name, sizeof p.name, "GeForce <RTX> & co");
  snprintf(p.vendor, sizeof p.vendor, "NVIDIA Corporation");
  p.vendor_id = 4318;
  p.available = 1;
  p.half_fp_config = 0;
  p.single_fp_config = 191;
  // The largest 64-bit value shows that the number survives writing and reading unsigned and at
  // full width.
  p.double_fp_config = 18446744073709551615ULL;
  p.endian_little = 1;
  p.execution_capabilities = 1;
  snprintf(p.extensions, sizeof p.extensions, "cl_khr_fp64 cl_khr_icd");
  p.global_mem_size = 8589934592ULL;
  p.local_mem_size = 49152;
  p.max_clock_frequency = 1710;
  p.max_compute_units = 46;
  snprintf(p.opencl_platform_version, sizeof p.opencl_platform_version, "OpenCL 3.0 CUDA 12.2");
  snprintf(p.opencl_device_version, sizeof p.opencl_device_version, "OpenCL 3.0 CUDA (535.1)");
  snprintf(p.opencl_driver_version, sizeof p.opencl_driver_version, "535.104");
  return p;
}

// Fixes the exact XML, then checks that reading it and writing it again gives the same bytes.
TEST(OpenclProps, WriteExactAndReadBack) {
  OPENCL_DEVICE_PROP p = sample();
  std::string xml = write(p, "coproc_opencl");
  // Within text, "<" and "&" are escaped while ">" stays as it is.
  EXPECT_EQ(
      "   <coproc_opencl>\n"
      "      <name>GeForce &lt;RTX> &amp; co</name>\n"
      "      <vendor>NVIDIA Corporation</vendor>\n"
      "      <vendor_id>4318</vendor_id>\n"
      "      <available>1</available>\n"
      "      <half_fp_config>0</half_fp_config>\n"
      "      <single_fp_config>191</single_fp_config>\n"
      "      <double_fp_config>18446744073709551615</double_fp_config>\n"
      "      <endian_little>1</endian_little>\n"
      "      <execution_capabilities>1</execution_capabilities>\n"
      "      <extensions>cl_khr_fp64 cl_khr_icd</extensions>\n"
      "      <global_mem_size>8589934592</global_mem_size>\n"
      "      <local_mem_size>49152</local_mem_size>\n"
      "      <max_clock_frequency>1710</max_clock_frequency>\n"
      "      <max_compute_units>46</max_compute_units>\n"
      "      <opencl_platform_version>OpenCL 3.0 CUDA 12.2</opencl_platform_version>\n"
      "      <opencl_device_version>OpenCL 3.0 CUDA (535.1)</opencl_device_version>\n"
      "      <opencl_driver_version>535.104</opencl_driver_version>\n"
      "   </coproc_opencl>\n",
      xml);

  // Read back after the start tag; vendor_id is not read.
  OPENCL_DEVICE_PROP q;
  // parse sets only the fields it finds elements for, so without this the vendor_id checked below
  // would be indeterminate.
  q.clear();
  // Cuts off the first line, which holds the start tag, since parse begins after it.
  ASSERT_EQ(0, parse(xml.substr(xml.find('\n') + 1), q));
  EXPECT_STREQ(p.name, q.name);
  EXPECT_EQ(0u, q.vendor_id);
  EXPECT_EQ(p.double_fp_config, q.double_fp_config);
  EXPECT_EQ(p.global_mem_size, q.global_mem_size);
  EXPECT_EQ(46, q.max_compute_units);
  EXPECT_STREQ(p.extensions, q.extensions);
  // Derived at the end tag from "OpenCL 3.0 CUDA (535.1)": 3 * 100 + 0, and 535.1 in hundredths.
  EXPECT_EQ(300, q.opencl_device_version_int);
  EXPECT_EQ(53510, q.opencl_driver_revision);
  // Filled in by hand because it was not read; with it in place the second output must match the
  // first byte for byte.
  q.vendor_id = p.vendor_id;
  EXPECT_EQ(xml, write(q, "coproc_opencl"));
}

TEST(OpenclProps, HostileInput) {
  // Over-long texts are cut to their fields; unknown elements are passed
  // over, a known one inside them still read; negative clock and units 0.
  std::string long_name(600, 'n');
  std::string long_ext(3000, 'e');
  std::string doc = "<name>" + long_name + "</name><extensions>" + long_ext +
                    "</extensions><opencl_driver_version>" + std::string(100, 'd') +
                    "</opencl_driver_version><unknown><local_mem_size>7</local_mem_size>"
                    "</unknown><max_clock_frequency>-5</max_clock_frequency>"
                    "<max_compute_units>-1</max_compute_units><available>junk</available>"
                    "</coproc_opencl>";
  OPENCL_DEVICE_PROP p;
  p.clear();
  // A value other than 0 and 1 tells "left alone" apart from a junk text converted to a flag.
  p.available = 3;
  ASSERT_EQ(0, parse(doc, p));
  // Each field keeps one byte for the NUL, so 600, 3000 and 100 characters shrink to 255, 1023 and
  // 31.
  EXPECT_EQ(std::string(255, 'n'), p.name);
  EXPECT_EQ(std::string(1023, 'e'), p.extensions);
  EXPECT_EQ(std::string(31, 'd'), p.opencl_driver_version);
  EXPECT_EQ(7u, p.local_mem_size);
  EXPECT_EQ(0, p.max_clock_frequency);
  EXPECT_EQ(0, p.max_compute_units);
  EXPECT_EQ(3, p.available);  // a value that does not convert is left alone

  // None of these contains the end tag: empty input, a record that just stops, a start tag in
  // place of the end tag, and an element cut off inside its text.
  const char* truncated[] = {"", "<name>x</name>", "<name>x</name><coproc_opencl>", "<name>x"};
  for (const char* t : truncated) {
    SCOPED_TRACE(t);
    EXPECT_EQ(ERR_XML_PARSE, parse(t, p));
  }
}

TEST(OpenclProps, Description) {
  OPENCL_DEVICE_PROP p = sample();
  // The trailing blank must be gone from the description, where a comma follows the version
  // directly.
  snprintf(p.opencl_device_version, sizeof p.opencl_device_version, "OpenCL 1.2 ");
  p.device_num = 1;
  // 4294967296 / 1048576 gives the 4096MB available, and 5.5e12 / 1e9 the 5500 GFLOPS. The 8192MB
  // come from the sample's global_mem_size.
  p.opencl_available_ram = 4294967296.0;
  p.peak_flops = 5.5e12;
  const char* inner =
      "GeForce <RTX> & co (driver version 535.104, device version OpenCL 1.2, 8192MB, 4096MB "
      "available, 5500 GFLOPS peak)";
  struct Case {
    int is_used;
    const char* prefix;
  };
  // The value 9 equals neither OPENCL_USED nor OPENCL_NOT_USED, so it gets the same wording as an
  // excluded device.
  const Case cases[] = {
      {OPENCL_USED, "OpenCL: NVIDIA 1: "},
      {OPENCL_NOT_USED, "OpenCL: NVIDIA 1 (not used): "},
      {OPENCL_IGNORED_BY_CONFIG, "OpenCL: NVIDIA 1 (ignored by config): "},
      {9, "OpenCL: NVIDIA 1 (ignored by config): "},
  };
  for (const Case& c : cases) {
    p.is_used = c.is_used;
    char buf[512];
    p.description(buf, sizeof buf, "NVIDIA");
    EXPECT_EQ(std::string(c.prefix) + inner, buf);
  }
  // Twelve bytes hold eleven characters and the NUL, so the cut falls inside the type name.
  char small[12];
  p.description(small, sizeof small, "NVIDIA");
  EXPECT_STREQ("OpenCL: NVI", small);
}

}  // namespace
