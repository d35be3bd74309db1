// api/init_values_test.cpp - the init data's main figures as plain values.
#include <gtest/gtest.h>

#include <cstring>

#include "api/runtime_test_hooks.h"
#include "kavri/kavri_api.h"
#include "lib/str_util.h"

namespace {

// Checks the plain-value call against init data that the test writes in place through
// init_data_for_test(). Within each group of texts, ints and doubles the values differ, so two
// members swapped in the copy show up as a mismatch. The runtime is reset before and after because
// the figures are written into its own state. A second test covers the null pointer.
TEST(InitValues, EachFigureFromItsMember) {
  runtime_reset_for_test();
  APP_INIT_DATA& aid = init_data_for_test();
  bounded_copy(aid.app_name, "app");
  bounded_copy(aid.project_dir, "projects/p");
  bounded_copy(aid.wu_name, "wu_1");
  bounded_copy(aid.result_name, "wu_1_0");
  bounded_copy(aid.user_name, "user & co");
  bounded_copy(aid.team_name, "team");
  bounded_copy(aid.gpu_type, "NVIDIA");
  bounded_copy(aid.authenticator, "secret");  // not among the values
  aid.app_version = 701;
  aid.userid = 2;
  aid.teamid = 3;
  aid.hostid = 4;
  aid.slot = 5;
  aid.gpu_device_num = 6;
  aid.gpu_opencl_dev_index = 7;
  aid.host_info.p_ncpus = 8;
  aid.ncpus = 1.5;
  aid.gpu_usage = 0.25;
  aid.checkpoint_period = 60;
  aid.wu_cpu_time = 12.5;
  aid.starting_elapsed_time = 13.5;
  aid.fraction_done_start = 0.5;
  aid.fraction_done_end = 0.75;
  aid.rsc_fpops_est = 1e12;
  aid.rsc_fpops_bound = 1e13;
  aid.rsc_memory_bound = 2e9;
  aid.rsc_disk_bound = 3e9;
  aid.computation_deadline = 1.8e9;
  aid.host_info.m_nbytes = 16e9;

  // Left uninitialised: the call has to clear the record itself, including the bytes that memmem
  // scans at the end.
  KAVRI_INIT_VALUES v;
  ASSERT_EQ(0, kavri_get_init_values(&v));
  EXPECT_STREQ("app", v.app_name);
  EXPECT_STREQ("projects/p", v.project_dir);
  EXPECT_STREQ("wu_1", v.wu_name);
  EXPECT_STREQ("wu_1_0", v.result_name);
  EXPECT_STREQ("user & co", v.user_name);
  EXPECT_STREQ("team", v.team_name);
  EXPECT_STREQ("NVIDIA", v.gpu_type);
  // Paired with want_ints by position, so both lists must keep one order: index 0 is app_version
  // (701), index 7 is host_ncpus (8).
  const int ints[] = {
      v.app_version,          v.userid,    v.teamid, v.hostid, v.slot, v.gpu_device_num,
      v.gpu_opencl_dev_index, v.host_ncpus};
  const int want_ints[] = {701, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 8; i++) EXPECT_EQ(want_ints[i], ints[i]) << "int #" << i;
  const double doubles[] = {v.ncpus,
                            v.gpu_usage,
                            v.checkpoint_period,
                            v.wu_cpu_time,
                            v.starting_elapsed_time,
                            v.fraction_done_start,
                            v.fraction_done_end,
                            v.rsc_fpops_est,
                            v.rsc_fpops_bound,
                            v.rsc_memory_bound,
                            v.rsc_disk_bound,
                            v.computation_deadline,
                            v.host_memory};
  // The same pairing by position: index 5 is fraction_done_start (0.5), index 6 is
  // fraction_done_end (0.75).
  const double want_doubles[] = {1.5,  0.25, 60,  12.5, 13.5,  0.5, 0.75,
                                 1e12, 1e13, 2e9, 3e9,  1.8e9, 16e9};
  // The count is written out, so a new figure needs an entry in both lists and a higher bound
  // here.
  for (int i = 0; i < 13; i++) EXPECT_EQ(want_doubles[i], doubles[i]) << "double #" << i;
  // The account key is a secret: no plain value carries it.
  EXPECT_EQ(nullptr, memmem(&v, sizeof v, "secret", 6));
  runtime_reset_for_test();
}

TEST(InitValues, NullIsRefused) { EXPECT_EQ(KAVRI_ERR_NULL, kavri_get_init_values(nullptr)); }

}  // namespace
