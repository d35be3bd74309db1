// lib/coproc_vendors_xml.cpp - the NVIDIA, ATI and Intel GPU descriptions.
//
// Each parser starts from a cleared record and reads until its end tag;
// tags it does not know are passed over one by one (their content is not
// skipped). After the end tag the figures the client left at 0 are derived:
// the peak speed from the device properties and the available memory from
// the device's memory size.
#include "lib/coproc_vendors_xml.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lib/coproc_text.h"
#include "lib/error_numbers.h"
#include "lib/str_util.h"

namespace {

// Result of the elements every family shares.
constexpr int COMMON_NONE = 1;  // not one of them
// Zero, so that the result of opencl_prop.parse() can be handed on unchanged: callers take a
// negative value as an error and 0 as an element consumed.
constexpr int COMMON_READ = 0;  // read

// Reads one of the shared elements at the current tag. COMMON_READ,
// COMMON_NONE, or the OpenCL properties' error.
int parse_common(COPROC& c, XML_PARSER& xp) noexcept {
  if (xp.parse_int("count", c.count)) return COMMON_READ;
  if (xp.parse_double("peak_flops", c.peak_flops)) return COMMON_READ;
  if (xp.parse_bool("have_opencl", c.have_opencl)) return COMMON_READ;
  if (xp.parse_double("available_ram", c.available_ram)) return COMMON_READ;
  if (xp.parse_double("req_secs", c.req_secs)) return COMMON_READ;
  if (xp.parse_double("req_instances", c.req_instances)) return COMMON_READ;
  if (xp.parse_double("estimated_delay", c.estimated_delay)) return COMMON_READ;
  // The nested block is read here up to its own end tag, so its elements do not reach the caller's
  // loop.
  if (xp.match_tag("coproc_opencl")) return c.opencl_prop.parse(xp, "/coproc_opencl");
  return COMMON_NONE;
}

// Up to three blank-separated integers; as many as are present are taken.
void scan_three(const char* text, int* v) noexcept {
  // Each successful scan advances 'text' past its number; the first failure ends the loop and
  // leaves the remaining values as they were, which is 0 after clear(). "7 8 9 10 11" gives 7, 8,
  // 9 and "4" gives 4, 0, 0.
  for (int i = 0; i < 3; i++) {
    if (!coproc_scan_int(text, v[i])) break;
  }
}

double opencl_units_flops(const OPENCL_DEVICE_PROP& p, double per_unit_clock) noexcept {
  // The factor 1e6 takes the clock as MHz. The cast on the first operand keeps the whole product
  // in floating point, where an int product could overflow. 4 units at 1000 with 16 per clock give
  // 6.4e10.
  return static_cast<double>(p.max_compute_units) * p.max_clock_frequency * per_unit_clock * 1e6;
}

// Numbers devices 0, 1, 2 and so on, stopping at the array's end. A larger 'n' is legal: 70
// devices fill the 64 entries, and the caller's count stays 70. Zero or a negative 'n' numbers
// nothing.
void number_devices(COPROC& c, int n) noexcept {
  for (int i = 0; i < n && i < MAX_COPROC_INSTANCES; i++) c.device_nums[i] = i;
}

}  // namespace

// ---------------------------------------------------------------- NVIDIA

void COPROC_NVIDIA::clear() noexcept {
  // The zeros matter to parse(), which takes a peak speed or available memory of 0 as not given.
  // Wiping the bytes works only while the record has no virtual functions and no members that own
  // memory. The type name must be set afterwards or it would be wiped too.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  set_type("NVIDIA");
  // The cleared value is -1, not 0, and the request lines carry it as -1.000000 until it is set.
  estimated_delay = -1;
}

