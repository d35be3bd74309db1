// lib/slot_files.h - the names of the files that the client, the runtime and
// the wrapper keep in a slot directory.
//
// One list for every program of the project, so that the client simulator,
// the runtime and the wrapper can never disagree on a name.
#pragma once

// Written by the client, read by the runtime and the wrapper.
inline constexpr const char* INIT_DATA_FILE = "init_data.xml";
inline constexpr const char* MMAPPED_FILE_NAME = "kavri_mmap_file";
inline constexpr const char* JOB_FILE_NAME = "job.xml";

// The runtime's own files.
inline constexpr const char* LOCKFILE_NAME = "kavri_lockfile";
inline constexpr const char* FINISH_MARKER_NAME = "kavri_finish_called";
inline constexpr const char* TEMPORARY_EXIT_NAME = "kavri_temporary_exit";
inline constexpr const char* STDERR_PREFIX = "stderr";  // stderr.txt, stderr.old
inline constexpr const char* STDOUT_PREFIX = "stdout";  // stdout.txt, stdout.old
inline constexpr const char* STDERR_FILE_NAME = "stderr.txt";
inline constexpr const char* STDERR_ARCHIVE_NAME = "stderr.old";
inline constexpr const char* TRICKLE_UP_FILE = "trickle_up.xml";
inline constexpr const char* UPLOAD_FILE_REQ_PREFIX = "kavri_ufr_";
inline constexpr const char* UPLOAD_FILE_STATUS_PREFIX = "kavri_ufs_";

// The wrapper's own files.
inline constexpr const char* CHECKPOINT_FILE_NAME = "wrapper_checkpoint.txt";
// Locked by the wrapper and held by its tasks' guardians: free once all of
// them are gone, which a restart waits for.
inline constexpr const char* GUARDIAN_LOCK_NAME = "wrapper_guardians";
inline constexpr const char* INITIAL_FILE_LIST = "initial_file_list";
inline constexpr const char* INITIAL_FILE_LIST_TEMP = "initial_file_list_temp";
inline constexpr const char* ZIP_OUTPUT_TEMP = "temp.zip";
// Standalone, the input archives are kept: the logical names of those
// unpacked so far, so that a restart does not unpack them again.
inline constexpr const char* UNPACKED_INPUTS_LIST = "wrapper_unpacked_inputs.txt";
inline constexpr const char* UNPACKED_INPUTS_TEMP = "wrapper_unpacked_inputs.txt.tmp";
// The slot's names when packing the output archive began: a restart tells
// by it what an interrupted packing left behind.
inline constexpr const char* PACKING_FILE_LIST = "zip_output_file_list";
inline constexpr const char* PACKING_FILE_LIST_TEMP = "zip_output_file_list_temp";
// The output archive's physical path as resolved when the job started, and
// once it is packed the size and CRC-32 of the archive the wrapper made:
// a restart tells its own archive at that place from anything else.
inline constexpr const char* OUTPUT_ARCHIVE_NOTE = "zip_output_archive";
inline constexpr const char* OUTPUT_ARCHIVE_NOTE_TEMP = "zip_output_archive_temp";
