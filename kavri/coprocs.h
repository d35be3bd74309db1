// kavri/coprocs.h - the set of coprocessors the client found: one generic
// slot per type (slot 0 always the CPU) and one full record per GPU family.
//
// A record that applications see in the init data (within the host
// record). Its reading and writing are the runtime's own; applications
// use the members.
#pragma once

#include "kavri/coproc_vendors.h"

/// Slots of a COPROCS set, the CPU's included.
inline constexpr int MAX_RSC = 8;

struct COPROCS {
  COPROC slots[MAX_RSC];
  int n_slots;  // slots in use
  COPROC_NVIDIA nvidia;
  COPROC_ATI ati;
  COPROC_INTEL intel;

  /// The set holding only the CPU slot.
  COPROCS() noexcept { clear(); }
  /// Clears every slot and family record and adds the CPU slot (type "CPU",
  /// all else zero); n_slots is then 1.
  void clear() noexcept;
  /// Copies the generic part of 'c' into the next slot. Returns 0;
  /// KAVRI_ERR_BUFFER_OVERFLOW with 8 slots in use; KAVRI_ERR_COPROC_DUPLICATE_TYPE
  /// when a slot other than the CPU's already has c's type.
  int add(const COPROC& c) noexcept;
  /// clear(), then reads "coproc_cuda", "coproc_ati" and "coproc_intel_gpu"
  /// until "/coprocs" into the family records, each good one also into a
  /// slot. A family record that fails to parse is cleared and left out.
  /// Returns 0, or KAVRI_ERR_XML_PARSE when the input ends first.
  int parse(XML_PARSER& xp) noexcept;
  /// Writes "<coprocs>" with each family whose count is non-zero.
  void write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept;
  /// "[CUDA|...]", "[CAL|...]", "[INTEL|...]" for each family with a
  /// non-zero count, into 'buf' of 'len' bytes (cut, NUL-terminated);
  /// empty without GPUs.
  void summary_string(char* buf, int len) const noexcept;
};