// The caller has already read the start tag. Elements may come in any order, and a repeated one
// replaces the earlier value, except that each PCI location takes the next free entry. After an
// error the record holds whatever was read up to that point.
int COPROC_NVIDIA::parse(XML_PARSER& xp) noexcept {
  clear();
  int n_pci = 0;
  char text[256];
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/coproc_cuda")) {
      // Done only at the end tag, because the estimate needs the clock, the version and the OpenCL
      // block, which may follow one another in any order. A peak speed given in the file is kept.
      if (peak_flops == 0) set_peak_flops();
      // totalGlobalMem is already in bytes and needs no conversion, unlike the ATI record's
      // localRAM.
      if (available_ram == 0) available_ram = totalGlobalMem;
      return 0;
    }
    int rc = parse_common(*this, xp);
    // Only a failed OpenCL block gives a negative result; COMMON_NONE is positive and goes on to
    // the family's own elements.
    if (rc < 0) return rc;
    if (rc == COMMON_READ) continue;
    if (xp.parse_bool("have_cuda", have_cuda)) continue;
    if (xp.parse_int("cudaVersion", cudaVersion)) continue;
    if (xp.parse_int("drvVersion", drvVersion)) continue;
    if (coproc_parse_text(xp, "name", name, sizeof name)) continue;
    if (xp.parse_double("totalGlobalMem", totalGlobalMem)) continue;
    if (xp.parse_double("sharedMemPerBlock", sharedMemPerBlock)) continue;
    if (xp.parse_int("regsPerBlock", regsPerBlock)) continue;
    if (xp.parse_int("warpSize", warpSize)) continue;
    if (xp.parse_double("memPitch", memPitch)) continue;
    if (xp.parse_int("maxThreadsPerBlock", maxThreadsPerBlock)) continue;
    // The three numbers are taken as one text and then scanned, so a short or overlong list still
    // counts as read.
    if (coproc_parse_text(xp, "maxThreadsDim", text, sizeof text)) {
      scan_three(text, maxThreadsDim);
      continue;
    }
    if (coproc_parse_text(xp, "maxGridSize", text, sizeof text)) {
      scan_three(text, maxGridSize);
      continue;
    }
    if (xp.parse_int("clockRate", clockRate)) continue;
    if (xp.parse_double("totalConstMem", totalConstMem)) continue;
    if (xp.parse_int("major", major)) continue;
    if (xp.parse_int("minor", minor)) continue;
    if (xp.parse_double("textureAlignment", textureAlignment)) continue;
    if (xp.parse_int("deviceOverlap", deviceOverlap)) continue;
    if (xp.parse_int("multiProcessorCount", multiProcessorCount)) continue;
    // Every location is parsed, even when the array is full, so that the reader moves past its
    // content; those beyond the limit are then dropped. Entries are filled in the order of the
    // elements, starting at 0.
    if (xp.match_tag("pci_info")) {
      PCI_INFO pci;
      rc = pci.parse(xp);
      if (rc) return rc;
      if (n_pci < MAX_COPROC_INSTANCES) pci_infos[n_pci++] = pci;
      continue;
    }
  }
  // The input ended before the end tag, so no figures have been derived.
  return ERR_XML_PARSE;
}

