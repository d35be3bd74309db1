// lib/coprocs_xml_test.cpp - the set of coprocessors: slots, reading, writing
// and the summary string.
#include "lib/coprocs_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/error_numbers.h"
#include "test_support/mem_doc.h"

namespace {

using kavri_test::MemDoc;

// Consumes the first tag, since COPROCS::parse starts inside the element. Returns -1 if there is
// no tag to read, else the result of parse.
int parse_doc(const std::string& doc, COPROCS& set) {
  MemDoc d(doc);
  if (d.xp.get_tag()) return -1;
  return set.parse(d.xp);
}

// The buffer is shared by all calls, but the result is a copy, so an earlier string survives the
// next call.
std::string write(const COPROCS& set, bool scheduler_rpc) {
  static char buf[65536];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  set.write_xml(out, scheduler_rpc);
  return buf;
}

// An unused family record already has its type but a count of 0, which keeps it out of both the
// XML and the summary. The summary must also replace the old buffer text.
TEST(Coprocs, ConstructedSetHoldsTheCpu) {
  COPROCS set;
  EXPECT_EQ(1, set.n_slots);
  EXPECT_STREQ("CPU", set.slots[0].type);
  EXPECT_EQ(0, set.slots[0].count);
  EXPECT_STREQ("NVIDIA", set.nvidia.type);
  char buf[64] = "junk";
  set.summary_string(buf, sizeof buf);
  EXPECT_STREQ("", buf);
  EXPECT_EQ("    <coprocs>\n    </coprocs>\n", write(set, false));
}

TEST(Coprocs, Add) {
  COPROCS set;
  COPROC c;
  c.set_type("NVIDIA");
  EXPECT_EQ(0, set.add(c));
  EXPECT_EQ(ERR_COPROC_DUPLICATE_TYPE, set.add(c));
  // The CPU slot does not count as a duplicate.
  COPROC cpu;
  cpu.set_type("CPU");
  // The duplicate check starts at slot 1, so this record lands in slot 2; a further "CPU" would
  // match it there and be refused.
  EXPECT_EQ(0, set.add(cpu));
  for (int i = set.n_slots; i < MAX_RSC; i++) {
    COPROC t;
    t.set_type(("T" + std::to_string(i)).c_str());
    EXPECT_EQ(0, set.add(t));
  }
  COPROC extra;
  extra.set_type("extra");
  // The type is new, so the refusal can only come from the full table.
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, set.add(extra));
  EXPECT_EQ(MAX_RSC, set.n_slots);
  set.clear();
  EXPECT_EQ(1, set.n_slots);
}

TEST(Coprocs, ParseFamilies) {
  COPROCS set;
  ASSERT_EQ(0, parse_doc("<coprocs><coproc_cuda><count>2</count><name>N</name></coproc_cuda>"
                         "<other/><coproc_ati><count>1</count><name>A</name></coproc_ati>"
                         "</coprocs>",
                         set));
  // The CPU and two families; the unknown element takes no slot.
  ASSERT_EQ(3, set.n_slots);
  EXPECT_STREQ("CPU", set.slots[0].type);
  EXPECT_STREQ("NVIDIA", set.slots[1].type);
  EXPECT_EQ(2, set.slots[1].count);
  // The document gives no peak_flops, so this figure is filled in by the family's own parse before
  // the record is copied to its slot.
  EXPECT_EQ(5e10, set.slots[1].peak_flops);
  EXPECT_STREQ("ATI", set.slots[2].type);
  EXPECT_STREQ("A", set.ati.name);
  EXPECT_EQ(0, set.intel.count);

  // A family given twice keeps its later record in one slot.
  ASSERT_EQ(0, parse_doc("<coprocs><coproc_cuda><count>2</count></coproc_cuda>"
                         "<coproc_cuda><count>5</count></coproc_cuda></coprocs>",
                         set));
  // The set is reused: parse clears it first, so the ATI slot from the previous document is gone.
  ASSERT_EQ(2, set.n_slots);
  EXPECT_EQ(5, set.slots[1].count);
  EXPECT_EQ(5, set.nvidia.count);

  // A family that fails to parse is cleared and left out; the set itself
  // then ends without its end tag.
  EXPECT_EQ(ERR_XML_PARSE,
            parse_doc("<coprocs><coproc_intel_gpu><count>3</count><name>I</name>", set));
  EXPECT_EQ(1, set.n_slots);
  EXPECT_EQ(0, set.intel.count);
  EXPECT_STREQ("", set.intel.name);
  EXPECT_STREQ("intel_gpu", set.intel.type);
  // This family is complete, yet the set still fails for want of its own end tag.
  EXPECT_EQ(ERR_XML_PARSE, parse_doc("<coprocs><coproc_cuda><count>1</count></coproc_cuda>", set));
}

TEST(Coprocs, WriteAndReadBack) {
  COPROCS set;
  // Filling the family records is enough, because write_xml reads those and not the slots. The
  // version 0x60203 is 393731 in decimal, and 2147483648 bytes are 2048 MB, as the summary below
  // shows.
  set.nvidia.fake(0x60203, 2147483648.0, 1e9, 2);
  set.ati.fake(1073741824.0, 5e8, 1);
  set.intel.fake(3145728000.0, 1e9, 1);
  snprintf(set.intel.opencl_prop.opencl_device_version,
           sizeof set.intel.opencl_prop.opencl_device_version, "OpenCL 1.2");
  set.intel.opencl_prop.opencl_device_version_int = 102;
  std::string w = write(set, false);
  EXPECT_EQ(0u, w.find("    <coprocs>\n<coproc_cuda>\n"));
  EXPECT_LT(w.find("<coproc_cuda>"), w.find("<coproc_ati>"));
  EXPECT_LT(w.find("<coproc_ati>"), w.find("<coproc_intel_gpu>"));
  EXPECT_EQ(std::string::npos, w.find("<req_secs>"));
  EXPECT_NE(std::string::npos, write(set, true).find("<req_secs>"));

  COPROCS back;
  ASSERT_EQ(0, parse_doc(w, back));
  EXPECT_EQ(4, back.n_slots);
  // Writing the parsed set again must give identical text, which catches a written field that is
  // lost or altered on reading.
  EXPECT_EQ(w, write(back, false));

  char buf[256];
  back.summary_string(buf, sizeof buf);
  EXPECT_STREQ(
      "[CUDA|Fake NVIDIA GPU|2|2048MB|393731|317][CAL|foobar|1|1024MB|1.4.3|0]"
      "[INTEL|foobar|1|3000MB|1.4.3|102]",
      buf);
  // The summary is cut to the caller's buffer.
  char small[20];
  back.summary_string(small, sizeof small);
  // 20 bytes hold 19 characters and the terminator; the buffer is then full, so the later families
  // add nothing.
  EXPECT_STREQ("[CUDA|Fake NVIDIA G", small);

  // A family with count 0 is neither written nor summarised.
  back.ati.count = 0;
  // Only the family record was changed; its slot still has the old count, which the writer does
  // not consult.
  EXPECT_EQ(std::string::npos, write(back, false).find("<coproc_ati>"));
  back.summary_string(buf, sizeof buf);
  EXPECT_EQ(std::string::npos, std::string(buf).find("CAL"));
}

}  // namespace
