// lib/opencl_props_xml.cpp - the OpenCL properties of one device: reading,
// writing and describing them.
#include "lib/opencl_props_xml.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/coproc_text.h"
#include "lib/error_numbers.h"
#include "lib/str_util.h"

// Fills an OpenCL device record from XML, writes it out in the same element form and condenses it
// into one line of text. When parse reaches the end tag it derives the integer device version and
// the driver revision from the device version text; these two are not written out but worked out
// again on reading. parse does not reset the record, so fields whose elements are absent keep
// their earlier values unless the caller clears it first. Clearing zeroes the raw bytes, so the
// record must stay plain data.
void OPENCL_DEVICE_PROP::clear() noexcept {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

// Running out of input before end_tag gives ERR_XML_PARSE; fields read up to then stay changed and
// the derived versions are not recomputed. An unknown element is not skipped as a unit: its tag
// merely matches none of the tests, so a known element nested inside it is still read.
int OPENCL_DEVICE_PROP::parse(XML_PARSER& xp, const char* end_tag) noexcept {
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag(end_tag)) {
      // Both results are ignored, so a record with an unusual version text is still accepted.
      get_device_version_int();
      get_opencl_driver_revision();
      return 0;
    }
    if (coproc_parse_text(xp, "name", name, sizeof name)) continue;
    if (coproc_parse_text(xp, "vendor", vendor, sizeof vendor)) continue;
    if (xp.parse_int("available", available)) continue;
    unsigned long long u;
    // The 64-bit values pass through u, so a field is assigned only after its parse call has
    // succeeded.
    if (xp.parse_ulonglong("half_fp_config", u)) {
      half_fp_config = u;
      continue;
    }
    if (xp.parse_ulonglong("single_fp_config", u)) {
      single_fp_config = u;
      continue;
    }
    if (xp.parse_ulonglong("double_fp_config", u)) {
      double_fp_config = u;
      continue;
    }
    if (xp.parse_int("endian_little", endian_little)) continue;
    if (xp.parse_ulonglong("execution_capabilities", u)) {
      execution_capabilities = u;
      continue;
    }
    if (coproc_parse_text(xp, "extensions", extensions, sizeof extensions)) continue;
    if (xp.parse_ulonglong("global_mem_size", u)) {
      global_mem_size = u;
      continue;
    }
    if (xp.parse_ulonglong("local_mem_size", u)) {
      local_mem_size = u;
      continue;
    }
    // The device interface reports both as unsigned numbers and they are
    // written with an unsigned format; a negative value means nothing and
    // would not read back, so it is taken as 0.
    int v;
    if (xp.parse_int("max_clock_frequency", v)) {
      max_clock_frequency = v < 0 ? 0 : v;
      continue;
    }
    if (xp.parse_int("max_compute_units", v)) {
      max_compute_units = v < 0 ? 0 : v;
      continue;
    }
    if (coproc_parse_text(xp, "opencl_platform_version", opencl_platform_version,
                          sizeof opencl_platform_version))
      continue;
    if (coproc_parse_text(xp, "opencl_device_version", opencl_device_version,
                          sizeof opencl_device_version))
      continue;
    if (coproc_parse_text(xp, "opencl_driver_version", opencl_driver_version,
                          sizeof opencl_driver_version))
      continue;
  }
  return ERR_XML_PARSE;
}

// Texts go through coproc_write_text and numbers straight through printf. No result is checked,
// and a MIOFILE over memory cuts silently, so a caller's buffer must have room for the whole
// record.
void OPENCL_DEVICE_PROP::write_xml(MIOFILE& out, const char* element_name) const noexcept {
  out.printf("   <%s>\n", element_name);
  coproc_write_text(out, 6, "name", name);
  coproc_write_text(out, 6, "vendor", vendor);
  // Flags are reduced to 0 or 1 on the way out: an available of 3 is written as 1.
  out.printf(
      "      <vendor_id>%lu</vendor_id>\n"
      "      <available>%d</available>\n"
      "      <half_fp_config>%llu</half_fp_config>\n"
      "      <single_fp_config>%llu</single_fp_config>\n"
      "      <double_fp_config>%llu</double_fp_config>\n"
      "      <endian_little>%d</endian_little>\n"
      "      <execution_capabilities>%llu</execution_capabilities>\n",
      vendor_id, available ? 1 : 0, static_cast<unsigned long long>(half_fp_config),
      static_cast<unsigned long long>(single_fp_config),
      static_cast<unsigned long long>(double_fp_config), endian_little ? 1 : 0,
      static_cast<unsigned long long>(execution_capabilities));
  coproc_write_text(out, 6, "extensions", extensions);
  // Going through unsigned int before widening keeps a negative clock or unit count within 32 bits
  // instead of extending its sign.
  out.printf(
      "      <global_mem_size>%llu</global_mem_size>\n"
      "      <local_mem_size>%llu</local_mem_size>\n"
      "      <max_clock_frequency>%lu</max_clock_frequency>\n"
      "      <max_compute_units>%lu</max_compute_units>\n",
      static_cast<unsigned long long>(global_mem_size),
      static_cast<unsigned long long>(local_mem_size),
      static_cast<unsigned long>(static_cast<unsigned int>(max_clock_frequency)),
      static_cast<unsigned long>(static_cast<unsigned int>(max_compute_units)));
  coproc_write_text(out, 6, "opencl_platform_version", opencl_platform_version);
  coproc_write_text(out, 6, "opencl_device_version", opencl_device_version);
  coproc_write_text(out, 6, "opencl_driver_version", opencl_driver_version);
  out.printf("   </%s>\n", element_name);
}

