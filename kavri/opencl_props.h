// kavri/opencl_props.h - the OpenCL properties of one device as the client
// reports them.
//
// A record that applications see in the init data (within the host's
// coprocessors). Its reading, writing and description are the
// runtime's own; applications use the members.
#pragma once

#include <cstdint>

class MIOFILE;
class XML_PARSER;

inline constexpr int OPENCL_NAME_LEN = 256;
inline constexpr int OPENCL_EXTENSIONS_LEN = 1024;
inline constexpr int OPENCL_VERSION_LEN = 64;
inline constexpr int OPENCL_DRIVER_VERSION_LEN = 32;

/// Values of OPENCL_DEVICE_PROP::is_used.
inline constexpr int OPENCL_IGNORED_BY_CONFIG = 0;
inline constexpr int OPENCL_NOT_USED = 1;
inline constexpr int OPENCL_USED = 2;

/// OpenCL properties of one device. Element names are the member names;
/// device_id, device_num, peak_flops and opencl_available_ram are not in
/// the XML, vendor_id is written but not read.
struct OPENCL_DEVICE_PROP {
  void* device_id;  // the OpenCL device handle
  char name[OPENCL_NAME_LEN];
  char vendor[OPENCL_NAME_LEN];
  unsigned long vendor_id;
  int available;  // written as 0 or 1
  std::uint64_t half_fp_config;
  std::uint64_t single_fp_config;
  std::uint64_t double_fp_config;
  int endian_little;  // written as 0 or 1
  std::uint64_t execution_capabilities;
  char extensions[OPENCL_EXTENSIONS_LEN];
  std::uint64_t global_mem_size;  // bytes
  std::uint64_t local_mem_size;   // bytes
  int max_clock_frequency;        // MHz
  int max_compute_units;
  char opencl_platform_version[OPENCL_VERSION_LEN];
  char opencl_device_version[OPENCL_VERSION_LEN];
  int opencl_device_version_int;  // major * 100 + minor, derived
  int opencl_driver_revision;     // derived from the device version
  char opencl_driver_version[OPENCL_DRIVER_VERSION_LEN];
  int device_num;
  double peak_flops;
  int is_used;  // OPENCL_IGNORED_BY_CONFIG, OPENCL_NOT_USED or OPENCL_USED
  double opencl_available_ram;

  /// Every member zero or empty.
  void clear() noexcept;
  /// Reads the members until the end tag 'end_tag' (for example
  /// "/coproc_opencl"); other tags are ignored. Then derives
  /// opencl_device_version_int and opencl_driver_revision. Returns 0, or
  /// KAVRI_ERR_XML_PARSE when the input ends first. Texts are cut to their
  /// fields; a negative clock frequency or unit count is stored as 0.
  /// Members not named in the input keep their values.
  int parse(XML_PARSER& xp, const char* end_tag) noexcept;
  /// Writes the record as element 'element_name', indented by three blanks,
  /// texts XML-escaped.
  void write_xml(MIOFILE& out, const char* element_name) const noexcept;
  /// One line into 'buf' of 'len' bytes (cut, NUL-terminated):
  /// "OpenCL: <type_name> <device_num>[ (not used)| (ignored by config)]:
  /// <name> (driver version ..., device version ..., ...MB, ...MB
  /// available, ... GFLOPS peak)".
  void description(char* buf, int len, const char* type_name) const noexcept;
  /// Reads "OpenCL <major>.<minor>" from the device version and sets
  /// opencl_device_version_int = major * 100 + minor. Returns 0, or
  /// KAVRI_ERR_NOT_FOUND (the field unchanged) when the text does not start so or
  /// the result does not fit an int.
  int get_device_version_int() noexcept;
  /// Sets opencl_driver_revision from the number after the last "(" of the
  /// device version (rounded hundredths: "(1.2" gives 120), 0 if none.
  /// Returns 0.
  int get_opencl_driver_revision() noexcept;
};
