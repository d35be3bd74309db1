// lib/coproc_xml.cpp - processor type names and the generic coprocessor record.
#include "lib/coproc_xml.h"

#include <cstring>

#include "lib/coproc_text.h"
#include "lib/error_numbers.h"
#include "lib/str_util.h"

// Maps processor type codes to names and reads or writes three small XML records: PCI_INFO, COPROC
// and COPROC_REQ. The XML names and the display names differ, so the two lookups are not
// interchangeable. Each parse starts after the record's start tag, resets the fields it reads and
// runs to the end tag; input that ends sooner gives ERR_XML_PARSE. The element writers print the
// start tag too, so a caller must consume it before parsing their output.
const char* proc_type_name_xml(int type) noexcept {
  switch (type) {
    case PROC_TYPE_CPU:
      return "CPU";
    case PROC_TYPE_NVIDIA_GPU:
      return "NVIDIA";
    case PROC_TYPE_AMD_GPU:
      return "ATI";
    case PROC_TYPE_INTEL_GPU:
      return "intel_gpu";
  }
  return "unknown";
}

const char* proc_type_name(int type) noexcept {
  switch (type) {
    case PROC_TYPE_CPU:
      return "CPU";
    case PROC_TYPE_NVIDIA_GPU:
      return "NVIDIA GPU";
    case PROC_TYPE_AMD_GPU:
      return "AMD/ATI GPU";
    case PROC_TYPE_INTEL_GPU:
      return "Intel GPU";
  }
  return "unknown";
}

// The flag is set at the end tag: a location read from the input is one
// the client found.
int PCI_INFO::parse(XML_PARSER& xp) noexcept {
  present = false;
  bus_id = device_id = domain_id = 0;
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/pci_info")) {
      present = true;
      return 0;
    }
    if (xp.parse_int("bus_id", bus_id)) continue;
    if (xp.parse_int("device_id", device_id)) continue;
    if (xp.parse_int("domain_id", domain_id)) continue;
  }
  return ERR_XML_PARSE;
}

void PCI_INFO::write(MIOFILE& out) const noexcept {
  out.printf(
      "<pci_info>\n   <bus_id>%d</bus_id>\n   <device_id>%d</device_id>\n"
      "   <domain_id>%d</domain_id>\n</pci_info>\n",
      bus_id, device_id, domain_id);
}

COPROC::COPROC() noexcept { clear_generic(); }

// Clears sizeof(COPROC) bytes, so fields added by a derived record stay as they were.
void COPROC::clear_generic() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(COPROC)); }

void COPROC::set_type(const char* text) noexcept { bounded_copy(type, sizeof type, text); }

int COPROC::parse(XML_PARSER& xp) noexcept {
  clear_generic();
  // Each entry starts as its own index, so a short list fills only the front: "5 7" gives 5, 7, 2,
  // 3.
  for (int i = 0; i < MAX_COPROC_INSTANCES; i++) device_nums[i] = i;
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/coproc")) return type[0] ? 0 : ERR_XML_PARSE;
    if (coproc_parse_text(xp, "type", type, sizeof type)) continue;
    if (xp.parse_int("count", count)) continue;
    if (xp.parse_double("peak_flops", peak_flops)) continue;
    char list[1024];
    if (coproc_parse_text(xp, "device_nums", list, sizeof list)) {
      // Numbers are taken up to the first item that is not one.
      const char* p = list;
      for (int i = 0; i < MAX_COPROC_INSTANCES; i++) {
        int v;
        if (!coproc_scan_int(p, v)) break;
        device_nums[i] = v;
      }
      continue;
    }
  }
  return ERR_XML_PARSE;
}

// Leaves out peak_flops and device_nums, which parse can read; after a round trip they are 0 and
// the plain indexes.
void COPROC::write_xml(MIOFILE& out) const noexcept {
  out.printf("<coproc>\n");
  coproc_write_text(out, 3, "type", type);
  out.printf("   <count>%d</count>\n</coproc>\n", count);
}

// Prints bare lines without an enclosing element, for the caller to place inside its own.
void COPROC::write_request(MIOFILE& out) const noexcept {
  out.printf(
      "   <req_secs>%f</req_secs>\n   <req_instances>%f</req_instances>\n"
      "   <estimated_delay>%f</estimated_delay>\n",
      req_secs, req_instances, estimated_delay);
}

// The count is a double here, so a request for 0.5 keeps its fraction.
int COPROC_REQ::parse(XML_PARSER& xp) noexcept {
  std::memset(type, 0, sizeof type);
  count = 0;
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/coproc")) return type[0] ? 0 : ERR_XML_PARSE;
    if (coproc_parse_text(xp, "type", type, sizeof type)) continue;
    if (xp.parse_double("count", count)) continue;
  }
  return ERR_XML_PARSE;
}
