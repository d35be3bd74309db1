// kavri/coproc_vendors.h - the NVIDIA, ATI and Intel GPU descriptions: the
// generic coprocessor record plus each family's device properties.
//
// Records that applications see in the init data (within the host's
// coprocessors). Their reading, writing, estimates and descriptions are
// the runtime's own; applications use the members.
#pragma once

#include "kavri/coproc.h"

/// Size of the ATI and Intel version texts.
inline constexpr int COPROC_VERSION_LEN = 50;

/// An NVIDIA GPU family ("coproc_cuda").
struct COPROC_NVIDIA : COPROC {
  int cudaVersion;  // major * 1000 + minor
  int drvVersion;   // major << 16 | minor << 8 | patch
  char name[256];
  double totalGlobalMem;
  double sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  double memPitch;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  int clockRate;  // kHz
  double totalConstMem;
  int major;  // compute capability
  int minor;
  double textureAlignment;
  int deviceOverlap;
  int multiProcessorCount;

  COPROC_NVIDIA() noexcept { clear(); }
  /// Type "NVIDIA", every other member zero or empty, estimated_delay -1.
  void clear() noexcept;
  /// clear(), then reads the elements until "/coproc_cuda" (up to 64
  /// "pci_info" elements, further ones dropped). Fills in peak_flops and
  /// available_ram when they are 0. Returns 0; KAVRI_ERR_XML_PARSE when the input
  /// ends first; the OpenCL properties' error when they fail.
  int parse(XML_PARSER& xp) noexcept;
  /// Writes "<coproc_cuda>"; with 'scheduler_rpc' the request lines and no
  /// PCI locations, otherwise the PCI locations of the first 'count'
  /// devices (at most 64).
  void write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept;
  /// Estimates peak_flops from the clock rate and multiprocessors, else from
  /// the OpenCL units; 5e10 when neither gives a positive figure.
  void set_peak_flops() noexcept;
  /// A fabricated device set for tests: 'n' devices (device numbers 0 to
  /// n - 1, at most 64 numbered) of 'ram' bytes with 'avail_ram' free.
  void fake(int driver_version, double ram, double avail_ram, int n) noexcept;
  /// One line into 'buf' of 'len' bytes (cut, NUL-terminated).
  void description(char* buf, int len) const noexcept;
};

/// An ATI/AMD GPU family ("coproc_ati").
struct COPROC_ATI : COPROC {
  char name[256];
  char version[COPROC_VERSION_LEN];  // element "CALVersion"
  int version_num;                   // a * 10000000 + b * 10000 + c of "a.b.c"
  bool atirt_detected;
  bool amdrt_detected;
  int target;
  int localRAM;  // MB
  int uncachedRemoteRAM;
  int cachedRemoteRAM;
  int engineClock;  // MHz
  int memoryClock;
  int wavefrontSize;
  int numberOfSIMD;
  bool doublePrecision;
  int pitch_alignment;
  int surface_alignment;
  int maxResource1DWidth;
  int maxResource2DWidth;
  int maxResource2DHeight;

  COPROC_ATI() noexcept { clear(); }
  /// Type "ATI", every other member zero or empty, estimated_delay -1.
  void clear() noexcept;
  /// clear(), then reads the elements until "/coproc_ati"; derives
  /// version_num, and peak_flops and available_ram when they are 0. A
  /// negative engine clock is stored as 0. Returns as COPROC_NVIDIA::parse.
  int parse(XML_PARSER& xp) noexcept;
  /// Writes "<coproc_ati>" (request lines only with 'scheduler_rpc').
  void write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept;
  /// Estimates peak_flops from the SIMD units, else the OpenCL units; 5e10
  /// when neither gives a positive figure.
  void set_peak_flops() noexcept;
  /// A fabricated device set for tests (see COPROC_NVIDIA::fake).
  void fake(double ram, double avail_ram, int n) noexcept;
  /// One line into 'buf' of 'len' bytes (cut, NUL-terminated).
  void description(char* buf, int len) const noexcept;
};

/// An Intel GPU family ("coproc_intel_gpu").
struct COPROC_INTEL : COPROC {
  char name[256];
  char version[COPROC_VERSION_LEN];

  COPROC_INTEL() noexcept { clear(); }
  /// Type "intel_gpu", every other member zero or empty, estimated_delay -1.
  void clear() noexcept;
  /// clear(), then reads the elements until "/coproc_intel_gpu"; derives
  /// peak_flops and available_ram when they are 0. Returns as
  /// COPROC_NVIDIA::parse.
  int parse(XML_PARSER& xp) noexcept;
  /// Writes "<coproc_intel_gpu>" (request lines only with 'scheduler_rpc').
  void write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept;
  /// Estimates peak_flops from the OpenCL units; 4.5e10 without them.
  void set_peak_flops() noexcept;
  /// A fabricated device set for tests (see COPROC_NVIDIA::fake).
  void fake(double ram, double avail_ram, int n) noexcept;
};