// Writes one of two forms: with 'scheduler_rpc' the request lines are included and the PCI
// locations left out, without it the reverse. parse() accepts both.
void COPROC_NVIDIA::write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept {
  out.printf("<coproc_cuda>\n   <count>%d</count>\n", count);
  coproc_write_text(out, 3, "name", name);
  out.printf(
      "   <available_ram>%f</available_ram>\n   <have_cuda>%d</have_cuda>\n"
      "   <have_opencl>%d</have_opencl>\n",
      available_ram, have_cuda ? 1 : 0, have_opencl ? 1 : 0);
  // These are req_secs, req_instances and estimated_delay, which parse_common() reads back.
  if (scheduler_rpc) write_request(out);
  out.printf(
      "   <peak_flops>%f</peak_flops>\n"
      "   <cudaVersion>%d</cudaVersion>\n"
      "   <drvVersion>%d</drvVersion>\n"
      "   <totalGlobalMem>%f</totalGlobalMem>\n"
      "   <sharedMemPerBlock>%f</sharedMemPerBlock>\n"
      "   <regsPerBlock>%d</regsPerBlock>\n"
      "   <warpSize>%d</warpSize>\n"
      "   <memPitch>%f</memPitch>\n"
      "   <maxThreadsPerBlock>%d</maxThreadsPerBlock>\n"
      "   <maxThreadsDim>%d %d %d</maxThreadsDim>\n"
      "   <maxGridSize>%d %d %d</maxGridSize>\n"
      "   <clockRate>%d</clockRate>\n"
      "   <totalConstMem>%f</totalConstMem>\n"
      "   <major>%d</major>\n"
      "   <minor>%d</minor>\n"
      "   <textureAlignment>%f</textureAlignment>\n"
      "   <deviceOverlap>%d</deviceOverlap>\n"
      "   <multiProcessorCount>%d</multiProcessorCount>\n",
      peak_flops, cudaVersion, drvVersion, totalGlobalMem, sharedMemPerBlock, regsPerBlock,
      warpSize, memPitch, maxThreadsPerBlock, maxThreadsDim[0], maxThreadsDim[1], maxThreadsDim[2],
      maxGridSize[0], maxGridSize[1], maxGridSize[2], clockRate, totalConstMem, major, minor,
      textureAlignment, deviceOverlap, multiProcessorCount);
  // Without the flag the OpenCL properties are not written and read back as zero; the peak speed
  // survives because it has its own element.
  if (have_opencl) opencl_prop.write_xml(out, "coproc_opencl");
  if (!scheduler_rpc) {
    // Only 64 locations are kept, whatever the count says.
    for (int i = 0; i < count && i < MAX_COPROC_INSTANCES; i++) pci_infos[i].write(out);
  }
  out.printf("</coproc_cuda>\n");
}

// Multiplies clock, processors, cores per processor and operations per clock, the last two chosen
// by compute capability. A clock of 1000000 kHz, 10 processors and capability 2.1 give 1e9 * 10 *
// 48 * 2 = 9.6e11.
void COPROC_NVIDIA::set_peak_flops() noexcept {
  double x = 0;
  if (clockRate) {
    int cores_per_proc, flops_per_clock;
    switch (major) {
      case 1:
        cores_per_proc = 8;
        flops_per_clock = 3;
        break;
      case 2:
        // Capability 2.0 counts 32 cores; any other 2.x counts 48.
        cores_per_proc = minor ? 48 : 32;
        flops_per_clock = 2;
        break;
      // Takes in every later capability and also 0, the value left when the input names none.
      default:
        cores_per_proc = 192;
        flops_per_clock = 2;
        break;
    }
    // The cast comes first because the clock in Hz times the processor count would soon exceed an
    // int.
    x = static_cast<double>(clockRate) * 1000 * multiProcessorCount * cores_per_proc *
        flops_per_clock;
  } else if (opencl_prop.max_compute_units) {
    // Reached only when the clock rate is 0. A clock without processors gives 0 above and does not
    // fall back to this estimate.
    x = opencl_units_flops(opencl_prop, 16);
  }
  // Zero and negative estimates both give the default, so a clock of -5 yields 5e10.
  peak_flops = x > 0 ? x : NVIDIA_DEFAULT_PEAK_FLOPS;
}

// Fills in a made-up device from the given driver, memory sizes and count; both sizes are in
// bytes. clear() must come first, as it would wipe anything set before it.
void COPROC_NVIDIA::fake(int driver_version, double ram, double avail_ram, int n) noexcept {
  clear();
  count = n;
  number_devices(*this, n);
  available_ram = avail_ram;
  drvVersion = driver_version;
  cudaVersion = 2020;
  have_cuda = true;
  have_opencl = true;
  bounded_copy(name, sizeof name, "Fake NVIDIA GPU");
  totalGlobalMem = ram;
  sharedMemPerBlock = 100;
  regsPerBlock = 8;
  warpSize = 10;
  memPitch = 10;
  maxThreadsPerBlock = 20;
  for (int& v : maxThreadsDim) v = 2;
  for (int& v : maxGridSize) v = 10;
  clockRate = 1250000;
  totalConstMem = 10;
  // Capability 1.x selects 8 cores and 3 operations per clock, so the peak becomes 1.25e9 * 14 * 8
  // * 3 = 4.2e11.
  major = 1;
  minor = 2;
  textureAlignment = 1000;
  multiProcessorCount = 14;
  bounded_copy(opencl_prop.opencl_device_version, sizeof opencl_prop.opencl_device_version,
               "OpenCL 3.17");
  opencl_prop.opencl_device_version_int = 317;
  // Must follow the clock, capability and processor count it reads.
  set_peak_flops();
}

