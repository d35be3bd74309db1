// api/init_data_e2etest.cpp - an application linked with the runtime gets
// the host, proxy and preference records of the slot's init data, and
// nothing it prints or logs holds a proxy credential.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/client_side_test_util.h"
#include "test_support/record_compare.h"

using kavri_test::AppProcess;
using kavri_test::TestSlot;

namespace {

// The order matters: the record builder takes entries 0 and 1 as the HTTP user and password, 2 and
// 3 as the SOCKS pair. The passwords hold an ampersand and angle brackets, so the round trip also
// covers characters that XML text cannot carry raw.
const char* const SECRETS[] = {"e2eHttpUser", "e2eHttp&Pass", "e2eSocksUser", "e2eSocks<Pass>"};

APP_INIT_DATA init_data_with_records() {
  APP_INIT_DATA aid;
  aid.shm_key = -1;
  aid.checkpoint_period = 1000;
  aid.fraction_done_end = 1;
  std::snprintf(aid.app_name, sizeof aid.app_name, "test_app");

  HOST_INFO& h = aid.host_info;
  // A negative offset, so that the sign has to survive the trip as well.
  h.timezone = -3600;
  h.p_ncpus = 12;
  std::snprintf(h.p_model, sizeof h.p_model, "Test CPU <rev 2>");
  std::snprintf(h.p_features, sizeof h.p_features, "fpu sse2");
  h.m_nbytes = 8589934592.0;
  h.d_free = 1e10;
  std::snprintf(h.os_name, sizeof h.os_name, "Linux");
  h.coprocs.intel.fake(2.0 * 1048576 * 1024, 1.0 * 1048576 * 1024, 1);
  // The faked device becomes the second slot: the test later expects n_slots to be 2 and the intel
  // count to be 1.
  h.coprocs.add(h.coprocs.intel);

  PROXY_INFO& p = aid.proxy_info;
  p.present = p.use_http_proxy = p.use_http_auth = true;
  std::snprintf(p.http_server_name, sizeof p.http_server_name, "proxy.lan");
  p.http_server_port = 8080;
  std::snprintf(p.http_user_name, sizeof p.http_user_name, "%s", SECRETS[0]);
  std::snprintf(p.http_user_passwd, sizeof p.http_user_passwd, "%s", SECRETS[1]);
  std::snprintf(p.socks5_user_name, sizeof p.socks5_user_name, "%s", SECRETS[2]);
  std::snprintf(p.socks5_user_passwd, sizeof p.socks5_user_passwd, "%s", SECRETS[3]);

  GLOBAL_PREFS& g = aid.global_prefs;
  g.mod_time = 1650000000;
  g.cpu_usage_limit = 50;
  g.max_ncpus_pct = 75;
  g.vm_max_used_frac = 0.6;
  g.run_on_batteries = false;
  g.run_if_user_active = true;
  g.network_wifi_only = false;
  // The start hour is greater than the end hour, so the pair must come through as given, neither
  // sorted nor swapped.
  g.cpu_times.start_hour = 23;
  g.cpu_times.end_hour = 7;
  g.cpu_times.week.set(0, 0, 24);
  return aid;
}

}  // namespace

TEST(InitDataE2E, TheApplicationGetsTheHostProxyAndPreferenceRecords) {
  TestSlot slot;
  ASSERT_TRUE(slot.create_mmap_segment());
  APP_INIT_DATA sent = init_data_with_records();
  ASSERT_TRUE(slot.write_init_data(sent));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--seconds", "0.2", "--dump-records", "records.bin"}, slot));
  ASSERT_EQ(0, app.wait_exit(20)) << app.output();
  // "standalone=0" shows that the application accepted the init data; a failed parse would make
  // the runtime fall back to standalone mode.
  EXPECT_NE(std::string::npos, app.output().find("init rc=0 standalone=0")) << app.output();
  EXPECT_NE(std::string::npos, app.output().find("records dumped"));

  APP_INIT_DATA got;
  // The dump holds the records as the application received them, so the comparisons below cover
  // the writer and the reader together.
  ASSERT_TRUE(kavri_test::read_record_dump(slot.file("records.bin"), got.host_info, got.proxy_info,
                                           got.global_prefs));
  EXPECT_EQ("", kavri_test::diff_host_info(sent.host_info, got.host_info));
  EXPECT_EQ(2, got.host_info.coprocs.n_slots);
  EXPECT_EQ(1, got.host_info.coprocs.intel.count);
  PROXY_INFO want_proxy = sent.proxy_info;
  want_proxy.autodetect_port = 0;  // not in the file: the reader starts it at 0
  EXPECT_EQ("", kavri_test::diff_proxy_info(want_proxy, got.proxy_info));
  EXPECT_EQ("", kavri_test::diff_written_prefs(sent.global_prefs, got.global_prefs));

  // The credentials went only into the file whose format carries them.
  std::string logs = app.output() + slot.read("stderr.txt");
  // The text of stderr.txt is searched too, because redirected diagnostics go there instead of
  // into the captured output.
  for (const char* s : SECRETS) EXPECT_EQ(std::string::npos, logs.find(s)) << s;
}
