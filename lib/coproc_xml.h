// lib/coproc_xml.h - processor types and the generic coprocessor record shared
// by every GPU family: counts, scheduling figures, device numbers and PCI
// locations.
//
// The records are defined in kavri/coproc.h, where applications see them;
// this header adds the type names, the request record and what their
// functions need.
#pragma once

#include "kavri/coproc.h"
#include "kavri/kavri_errors.h"
#include "lib/miofile.h"
#include "lib/opencl_props_xml.h"
#include "lib/xml_parser.h"

/// COPROCS::add with a type already in the set (a code without a text of
/// its own).
inline constexpr int ERR_COPROC_DUPLICATE_TYPE = KAVRI_ERR_COPROC_DUPLICATE_TYPE;

/// "CPU", "NVIDIA", "ATI", "intel_gpu", else "unknown": the type as the
/// XML names it.
const char* proc_type_name_xml(int type) noexcept;
/// "CPU", "NVIDIA GPU", "AMD/ATI GPU", "Intel GPU", else "unknown".
const char* proc_type_name(int type) noexcept;

/// A request for coprocessors.
struct COPROC_REQ {
  char type[COPROC_TYPE_LEN];
  double count;

  /// Clears the record and reads "type" and "count" until "/coproc".
  /// Returns 0; ERR_XML_PARSE when the type is empty or the input ends.
  int parse(XML_PARSER& xp) noexcept;
};