void COPROC_NVIDIA::description(char* buf, int len) const noexcept {
  // A negative length would turn into a huge size in the cast below.
  if (len <= 0) return;
  char drv[64], cuda[64];
  if (drvVersion) {
    // The driver number packs its parts as major << 16, minor << 8 and patch: 0x1d0105 prints as
    // 29.1.5.
    std::snprintf(drv, sizeof drv, "%d.%d.%d", drvVersion >> 16, (drvVersion >> 8) & 255,
                  drvVersion & 255);
  } else {
    bounded_copy(drv, sizeof drv, "unknown");
  }
  if (cudaVersion) {
    // Thousands are the major part and the remainder the minor, printed without padding: 2020
    // gives 2.20.
    std::snprintf(cuda, sizeof cuda, "%d.%d", cudaVersion / 1000, cudaVersion % 1000);
  } else {
    bounded_copy(cuda, sizeof cuda, "unknown");
  }
  // A text longer than the buffer is cut and still terminated. Memory is shown in units of 1048576
  // bytes, speed in units of 1e9.
  std::snprintf(buf, static_cast<std::size_t>(len),
                "%s (driver version %s, CUDA version %s, compute capability %d.%d, %.0fMB, "
                "%.0fMB available, %.0f GFLOPS peak)",
                name, drv, cuda, major, minor, totalGlobalMem / 1048576.0,
                available_ram / 1048576.0, peak_flops / 1e9);
}

// ---------------------------------------------------------------- ATI

void COPROC_ATI::clear() noexcept {
  // As for NVIDIA, wiping comes before the type name. It also leaves version_num at 0, the value
  // that stands for a version parse() cannot convert.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  set_type("ATI");
  estimated_delay = -1;
}

// Works as the NVIDIA parser does, and additionally turns the version text into a number at the
// end tag.
int COPROC_ATI::parse(XML_PARSER& xp) noexcept {
  clear();
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/coproc_ati")) {
      const char* p = version;
      int a, b, c;
      // The chain stops at the first part that does not fit, so a, b and c are used only when all
      // three were scanned. For "1.4" the second dot test meets the terminator and fails. Text
      // after the third number is ignored.
      if (coproc_scan_int(p, a) && *p++ == '.' && coproc_scan_int(p, b) && *p++ == '.' &&
          coproc_scan_int(p, c)) {
        // A version too large for the number leaves it 0 rather than wrap.
        long long v = static_cast<long long>(a) * 10000000 + static_cast<long long>(b) * 10000 + c;
        // 1.4.1016 gives 10000000 + 40000 + 1016 = 10041016, while 300.1.1 would give 3000010001
        // and is left out.
        if (v >= -2147483647LL - 1 && v <= 2147483647LL) version_num = static_cast<int>(v);
      }
      if (peak_flops == 0) set_peak_flops();
      // localRAM counts MiB; the cast avoids an int overflow, which 2048 * 1048576 would already
      // cause.
      if (available_ram == 0) available_ram = static_cast<double>(localRAM) * 1048576;
      return 0;
    }
    int rc = parse_common(*this, xp);
    if (rc < 0) return rc;
    if (rc == COMMON_READ) continue;
    if (xp.parse_bool("have_cal", have_cal)) continue;
    if (coproc_parse_text(xp, "name", name, sizeof name)) continue;
    if (coproc_parse_text(xp, "CALVersion", version, sizeof version)) continue;
    if (xp.parse_bool("amdrt_detected", amdrt_detected)) continue;
    if (xp.parse_bool("atirt_detected", atirt_detected)) continue;
    if (xp.parse_int("target", target)) continue;
    if (xp.parse_int("localRAM", localRAM)) continue;
    if (xp.parse_int("uncachedRemoteRAM", uncachedRemoteRAM)) continue;
    if (xp.parse_int("cachedRemoteRAM", cachedRemoteRAM)) continue;
    // The clock is written unsigned; a negative one would not read back.
    int v;
    if (xp.parse_int("engineClock", v)) {
      engineClock = v < 0 ? 0 : v;
      continue;
    }
    if (xp.parse_int("memoryClock", memoryClock)) continue;
    if (xp.parse_int("wavefrontSize", wavefrontSize)) continue;
    if (xp.parse_int("numberOfSIMD", numberOfSIMD)) continue;
    // Read as an integer so that any nonzero value, such as 7, counts as true.
    if (xp.parse_int("doublePrecision", v)) {
      doublePrecision = v != 0;
      continue;
    }
    if (xp.parse_int("pitch_alignment", pitch_alignment)) continue;
    if (xp.parse_int("surface_alignment", surface_alignment)) continue;
    if (xp.parse_int("maxResource1DWidth", maxResource1DWidth)) continue;
    if (xp.parse_int("maxResource2DWidth", maxResource2DWidth)) continue;
    if (xp.parse_int("maxResource2DHeight", maxResource2DHeight)) continue;
  }
  return ERR_XML_PARSE;
}

