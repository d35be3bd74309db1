// lib/coprocs_xml.cpp - the set of coprocessors: slots, reading, writing and
// the summary string.
#include "lib/coprocs_xml.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "lib/coproc_text.h"
#include "lib/error_numbers.h"
#include "lib/str_util.h"

// The records are copied whole (slots, the host record that embeds the set).
static_assert(std::is_trivially_copyable_v<OPENCL_DEVICE_PROP>);
static_assert(std::is_trivially_copyable_v<COPROC>);
static_assert(std::is_trivially_copyable_v<COPROC_NVIDIA>);
static_assert(std::is_trivially_copyable_v<COPROC_ATI>);
static_assert(std::is_trivially_copyable_v<COPROC_INTEL>);
static_assert(std::is_trivially_copyable_v<COPROCS>);

void COPROCS::clear() noexcept {
  for (COPROC& s : slots) s.clear_generic();
  n_slots = 0;
  nvidia.clear();
  ati.clear();
  intel.clear();
  COPROC cpu;
  cpu.set_type("CPU");
  add(cpu);
}

int COPROCS::add(const COPROC& c) noexcept {
  if (n_slots >= MAX_RSC) return ERR_BUFFER_OVERFLOW;
  for (int i = 1; i < n_slots; i++) {
    if (std::strcmp(slots[i].type, c.type) == 0) return ERR_COPROC_DUPLICATE_TYPE;
  }
  slots[n_slots++] = c;
  return 0;
}

namespace {

// Copies a family's generic part into the set. A family given twice keeps
// the later record in both the family record and its slot, so the two never
// disagree and no type takes two slots.
void store_slot(COPROCS& set, const COPROC& c) noexcept {
  for (int i = 1; i < set.n_slots; i++) {
    if (std::strcmp(set.slots[i].type, c.type) == 0) {
      set.slots[i] = c;
      return;
    }
  }
  if (set.n_slots < MAX_RSC) set.slots[set.n_slots++] = c;
}

// Appends the formatted text to 'buf' (capacity 'len'), cut to fit.
void append(char* buf, int len, const char* text) noexcept {
  std::size_t used = std::strlen(buf);
  if (used + 1 >= static_cast<std::size_t>(len)) return;
  bounded_copy(buf + used, static_cast<std::size_t>(len) - used, text);
}

}  // namespace

int COPROCS::parse(XML_PARSER& xp) noexcept {
  clear();
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/coprocs")) return 0;
    if (xp.match_tag("coproc_cuda")) {
      if (nvidia.parse(xp)) {
        nvidia.clear();
      } else {
        store_slot(*this, nvidia);
      }
    } else if (xp.match_tag("coproc_ati")) {
      if (ati.parse(xp)) {
        ati.clear();
      } else {
        store_slot(*this, ati);
      }
    } else if (xp.match_tag("coproc_intel_gpu")) {
      if (intel.parse(xp)) {
        intel.clear();
      } else {
        store_slot(*this, intel);
      }
    }
  }
  return ERR_XML_PARSE;
}

void COPROCS::write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept {
  out.printf("    <coprocs>\n");
  if (nvidia.count) nvidia.write_xml(out, scheduler_rpc);
  if (ati.count) ati.write_xml(out, scheduler_rpc);
  if (intel.count) intel.write_xml(out, scheduler_rpc);
  out.printf("    </coprocs>\n");
}

void COPROCS::summary_string(char* buf, int len) const noexcept {
  if (len <= 0) return;
  buf[0] = '\0';
  char item[1024];
  if (nvidia.count) {
    std::snprintf(item, sizeof item, "[CUDA|%s|%d|%dMB|%d|%d]", nvidia.name, nvidia.count,
                  coproc_mib(nvidia.totalGlobalMem), nvidia.drvVersion,
                  nvidia.opencl_prop.opencl_device_version_int);
    append(buf, len, item);
  }
  if (ati.count) {
    std::snprintf(item, sizeof item, "[CAL|%s|%d|%dMB|%s|%d]", ati.name, ati.count, ati.localRAM,
                  ati.version, ati.opencl_prop.opencl_device_version_int);
    append(buf, len, item);
  }
  if (intel.count) {
    std::snprintf(item, sizeof item, "[INTEL|%s|%d|%dMB|%s|%d]", intel.name, intel.count,
                  coproc_mib(static_cast<double>(intel.opencl_prop.global_mem_size)), intel.version,
                  intel.opencl_prop.opencl_device_version_int);
    append(buf, len, item);
  }
}
