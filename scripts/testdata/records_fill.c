/* records_fill.c - fills the records that C and Fortran share with
 * distinct values, for records_check.f90: the two languages must lay them
 * out alike. Each returns the record's size in C. fill_codes gives the
 * error codes, which the Fortran module repeats. */
#include <stddef.h>
#include <string.h>

#include "kavri/kavri_api.h"

size_t fill_options(KAVRI_OPTIONS* o) {
  o->main_process = 1;
  o->watch_client = 2;
  o->trickle_up_enabled = 3;
  o->trickle_down_enabled = 4;
  o->process_control_enabled = 5;
  o->auto_status_reports = 6;
  o->act_directly = 7;
  o->fork_supervisor = 8;
  o->manage_descendants = 9;
  return sizeof *o;
}

size_t fill_status(KAVRI_STATUS* s) {
  s->client_lost = 1;
  s->suspended = 2;
  s->quit_requested = 3;
  s->reread_requested = 4;
  s->abort_requested = 5;
  s->wss = 6.5;
  s->max_wss = 7.5;
  s->network_suspended = 8;
  return sizeof *s;
}

size_t fill_init_values(KAVRI_INIT_VALUES* v) {
  memset(v, 0, sizeof *v);
  strcpy(v->app_name, "app");
  strcpy(v->project_dir, "project");
  strcpy(v->wu_name, "wu");
  strcpy(v->result_name, "result");
  strcpy(v->user_name, "user");
  strcpy(v->team_name, "team");
  strcpy(v->gpu_type, "gpu");
  v->app_version = 1;
  v->userid = 2;
  v->teamid = 3;
  v->hostid = 4;
  v->slot = 5;
  v->gpu_device_num = 6;
  v->gpu_opencl_dev_index = 7;
  v->host_ncpus = 8;
  v->ncpus = 9.5;
  v->gpu_usage = 10.5;
  v->checkpoint_period = 11.5;
  v->wu_cpu_time = 12.5;
  v->starting_elapsed_time = 13.5;
  v->fraction_done_start = 14.5;
  v->fraction_done_end = 15.5;
  v->rsc_fpops_est = 16.5;
  v->rsc_fpops_bound = 17.5;
  v->rsc_memory_bound = 18.5;
  v->rsc_disk_bound = 19.5;
  v->computation_deadline = 20.5;
  v->host_memory = 21.5;
  return sizeof *v;
}

void fill_codes(int* codes) {
  const int all[] = {
      KAVRI_ERR_WRITE,     KAVRI_ERR_FOPEN,           KAVRI_ERR_XML_PARSE,
      KAVRI_ERR_NULL,      KAVRI_ERR_BUFFER_OVERFLOW, KAVRI_ERR_FORK,
      KAVRI_ERR_NOT_FOUND, KAVRI_ERR_NO_OPTION,       KAVRI_ERR_COPROC_DUPLICATE_TYPE};
  memcpy(codes, all, sizeof all);
}