// This family has no PCI locations, so 'scheduler_rpc' only adds the request lines.
void COPROC_ATI::write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept {
  out.printf("<coproc_ati>\n   <count>%d</count>\n", count);
  coproc_write_text(out, 3, "name", name);
  out.printf(
      "   <available_ram>%f</available_ram>\n   <have_cal>%d</have_cal>\n"
      "   <have_opencl>%d</have_opencl>\n",
      available_ram, have_cal ? 1 : 0, have_opencl ? 1 : 0);
  if (scheduler_rpc) write_request(out);
  out.printf("   <peak_flops>%f</peak_flops>\n", peak_flops);
  // Only the text form is written; parse() derives version_num from it again.
  coproc_write_text(out, 3, "CALVersion", version);
  out.printf(
      "   <target>%d</target>\n"
      "   <localRAM>%d</localRAM>\n"
      "   <uncachedRemoteRAM>%d</uncachedRemoteRAM>\n"
      "   <cachedRemoteRAM>%d</cachedRemoteRAM>\n"
      "   <engineClock>%u</engineClock>\n"
      "   <memoryClock>%d</memoryClock>\n"
      "   <wavefrontSize>%d</wavefrontSize>\n"
      "   <numberOfSIMD>%d</numberOfSIMD>\n"
      "   <doublePrecision>%d</doublePrecision>\n"
      "   <pitch_alignment>%d</pitch_alignment>\n"
      "   <surface_alignment>%d</surface_alignment>\n"
      "   <maxResource1DWidth>%d</maxResource1DWidth>\n"
      "   <maxResource2DWidth>%d</maxResource2DWidth>\n"
      "   <maxResource2DHeight>%d</maxResource2DHeight>\n",
      target, localRAM, uncachedRemoteRAM, cachedRemoteRAM, static_cast<unsigned int>(engineClock),
      memoryClock, wavefrontSize, numberOfSIMD, doublePrecision ? 1 : 0, pitch_alignment,
      surface_alignment, maxResource1DWidth, maxResource2DWidth, maxResource2DHeight);
  // A set flag is an empty element and a clear one is left out, which reads back as false from the
  // cleared record.
  if (atirt_detected) out.printf("    <atirt_detected/>\n");
  if (amdrt_detected) out.printf("    <amdrt_detected/>\n");
  if (have_opencl) opencl_prop.write_xml(out, "coproc_opencl");
  out.printf("</coproc_ati>\n");
}

// Uses SIMD count, wavefront size, clock in MHz and 5 operations: 20 * 64 * 850 * 5 * 1e6 =
// 5.44e12.
void COPROC_ATI::set_peak_flops() noexcept {
  double x;
  if (numberOfSIMD) {
    x = static_cast<double>(numberOfSIMD) * wavefrontSize * engineClock * 5 * 1e6;
  } else {
    // Without OpenCL data the product is 0, and the default below applies.
    x = opencl_units_flops(opencl_prop, 80);
  }
  peak_flops = x > 0 ? x : ATI_DEFAULT_PEAK_FLOPS;
}

