// client/slot_setup.h - laying out a slot directory the way the client does.
#pragma once

#include <string>
#include <vector>

/// Makes a new slot directory under $TMPDIR (or /tmp) named
/// "kavri-slot.XXXXXX" into 'slot_out'; or, when 'wanted' is not empty, uses
/// that directory, creating it if it does not exist (an existing slot is
/// reused as it stands, so that a job can be restarted by hand). False with a
/// message in 'err' on failure.
bool prepare_slot_dir(const std::string& wanted, std::string& slot_out, std::string& err);

/// Writes a soft-link file 'slot'/'name' whose first line names 'target'
/// ("<soft_link>target</soft_link>", the target XML-escaped).
bool write_soft_link(const std::string& slot, const std::string& name, const std::string& target,
                     std::string& err);

/// Gives every regular file of 'job_dir' a soft-link file of the same name in
/// 'slot'. Names already present in the slot as anything other than a
/// soft-link file (for example a task's output from an earlier run) are left
/// alone. The names linked are appended to 'linked'.
bool link_job_files(const std::string& job_dir, const std::string& slot,
                    std::vector<std::string>& linked, std::string& err);

/// Logical names of the output archives that 'job_xml' asks for (the
/// "zipfilename" of each "zip_output" element). Unreadable files give none.
std::vector<std::string> job_output_archives(const std::string& job_xml);

/// What goes into the slot's "init_data.xml".
struct SLOT_INIT {
  std::string project_dir;  // the job directory
  std::string wu_name;
  int shm_key = -1;  // -1: the mapped file
  int client_pid = 0;
  double checkpoint_period = 60;
  double wu_cpu_time = 0;  // CPU seconds of earlier runs
  int slot = 0;
};

/// Writes "init_data.xml" into 'slot' through the init-data writer.
bool write_slot_init_data(const std::string& slot, const SLOT_INIT& init, std::string& err);