// Formats the device details first, then wraps them in one of three sentences chosen by is_used.
// Text too long for either buffer is cut and still NUL-terminated.
void OPENCL_DEVICE_PROP::description(char* buf, int len, const char* type_name) const noexcept {
  // A negative len would become a huge size in the cast at the end.
  if (len <= 0) return;
  char version[OPENCL_VERSION_LEN];
  bounded_copy(version, sizeof version, opencl_device_version);
  std::size_t n = std::strlen(version);
  // Drops at most one trailing blank, and only from the local copy. Testing n first keeps an empty
  // text from being indexed at -1.
  if (n && version[n - 1] == ' ') version[n - 1] = '\0';
  char inner[1024];
  // 1048576 bytes make one MB and 1e9 operations one GFLOPS: 8589934592 bytes show as 8192MB.
  std::snprintf(inner, sizeof inner,
                "%s (driver version %s, device version %s, %.0fMB, %.0fMB available, "
                "%.0f GFLOPS peak)",
                name, opencl_driver_version, version,
                static_cast<double>(global_mem_size) / 1048576.0, opencl_available_ram / 1048576.0,
                peak_flops / 1e9);
  // A value other than used or not used counts as ignored: the cleared
  // record says the configuration excluded the device.
  const char* format = is_used == OPENCL_USED       ? "OpenCL: %s %d: %s"
                       : is_used == OPENCL_NOT_USED ? "OpenCL: %s %d (not used): %s"
                                                    : "OpenCL: %s %d (ignored by config): %s";
  std::snprintf(buf, static_cast<std::size_t>(len), format, type_name, device_num, inner);
}

// Turns a leading "OpenCL major.minor" into major * 100 + minor, so 1.2 gives 102 and 3.0 gives
// 300; text after the minor number is ignored. On ERR_NOT_FOUND the field keeps its earlier value.
int OPENCL_DEVICE_PROP::get_device_version_int() noexcept {
  static const char prefix[] = "OpenCL";
  const char* p = opencl_device_version;
  if (std::strncmp(p, prefix, sizeof prefix - 1) != 0) return ERR_NOT_FOUND;
  p += sizeof prefix - 1;
  // Like "OpenCL %d.%d": whitespace before either number is allowed.
  int major, minor;
  // The scan moves p past the number, so *p is then the character that follows it.
  if (!coproc_scan_int(p, major) || *p != '.') return ERR_NOT_FOUND;
  p++;
  if (!coproc_scan_int(p, minor)) return ERR_NOT_FOUND;
  // Worked out in long long so that the range test sees the true value: 99999999.1 gives
  // 9999999901, which is rejected.
  long long v = static_cast<long long>(major) * 100 + minor;
  if (v < INT_MIN || v > INT_MAX) return ERR_NOT_FOUND;
  opencl_device_version_int = static_cast<int>(v);
  return 0;
}

// The search starts at the last character of the text rather than at the
// last byte of the field, so stale bytes after the terminator never count.
int OPENCL_DEVICE_PROP::get_opencl_driver_revision() noexcept {
  // Reset first, so a text without a usable number ends with 0 and not with an earlier revision.
  opencl_driver_revision = 0;
  int n = static_cast<int>(strnlen(opencl_device_version, sizeof opencl_device_version - 1));
  // Searching backwards makes the last "(" decide. The loop ends at index 1, so a "(" that opens
  // the text is not considered.
  for (int i = n - 1; i >= 1; i--) {
    if (opencl_device_version[i] != '(') continue;
    char* end;
    // strtod stops where the number ends: "(1.2.3)" yields 1.2 and so a revision of 120.
    double v = std::strtod(opencl_device_version + i + 1, &end);
    // A number beyond the float range (or NaN) gives no revision.
    if (end == opencl_device_version + i + 1 || !(std::fabs(v) < 1e30)) break;
    // Hundredths in single precision, as the client computes them.
    float hundredths = static_cast<float>(v) * 100.0f;
    // Rounds to the nearest whole number, which absorbs the small error of single precision: 535.1
    // becomes 53510.
    double r = std::floor(static_cast<double>(hundredths) + 0.5);
    // Converting a double outside the int range is undefined, so such a value leaves 0. 1e10
    // passes the earlier test, but its hundredths, 1e12, stop here.
    if (r == r && r > -2147483648.0 && r < 2147483648.0)
      opencl_driver_revision = static_cast<int>(r);
    // An earlier "(" is not tried, even when nothing usable followed this one.
    break;
  }
  return 0;
}
