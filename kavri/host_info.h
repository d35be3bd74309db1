// kavri/host_info.h - the description of the host that the client gives an
// application: processors and their benchmark figures, memory, disk, the
// operating system and the coprocessors found.
//
// A record that applications see in the init data. Its reading and
// writing, in the "host_info" element and the small benchmark file, are
// the runtime's own, as is filling it from the running machine;
// applications use the members.
#pragma once

#include <cstdio>
#include <type_traits>

#include "kavri/coprocs.h"
#include "kavri/opencl_props.h"

/// Size of the ordinary text members.
inline constexpr int HOST_TEXT_LEN = 256;
/// Size of host_cpid.
inline constexpr int HOST_CPID_LEN = 64;
/// Size of p_features.
inline constexpr int HOST_FEATURES_LEN = 1024;
/// Lines of the benchmark file are read in pieces of this many bytes.
inline constexpr int HOST_BENCHMARK_LINE_LEN = 256;

struct HOST_INFO {
  int timezone;  // offset from UTC in seconds, east positive
  char domain_name[HOST_TEXT_LEN];
  char ip_addr[HOST_TEXT_LEN];
  char host_cpid[HOST_CPID_LEN];
  int p_ncpus;
  char p_vendor[HOST_TEXT_LEN];
  char p_model[HOST_TEXT_LEN];
  char p_features[HOST_FEATURES_LEN];  // blank-separated, lower case
  double p_fpops;                      // floating-point operations per second
  double p_iops;                       // integer operations per second
  double p_membw;                      // memory bandwidth, bytes per second
  double p_calculated;                 // when the benchmarks ran (epoch seconds)
  bool p_vm_extensions_disabled;
  double m_nbytes;  // memory, bytes
  double m_cache;   // processor cache, bytes
  double m_swap;    // swap space, bytes
  double d_total;   // disk, bytes
  double d_free;
  char os_name[HOST_TEXT_LEN];
  char os_version[HOST_TEXT_LEN];
  char product_name[HOST_TEXT_LEN];
  char virtualbox_version[HOST_TEXT_LEN];
  COPROCS coprocs;
  bool have_cpu_opencl_prop;
  OPENCL_DEVICE_PROP cpu_opencl_prop;  // valid when have_cpu_opencl_prop

  /// The set holding only the CPU, everything else cleared.
  HOST_INFO() noexcept { clear_host_info(); }
  /// Every member zero or empty; the coprocessor set back to the CPU alone.
  void clear_host_info() noexcept;
  /// Reads the elements until "/host_info" into the record (members not in
  /// the input keep their values). Negative benchmark figures are stored as
  /// their absolute values; p_features is stored in lower case; texts are
  /// cut to their fields. With 'benchmarks_only' only p_fpops, p_iops,
  /// p_membw, p_calculated and p_vm_extensions_disabled are read. Unknown
  /// tags are passed over one at a time, so a known element inside an
  /// unknown one is still read; product_name is never read. Returns 0, or
  /// KAVRI_ERR_XML_PARSE when the input ends first (also inside "coprocs" or
  /// "cpu_opencl_prop").
  int parse(XML_PARSER& xp, bool benchmarks_only) noexcept;
  /// Writes the "host_info" element, texts XML-escaped: the network names
  /// only with 'include_net_info', the coprocessors only with
  /// 'include_coprocs'. Returns 0.
  int write(MIOFILE& out, bool include_net_info, bool include_coprocs) const noexcept;
  /// Reads the benchmark file written by write_cpu_benchmarks: line by
  /// line, the first line passed over, up to "</cpu_benchmarks>"; each
  /// figure that converts to a finite number is stored. Returns 0, also for
  /// an empty or unreadable file.
  int parse_cpu_benchmarks(FILE* in) noexcept;
  /// Writes the "cpu_benchmarks" element (the four benchmark figures and
  /// the cache size). Returns 0.
  int write_cpu_benchmarks(FILE* out) const noexcept;
};

static_assert(std::is_trivially_copyable_v<HOST_INFO>);
