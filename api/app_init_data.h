// api/app_init_data.h - the init data the client writes into the slot.
//
// "init_data.xml" describes the application, project, user, resource
// limits, the segment key and the client's process id. The runtime reads
// it once at start-up into its own record; applications take a copy with
// kavri_get_init_data. The nested host, preference and proxy elements are
// passed over by the reader for now and not written by the writer.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr std::size_t AID_TEXT_LEN = 256;
inline constexpr std::size_t AID_GPU_TYPE_LEN = 64;
inline constexpr int AID_ESCAPE_LEN = 2048;
/// Checkpoint period of the runtime's record when no file is read.
inline constexpr double AID_DEFAULT_CHECKPOINT_PERIOD = 300;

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

  /// Sets every member to its cleared value. `project_preferences` is set
  /// to null without being freed: callers free it first.
  void clear() noexcept;
  /// Copies every member; `project_preferences` gets a heap copy of its
  /// own (the previous text is freed). Copying onto itself does nothing.
  void copy(const APP_INIT_DATA& other) noexcept;
  /// Frees `project_preferences` and sets it to null.
  void free_project_preferences() noexcept;
};

/// Reads an init data document from 'f' into 'aid' (cleared first, with
/// fraction_done_start 0 and fraction_done_end 1). Unknown elements are
/// skipped whole. Returns 0, or ERR_XML_PARSE when the root element is not
/// "app_init_data" or the document ends before its end tag (a message is
/// printed to standard error; 'aid' keeps what was read).
int parse_init_data_file(FILE* f, APP_INIT_DATA& aid) noexcept;

/// Writes 'aid' to 'f' in the form parse_init_data_file reads. Returns 0.
int write_init_data_file(FILE* f, const APP_INIT_DATA& aid) noexcept;

/// Reads "init_data.xml" of the working directory into the runtime's
/// record (cleared first, checkpoint period 300 when no file is read).
/// Returns 0; ERR_FOPEN when the file is missing or cannot be opened; the
/// reader's error when it cannot be parsed. Each failure prints its
/// "running in standalone mode" line.
int kavri_parse_init_data_file() noexcept;

/// The runtime's own record, read-only: kavri_parse_init_data_file fills
/// it during start-up on the main thread, before the timer thread exists.
const APP_INIT_DATA& runtime_init_data() noexcept;
