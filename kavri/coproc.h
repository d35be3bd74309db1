// kavri/coproc.h - processor types and the generic coprocessor record
// shared by every GPU family: counts, scheduling figures, device numbers
// and PCI locations.
//
// Records that applications see in the init data (within the host's
// coprocessors). Their reading and writing are the runtime's own;
// applications use the members.
#pragma once

#include "kavri/opencl_props.h"

/// Processor types.
inline constexpr int PROC_TYPE_CPU = 0;
inline constexpr int PROC_TYPE_NVIDIA_GPU = 1;
inline constexpr int PROC_TYPE_AMD_GPU = 2;
inline constexpr int PROC_TYPE_INTEL_GPU = 3;

/// Device numbers and PCI locations kept per record.
inline constexpr int MAX_COPROC_INSTANCES = 64;
/// Size of the type text.
inline constexpr int COPROC_TYPE_LEN = 256;

/// PCI location of one device.
struct PCI_INFO {
  bool present;
  int bus_id;
  int device_id;
  int domain_id;

  /// Zeroes the record and reads "bus_id", "device_id", "domain_id" until
  /// "/pci_info"; sets 'present' there. Returns 0, or KAVRI_ERR_XML_PARSE when the
  /// input ends first.
  int parse(XML_PARSER& xp) noexcept;
  /// Writes the "<pci_info>" element.
  void write(MIOFILE& out) const noexcept;
};

/// The part of a coprocessor description common to every family.
struct COPROC {
  char type[COPROC_TYPE_LEN];  // "CPU", "NVIDIA", "ATI" or "intel_gpu"
  int count;                   // number of instances
  double peak_flops;
  bool have_cuda;
  bool have_cal;
  bool have_opencl;
  double available_ram;  // bytes
  double req_secs;
  double req_instances;
  double estimated_delay;
  int device_nums[MAX_COPROC_INSTANCES];
  PCI_INFO pci_infos[MAX_COPROC_INSTANCES];
  OPENCL_DEVICE_PROP opencl_prop;

  /// Every member zero or empty.
  COPROC() noexcept;
  /// Every member zero or empty (device numbers too).
  void clear_generic() noexcept;
  /// Resets the record (device numbers 0 to 63), then reads "type",
  /// "count", "peak_flops" and "device_nums" (up to 64 blank-separated
  /// integers from the first slot on) until "/coproc". Returns 0;
  /// KAVRI_ERR_XML_PARSE when the type is empty or the input ends first.
  int parse(XML_PARSER& xp) noexcept;
  /// Writes "<coproc>" with the type and count.
  void write_xml(MIOFILE& out) const noexcept;
  /// Writes the scheduler request lines (req_secs, req_instances,
  /// estimated_delay).
  void write_request(MIOFILE& out) const noexcept;
  /// Sets 'type' (cut to its field).
  void set_type(const char* text) noexcept;
};
