// api/init_values.cpp - the main figures of the init data as plain values,
// for programs that cannot take the C++ record (C and Fortran programs).
#include <cstring>

#include "api/init_data_file.h"
#include "kavri/kavri_api.h"
#include "lib/str_util.h"

// Fills a plain record the caller owns from the runtime's init data and returns 0; a null pointer
// gives KAVRI_ERR_NULL. The record is cleared first, then set member by member from
// runtime_init_data(), so a member added to the record reads as zero until a line here copies it.
int kavri_get_init_values(KAVRI_INIT_VALUES* values) noexcept {
  if (values == nullptr) return KAVRI_ERR_NULL;
  const APP_INIT_DATA& aid = runtime_init_data();
  KAVRI_INIT_VALUES& v = *values;
  std::memset(&v, 0, sizeof v);
  bounded_copy(v.app_name, aid.app_name);
  bounded_copy(v.project_dir, aid.project_dir);
  bounded_copy(v.wu_name, aid.wu_name);
  bounded_copy(v.result_name, aid.result_name);
  bounded_copy(v.user_name, aid.user_name);
  bounded_copy(v.team_name, aid.team_name);
  bounded_copy(v.gpu_type, aid.gpu_type);
  v.app_version = aid.app_version;
  v.userid = aid.userid;
  v.teamid = aid.teamid;
  v.hostid = aid.hostid;
  v.slot = aid.slot;
  v.gpu_device_num = aid.gpu_device_num;
  v.gpu_opencl_dev_index = aid.gpu_opencl_dev_index;
  // Taken from the nested host_info, as is host_memory; ncpus below is a separate figure that may
  // be fractional.
  v.host_ncpus = aid.host_info.p_ncpus;
  v.ncpus = aid.ncpus;
  v.gpu_usage = aid.gpu_usage;
  v.checkpoint_period = aid.checkpoint_period;
  v.wu_cpu_time = aid.wu_cpu_time;
  v.starting_elapsed_time = aid.starting_elapsed_time;
  v.fraction_done_start = aid.fraction_done_start;
  v.fraction_done_end = aid.fraction_done_end;
  v.rsc_fpops_est = aid.rsc_fpops_est;
  v.rsc_fpops_bound = aid.rsc_fpops_bound;
  v.rsc_memory_bound = aid.rsc_memory_bound;
  v.rsc_disk_bound = aid.rsc_disk_bound;
  v.computation_deadline = aid.computation_deadline;
  v.host_memory = aid.host_info.m_nbytes;
  return 0;
}
