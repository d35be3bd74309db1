// fuzz/coproc_fuzz.cpp - the coprocessor readers on arbitrary XML.
//
// The input is read as a "coprocs" element and, from the start again, as
// each single record. The set read is written, read back and written again
// twice: the second and third texts must be equal (the first read may still
// carry a text cut to its field with a blank at the cut, which the next read
// strips). Descriptions and the summary go into small buffers to catch
// writes past them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/coprocs_xml.h"

namespace {

std::vector<char> written_text(1 << 20);

std::string write_set(const COPROCS& set) {
  MIOFILE out;
  out.init_buf_write(written_text.data(), static_cast<int>(written_text.size()));
  set.write_xml(out, false);
  std::string text = written_text.data();
  if (text.size() + 1 >= written_text.size()) abort();  // the check needs the whole text
  return text;
}

void read_set(const std::string& text, COPROCS& set) {
  MIOFILE in;
  in.init_buf_read(text.c_str());
  XML_PARSER xp(&in);
  if (xp.get_tag() || !xp.match_tag("coprocs")) abort();
  if (set.parse(xp) != 0) abort();
}

void describe(const COPROCS& set) {
  char small[40];
  set.summary_string(small, sizeof small);
  if (strlen(small) >= sizeof small) abort();
  set.nvidia.description(small, sizeof small);
  set.ati.description(small, sizeof small);
  set.nvidia.opencl_prop.description(small, sizeof small, "NVIDIA");
  char big[4096];
  set.summary_string(big, sizeof big);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  doc = doc.c_str();  // memory input ends at the first NUL

  auto* set = new COPROCS;
  {
    MIOFILE in;
    in.init_buf_read(doc.c_str());
    XML_PARSER xp(&in);
    set->parse(xp);
  }
  describe(*set);

  {
    MIOFILE in;
    in.init_buf_read(doc.c_str());
    XML_PARSER xp(&in);
    OPENCL_DEVICE_PROP prop;
    prop.clear();
    prop.parse(xp, "/coproc_opencl");
    char line[64];
    prop.description(line, sizeof line, "ATI");
  }
  {
    MIOFILE in;
    in.init_buf_read(doc.c_str());
    XML_PARSER xp(&in);
    COPROC c;
    c.parse(xp);
    COPROC_REQ req;
    req.parse(xp);
    PCI_INFO pci;
    pci.parse(xp);
  }

  std::string w1 = write_set(*set);
  auto* back = new COPROCS;
  read_set(w1, *back);
  std::string w2 = write_set(*back);
  read_set(w2, *back);
  std::string w3 = write_set(*back);
  if (w2 != w3) abort();
  describe(*back);
  delete back;
  delete set;
  return 0;
}
