// client/slot_setup.h - laying out a slot directory the way the client does.
#pragma once

#include <string>
#include <vector>

#include "lib/global_prefs_xml.h"

/// Makes a new slot directory under $TMPDIR (or /tmp) named
/// "kavri-slot.XXXXXX" into 'slot_out'; or, when 'wanted' is not empty, uses
/// that directory, creating it and any missing parent directories if it
/// does not exist (an existing slot is reused as it stands, so that a job
/// can be restarted by hand). 'slot_out' is absolute, with no symbolic
/// link in it. False with a message in 'err' on failure.
bool prepare_slot_dir(const std::string& wanted, std::string& slot_out, std::string& err);

/// Creates directory 'path' and every missing directory above it (mode
/// 0770 before the file-creation mask). An existing directory is success.
/// False with a message in 'err' on failure.
bool make_dirs(const std::string& path, std::string& err);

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

/// Names of the tasks' checkpoint files that 'job_xml' names (the
/// "checkpoint_filename" of each "task"), as the wrapper looks for them
/// from the slot. Unreadable files give none.
std::vector<std::string> job_checkpoint_files(const std::string& job_xml);

/// A fabricated GPU family put into the host record ("--fake-gpu").
struct FAKE_GPU {
  int type = 0;   // PROC_TYPE_NVIDIA_GPU, PROC_TYPE_AMD_GPU or PROC_TYPE_INTEL_GPU
  int count = 1;  // devices, 1 to 64
};

/// Reads "KIND[:COUNT]" (KIND "nvidia", "ati" or "intel") into 'out'. False
/// with a message in 'err' when the text is not of that form.
bool parse_fake_gpu(const std::string& text, FAKE_GPU& out, std::string& err);

/// Reads the global-preferences file 'path' (the preferences outside any
/// venue) into 'prefs'. False with a message in 'err' when it cannot be
/// opened or read.
bool read_slot_prefs(const std::string& path, GLOBAL_PREFS& prefs, std::string& err);

/// What goes into the slot's "init_data.xml".
struct SLOT_INIT {
  std::string project_dir;  // the job directory
  std::string wu_name;
  int shm_key = -1;  // -1: the mapped file
  int client_pid = 0;
  double checkpoint_period = 60;
  double wu_cpu_time = 0;            // CPU seconds of earlier runs
  double starting_elapsed_time = 0;  // elapsed seconds of earlier runs
  int slot = 0;
  std::string prefs_file;      // global preferences; empty: the defaults
  std::vector<FAKE_GPU> gpus;  // fabricated GPUs; the first is assigned to the job
};

/// Writes "init_data.xml" into 'slot' through the init-data writer: the
/// job's figures, the host record of this machine (disk figures of the
/// slot's file system, no coprocessor but the fabricated ones), the
/// preferences of 'prefs_file' or the defaults, and an empty proxy record.
bool write_slot_init_data(const std::string& slot, const SLOT_INIT& init, std::string& err);