void COPROC_ATI::fake(double ram, double avail_ram, int n) noexcept {
  clear();
  bounded_copy(version, sizeof version, "1.4.3");
  bounded_copy(name, sizeof name, "foobar");
  count = n;
  available_ram = avail_ram;
  have_cal = true;
  // A size beyond the int range of MB is held at its largest value.
  double mb = ram / 1048576;
  // The range is tested before the cast, since converting a double outside the int range is
  // undefined. A negative size or NaN fails both comparisons and gives 0.
  localRAM = mb >= 2147483647.0 ? 2147483647 : mb > 0 ? static_cast<int>(mb) : 0;
  numberOfSIMD = 32;
  wavefrontSize = 32;
  engineClock = 50;
  number_devices(*this, n);
  // Gives 32 * 32 * 50 * 5 * 1e6 = 2.56e11 from the three values set above.
  set_peak_flops();
}

// localRAM is printed as it stands, being in MB already, while available_ram is in bytes and is
// divided.
void COPROC_ATI::description(char* buf, int len) const noexcept {
  if (len <= 0) return;
  std::snprintf(buf, static_cast<std::size_t>(len),
                "%s (CAL version %s, %dMB, %.0fMB available, %.0f GFLOPS peak)", name, version,
                localRAM, available_ram / 1048576.0, peak_flops / 1e9);
}

// ---------------------------------------------------------------- Intel

void COPROC_INTEL::clear() noexcept {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  set_type("intel_gpu");
  estimated_delay = -1;
}

// Beyond the shared elements only two texts belong to this family; the peak speed and memory are
// derived from the OpenCL block alone.
int COPROC_INTEL::parse(XML_PARSER& xp) noexcept {
  clear();
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/coproc_intel_gpu")) {
      if (peak_flops == 0) set_peak_flops();
      if (available_ram == 0) available_ram = static_cast<double>(opencl_prop.global_mem_size);
      return 0;
    }
    int rc = parse_common(*this, xp);
    if (rc < 0) return rc;
    if (rc == COMMON_READ) continue;
    if (coproc_parse_text(xp, "name", name, sizeof name)) continue;
    if (coproc_parse_text(xp, "version", version, sizeof version)) continue;
  }
  return ERR_XML_PARSE;
}

void COPROC_INTEL::write_xml(MIOFILE& out, bool scheduler_rpc) const noexcept {
  out.printf("<coproc_intel_gpu>\n   <count>%d</count>\n", count);
  coproc_write_text(out, 3, "name", name);
  out.printf("   <available_ram>%f</available_ram>\n   <have_opencl>%d</have_opencl>\n",
             available_ram, have_opencl ? 1 : 0);
  if (scheduler_rpc) write_request(out);
  out.printf("   <peak_flops>%f</peak_flops>\n", peak_flops);
  coproc_write_text(out, 3, "version", version);
  // When the flag is clear, the memory size is lost to a reader, but available_ram and peak_flops
  // have been written above.
  if (have_opencl) opencl_prop.write_xml(out, "coproc_opencl");
  out.printf("</coproc_intel_gpu>\n");
}

// 24 units at 1150 MHz give 24 * 1150 * 8 * 1e6 = 2.208e11; with no units the default is used.
void COPROC_INTEL::set_peak_flops() noexcept {
  double x = opencl_units_flops(opencl_prop, 8);
  peak_flops = x > 0 ? x : INTEL_DEFAULT_PEAK_FLOPS;
}

void COPROC_INTEL::fake(double ram, double avail_ram, int n) noexcept {
  clear();
  bounded_copy(version, sizeof version, "1.4.3");
  bounded_copy(name, sizeof name, "foobar");
  count = n;
  available_ram = avail_ram;
  have_opencl = true;
  number_devices(*this, n);
  // A negative size means no memory; the property is unsigned.
  opencl_prop.global_mem_size = !(ram > 0)                      ? 0
                                : ram >= 18446744073709551615.0 ? UINT64_MAX
                                                                : static_cast<std::uint64_t>(ram);
  // No compute units are set here, so this always yields the default of 4.5e10.
  set_peak_flops();
}
