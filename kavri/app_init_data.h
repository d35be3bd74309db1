// kavri/app_init_data.h - the init data the client writes into the slot,
// as applications receive it from kavri_get_init_data.
//
// "init_data.xml" describes the application, project, user, resource
// limits, the host (with its coprocessors), the computing preferences, the
// proxy settings, the segment key and the client's process id. The runtime
// reads it once at start-up; its reader and writer are the runtime's own.
// Records nested in it that applications see are defined beside it in
// this folder.
#pragma once

#include <cstddef>

#include "kavri/global_prefs.h"
#include "kavri/host_info.h"
#include "kavri/proxy_info.h"

inline constexpr std::size_t AID_TEXT_LEN = 256;
inline constexpr std::size_t AID_GPU_TYPE_LEN = 64;

/// The init data, members in the file's order. Texts are NUL-terminated
/// fixed arrays; the record owns project_preferences (a heap text or null),
/// which copies duplicate and destruction frees.
struct APP_INIT_DATA {
  int major_version = 0;
  int minor_version = 0;
  int release = 0;
  int app_version = 0;
  char app_name[AID_TEXT_LEN] = {};
  char symstore[AID_TEXT_LEN] = {};
  char acct_mgr_url[AID_TEXT_LEN] = {};
  char* project_preferences = nullptr;  // owned heap text, or null
  int userid = 0;
  int teamid = 0;
  int hostid = 0;
  char user_name[AID_TEXT_LEN] = {};
  char team_name[AID_TEXT_LEN] = {};
  char project_dir[AID_TEXT_LEN] = {};
  char kavri_dir[AID_TEXT_LEN] = {};
  char wu_name[AID_TEXT_LEN] = {};
  char result_name[AID_TEXT_LEN] = {};
  char authenticator[AID_TEXT_LEN] = {};  // a secret: never logged
  int slot = 0;
  int client_pid = 0;
  double user_total_credit = 0;
  double user_expavg_credit = 0;
  double host_total_credit = 0;
  double host_expavg_credit = 0;
  double resource_share_fraction = 0;
  HOST_INFO host_info;        // element "host_info", with the coprocessors
  PROXY_INFO proxy_info;      // element "proxy_info"; its credentials are secrets
  GLOBAL_PREFS global_prefs;  // element "global_preferences"
  double starting_elapsed_time = 0;
  bool using_sandbox = false;
  double rsc_fpops_est = 0;
  double rsc_fpops_bound = 0;
  double rsc_memory_bound = 0;
  double rsc_disk_bound = 0;
  double computation_deadline = 0;
  double fraction_done_start = 0;
  double fraction_done_end = 0;
  char gpu_type[AID_GPU_TYPE_LEN] = {};
  int gpu_device_num = -1;
  int gpu_opencl_dev_index = -1;
  double gpu_usage = 0;
  double ncpus = 0;
  bool vbox_window = false;
  double checkpoint_period = 0;
  int shm_key = 0;  // -1: the mapped file
  double wu_cpu_time = 0;

  APP_INIT_DATA() noexcept = default;
  APP_INIT_DATA(const APP_INIT_DATA& other) noexcept;
  APP_INIT_DATA& operator=(const APP_INIT_DATA& other) noexcept;
  ~APP_INIT_DATA();

  /// Sets every member to its cleared value: the host and proxy records
  /// cleared, the preferences at their defaults (as a new record has them).
  /// `project_preferences` is set to null without being freed: callers
  /// free it first.
  void clear() noexcept;
  /// Copies every member, the nested records whole; `project_preferences`
  /// gets a heap copy of its own (the previous text is freed), so the two
  /// records share nothing. Copying onto itself does nothing.
  void copy(const APP_INIT_DATA& other) noexcept;
  /// Frees `project_preferences` and sets it to null.
  void free_project_preferences() noexcept;
};
