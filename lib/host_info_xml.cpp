// lib/host_info_xml.cpp - the host description: clearing, reading and writing,
// and the benchmark file.
#include "lib/host_info_xml.h"

#include <cmath>
#include <cstring>

#include "lib/coproc_text.h"
#include "lib/error_numbers.h"
#include "lib/tag_parse.h"

// Clears a host description, converts it to and from its "host_info" XML element, and keeps the
// benchmark figures in a small line-based file of their own. The XML reader expects its start tag
// to be consumed already and runs to the matching end tag, passing coprocessors and the CPU's
// OpenCL record to their own parsers. The writer produces the same tags, so most members survive a
// round trip. The readers overwrite only what they find, so a caller wanting a fresh record clears
// it first.
void HOST_INFO::clear_host_info() noexcept {
  // The coprocessor set is plain data too; its clear() puts the CPU slot
  // back after the wipe.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  coprocs.clear();
  cpu_opencl_prop.clear();
}

namespace {

// Reads a benchmark figure; a negative one is stored as its size.
bool parse_figure(XML_PARSER& xp, const char* name, double& x) noexcept {
  // Left unset on purpose: it is read only after parse_double has succeeded, so x keeps its old
  // value when the tag or its number doesn't fit.
  double v;
  if (!xp.parse_double(name, v)) return false;
  x = std::fabs(v);
  return true;
}

// Changes the text in place and touches only A to Z, independent of locale: 'F' is 70, and 70 - 65
// + 97 gives 102, 'f'. The text must be null-terminated.
void to_lower_ascii(char* text) noexcept {
  for (char* p = text; *p; p++) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

}  // namespace

// Returns 0 at the end tag, a nested parser's error code if one fails, and ERR_XML_PARSE if the
// input ends first. Values stored before a failure stay in the record.
int HOST_INFO::parse(XML_PARSER& xp, bool benchmarks_only) noexcept {
  const struct {
    const char* name;
    char* dest;
    // The sizes are right only while these members are arrays; for a pointer, sizeof would give
    // the pointer's own size.
    std::size_t len;
  } texts[] = {
      {"domain_name", domain_name, sizeof domain_name},
      {"ip_addr", ip_addr, sizeof ip_addr},
      {"host_cpid", host_cpid, sizeof host_cpid},
      {"p_vendor", p_vendor, sizeof p_vendor},
      {"p_model", p_model, sizeof p_model},
      {"os_name", os_name, sizeof os_name},
      {"os_version", os_version, sizeof os_version},
      {"virtualbox_version", virtualbox_version, sizeof virtualbox_version},
  };
  const struct {
    const char* name;
    double* dest;
  } sizes[] = {
      {"m_nbytes", &m_nbytes}, {"m_cache", &m_cache}, {"m_swap", &m_swap},
      {"d_total", &d_total},   {"d_free", &d_free},
  };
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/host_info")) return 0;
    if (parse_figure(xp, "p_fpops", p_fpops)) continue;
    if (parse_figure(xp, "p_iops", p_iops)) continue;
    if (parse_figure(xp, "p_membw", p_membw)) continue;
    if (xp.parse_double("p_calculated", p_calculated)) continue;
    if (xp.parse_bool("p_vm_extensions_disabled", p_vm_extensions_disabled)) continue;
    // Everything below is skipped in benchmark-only mode, so a new element belongs above this line
    // only if that mode should read it too.
    if (benchmarks_only) continue;

    if (xp.parse_int("timezone", timezone)) continue;
    if (xp.parse_int("p_ncpus", p_ncpus)) continue;
    if (coproc_parse_text(xp, "p_features", p_features, sizeof p_features)) {
      to_lower_ascii(p_features);
      continue;
    }
    bool done = false;
    for (const auto& t : texts) {
      if (coproc_parse_text(xp, t.name, t.dest, t.len)) {
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const auto& s : sizes) {
      if (xp.parse_double(s.name, *s.dest)) {
        done = true;
        break;
      }
    }
    if (done) continue;
    if (xp.match_tag("coprocs")) {
      int rc = coprocs.parse(xp);
      if (rc) return rc;
      continue;
    }
    if (xp.match_tag("cpu_opencl_prop")) {
      cpu_opencl_prop.clear();
      // The flag goes down before the nested read and up only after it succeeds. A truncated
      // element therefore leaves have_cpu_opencl_prop false, and write() won't emit the partly
      // filled record.
      have_cpu_opencl_prop = false;
      int rc = cpu_opencl_prop.parse(xp, "/cpu_opencl_prop");
      if (rc) return rc;
      have_cpu_opencl_prop = true;
      continue;
    }
    // Other tags are passed over one at a time.
  }
  return ERR_XML_PARSE;
}

// Optional parts depend on different things: network names and coprocessors on the arguments,
// product_name and virtualbox_version on being non-empty. The OpenCL record depends on its own
// flag, so it is written even when include_coprocs is false.
int HOST_INFO::write(MIOFILE& out, bool include_net_info, bool include_coprocs) const noexcept {
  out.printf("<host_info>\n    <timezone>%d</timezone>\n", timezone);
  if (include_net_info) {
    // Escaped like every other text, so any name reads back unchanged;
    // ordinary host names and addresses are written as they are.
    coproc_write_text(out, 4, "domain_name", domain_name);
    coproc_write_text(out, 4, "ip_addr", ip_addr);
  }
  coproc_write_text(out, 4, "host_cpid", host_cpid);
  out.printf("    <p_ncpus>%d</p_ncpus>\n", p_ncpus);
  coproc_write_text(out, 4, "p_vendor", p_vendor);
  coproc_write_text(out, 4, "p_model", p_model);
  coproc_write_text(out, 4, "p_features", p_features);
  out.printf(
      "    <p_fpops>%f</p_fpops>\n"
      "    <p_iops>%f</p_iops>\n"
      "    <p_membw>%f</p_membw>\n"
      "    <p_calculated>%f</p_calculated>\n"
      "    <p_vm_extensions_disabled>%d</p_vm_extensions_disabled>\n"
      "    <m_nbytes>%f</m_nbytes>\n"
      "    <m_cache>%f</m_cache>\n"
      "    <m_swap>%f</m_swap>\n"
      "    <d_total>%f</d_total>\n"
      "    <d_free>%f</d_free>\n",
      p_fpops, p_iops, p_membw, p_calculated, p_vm_extensions_disabled ? 1 : 0, m_nbytes, m_cache,
      m_swap, d_total, d_free);
  coproc_write_text(out, 4, "os_name", os_name);
  coproc_write_text(out, 4, "os_version", os_version);
  if (product_name[0]) coproc_write_text(out, 4, "product_name", product_name);
  if (virtualbox_version[0]) coproc_write_text(out, 4, "virtualbox_version", virtualbox_version);
  if (include_coprocs) coprocs.write_xml(out, false);
  if (have_cpu_opencl_prop) cpu_opencl_prop.write_xml(out, "cpu_opencl_prop");
  out.printf("</host_info>\n");
  return 0;
}

int HOST_INFO::parse_cpu_benchmarks(FILE* in) noexcept {
  const struct {
    const char* tag;
    double* dest;
  } figures[] = {
      {"<p_fpops>", &p_fpops},           {"<p_iops>", &p_iops},   {"<p_membw>", &p_membw},
      {"<p_calculated>", &p_calculated}, {"<m_cache>", &m_cache},
  };
  char line[HOST_BENCHMARK_LINE_LEN];
  if (std::fgets(line, sizeof line, in) == nullptr) return 0;  // the first line holds no figure
  // Reads one figure per line, because the search stops at the first tag that matches. A file
  // without the end tag is read to its end and still returns 0.
  while (std::fgets(line, sizeof line, in)) {
    if (match_tag(line, "<cpu_benchmarks>")) continue;
    if (match_tag(line, "</cpu_benchmarks>")) break;
    for (const auto& f : figures) {
      double v;
      // parse_double refuses text that is not a finite number.
      if (parse_double(line, f.tag, v)) {
        *f.dest = v;
        break;
      }
    }
  }
  return 0;
}

// The layout suits parse_cpu_benchmarks: the opening tag takes up the first line, which that
// reader discards, and each figure has a line to itself.
int HOST_INFO::write_cpu_benchmarks(FILE* out) const noexcept {
  std::fprintf(out,
               "<cpu_benchmarks>\n"
               "    <p_fpops>%f</p_fpops>\n"
               "    <p_iops>%f</p_iops>\n"
               "    <p_membw>%f</p_membw>\n"
               "    <p_calculated>%f</p_calculated>\n"
               "    <m_cache>%f</m_cache>\n"
               "</cpu_benchmarks>\n",
               p_fpops, p_iops, p_membw, p_calculated, m_cache);
  return 0;
}
