// lib/coproc_xml_test.cpp - processor type names, PCI locations, the generic
// coprocessor record and the coprocessor request.
#include "lib/coproc_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/error_numbers.h"
#include "test_support/mem_doc.h"

namespace {

using kavri_test::MemDoc;

// The types are plain numbers, so the test also pins the values of the PROC_TYPE constants. 4 and
// -1 match no case and reach the final return.
TEST(Coproc, TypeNames) {
  struct Case {
    int type;
    const char* xml;
    const char* name;
  };
  const Case cases[] = {
      {0, "CPU", "CPU"},         {1, "NVIDIA", "NVIDIA GPU"},
      {2, "ATI", "AMD/ATI GPU"}, {3, "intel_gpu", "Intel GPU"},
      {4, "unknown", "unknown"}, {-1, "unknown", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.xml, proc_type_name_xml(c.type));
    EXPECT_STREQ(c.name, proc_type_name(c.type));
  }
}

// Each document begins after the start tag, where parse expects to be. In the second, the list
// stops at "x", so 9 is never stored, and the count inside the unknown element is still read
// because tags are matched without regard to nesting. The last two show that a failed parse keeps
// the fields it had already read.
TEST(Coproc, ParseGeneric) {
  struct Case {
    const char* doc;
    int rc;
    const char* type;
    int count;
    int dev[4];  // the first four device numbers
  };
  const Case cases[] = {
      {"<type>NVIDIA</type><count>2</count><peak_flops>1e12</peak_flops>"
       "<device_nums>5 7</device_nums></coproc>",
       0,
       "NVIDIA",
       2,
       {5, 7, 2, 3}},
      {"<type>ATI</type><device_nums>1 x 9</device_nums><other><count>4</count></other></coproc>",
       0,
       "ATI",
       4,
       {1, 1, 2, 3}},
      {"<count>2</count></coproc>", ERR_XML_PARSE, "", 2, {0, 1, 2, 3}},  // no type
      {"<type>CPU</type><count>1</count>", ERR_XML_PARSE, "CPU", 1, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    MemDoc d(c.doc);
    COPROC r;
    r.count = 99;
    EXPECT_EQ(c.rc, r.parse(d.xp));
    EXPECT_STREQ(c.type, r.type);
    EXPECT_EQ(c.count, r.count);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c.dev[i], r.device_nums[i]);
    // No list here reaches the last entry, so it must still hold its index.
    EXPECT_EQ(63, r.device_nums[63]);
  }
  // More than 64 device numbers: the rest are dropped.
  std::string many = "<type>T</type><device_nums>";
  // The numbers run from 100 to 169, and entry 63 gets 100 + 63 = 163. The text is 280 characters,
  // well within parse's list buffer, so it is the array that sets the limit.
  for (int i = 0; i < 70; i++) many += std::to_string(100 + i) + " ";
  MemDoc d(many + "</device_nums></coproc>");
  COPROC r;
  ASSERT_EQ(0, r.parse(d.xp));
  EXPECT_EQ(100, r.device_nums[0]);
  EXPECT_EQ(163, r.device_nums[63]);
}

TEST(Coproc, WriteFormats) {
  COPROC c;
  c.set_type("NVIDIA");
  c.count = 3;
  c.req_secs = 1.5;
  c.req_instances = 2;
  c.estimated_delay = -1;
  char buf[512];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  c.write_xml(out);
  c.write_request(out);
  EXPECT_STREQ(
      "<coproc>\n   <type>NVIDIA</type>\n   <count>3</count>\n</coproc>\n"
      "   <req_secs>1.500000</req_secs>\n   <req_instances>2.000000</req_instances>\n"
      "   <estimated_delay>-1.000000</estimated_delay>\n",
      buf);
  // The written element reads back.
  MemDoc d(std::string(buf).substr(strlen("<coproc>\n")));
  COPROC r;
  // Parsing stops at the end tag, so the request lines that follow in the buffer are not read.
  ASSERT_EQ(0, r.parse(d.xp));
  EXPECT_STREQ("NVIDIA", r.type);
  EXPECT_EQ(3, r.count);
}

TEST(Coproc, PciInfo) {
  PCI_INFO p{true, 3, 4, 5};
  char buf[256];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  p.write(out);
  EXPECT_STREQ(
      "<pci_info>\n   <bus_id>3</bus_id>\n   <device_id>4</device_id>\n"
      "   <domain_id>5</domain_id>\n</pci_info>\n",
      buf);
  MemDoc d(std::string(buf).substr(strlen("<pci_info>\n")));
  // Starts with values unlike those written, so the matches below can only come from parse.
  PCI_INFO q{false, 9, 9, 9};
  ASSERT_EQ(0, q.parse(d.xp));
  EXPECT_TRUE(q.present);
  EXPECT_EQ(3, q.bus_id);
  EXPECT_EQ(4, q.device_id);
  EXPECT_EQ(5, q.domain_id);

  MemDoc partial("<bus_id>1</bus_id>");
  // q still has present set from the parse above; it must be reset even though the end tag never
  // comes.
  EXPECT_EQ(ERR_XML_PARSE, q.parse(partial.xp));
  EXPECT_FALSE(q.present);
}

TEST(Coproc, Request) {
  struct Case {
    const char* doc;
    int rc;
    const char* type;
    double count;
  };
  const Case cases[] = {
      {"<type>NVIDIA</type><count>0.5</count></coproc>", 0, "NVIDIA", 0.5},
      {"<count>1</count></coproc>", ERR_XML_PARSE, "", 1},
      {"<type>ATI</type>", ERR_XML_PARSE, "ATI", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    MemDoc d(c.doc);
    // Left uninitialised, so the empty type and the zero count expected from incomplete documents
    // depend on parse clearing both fields first.
    COPROC_REQ r;
    EXPECT_EQ(c.rc, r.parse(d.xp));
    EXPECT_STREQ(c.type, r.type);
    EXPECT_EQ(c.count, r.count);
  }
}

}  // namespace
