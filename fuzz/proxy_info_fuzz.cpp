// fuzz/proxy_info_fuzz.cpp - the proxy reader on arbitrary input.
//
// The input is read as a "proxy_info" element and as a configuration; the
// record read is written and read back until its text settles
// (record_fuzz_util.h). Reading must print nothing: the record holds
// credentials.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/record_fuzz_util.h"
#include "lib/proxy_info_xml.h"

namespace {

int read_proxy(PROXY_INFO& p, XML_PARSER& xp) {
  if (xp.get_tag() || !xp.match_tag("proxy_info")) return -1;
  return p.parse(xp);
}

void write_proxy(const PROXY_INFO& p, MIOFILE& out) { p.write(out); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  doc = doc.c_str();  // memory input ends at the first NUL

  PROXY_INFO proxy;
  int rc = kavri_fuzz::read_text(doc, [&](XML_PARSER& xp) { return proxy.parse(xp); });
  // 'present' is settled at the end tag; a cut record keeps it false.
  bool named = proxy.http_server_name[0] || proxy.socks_server_name[0];
  if (proxy.present != (rc == 0 && named)) abort();
  kavri_fuzz::expect_stable(proxy, read_proxy, write_proxy);

  PROXY_INFO config;
  rc = kavri_fuzz::read_text(doc, [&](XML_PARSER& xp) { return config.parse_config(xp); });
  if (rc == 0 && config.http_server_name[0] && !config.use_http_proxy) abort();
  kavri_fuzz::expect_stable(config, read_proxy, write_proxy);
  return 0;
}
