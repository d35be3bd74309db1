// fuzz/host_info_fuzz.cpp - the host record's readers on arbitrary input.
//
// The input is read as a "host_info" element in both modes, and as a
// benchmark file; the record read is written and read back until its text
// settles (record_fuzz_util.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/record_fuzz_util.h"
#include "lib/host_info_xml.h"

namespace {

int read_host(HOST_INFO& h, XML_PARSER& xp) {
  if (xp.get_tag() || !xp.match_tag("host_info")) return -1;
  return h.parse(xp, false);
}

void write_host(const HOST_INFO& h, MIOFILE& out) { h.write(out, true, true); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  doc = doc.c_str();  // memory input ends at the first NUL

  auto* host = new HOST_INFO;
  kavri_fuzz::read_text(doc, [&](XML_PARSER& xp) { return host->parse(xp, false); });
  kavri_fuzz::expect_stable(*host, read_host, write_host);

  auto* bench = new HOST_INFO;
  kavri_fuzz::read_text(doc, [&](XML_PARSER& xp) { return bench->parse(xp, true); });
  if (bench->p_fpops < 0 || bench->p_iops < 0 || bench->p_membw < 0) abort();
  if (bench->os_name[0] || bench->p_ncpus || bench->coprocs.n_slots != 1) abort();

  // The same bytes as a benchmark file.
  FILE* f = fmemopen(const_cast<char*>(doc.data()), doc.size() ? doc.size() : 1, "r");
  if (f != nullptr) {
    bench->parse_cpu_benchmarks(f);
    std::fclose(f);
  }
  char* out = nullptr;
  size_t out_len = 0;
  FILE* mem = open_memstream(&out, &out_len);
  if (mem != nullptr) {
    bench->write_cpu_benchmarks(mem);
    std::fclose(mem);
  }
  std::free(out);
  delete bench;
  delete host;
  return 0;
}
