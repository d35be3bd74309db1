// wrapper/checkpoint.h - the wrapper's task-level checkpoint file.
//
// "wrapper_checkpoint.txt" in the working directory holds one line,
// "<tasks completed> <cpu seconds>" ("%d %f\n"): how many tasks, counted
// from the first, have ended successfully, and the job's CPU time then. Its
// name, CHECKPOINT_FILE_NAME, is in lib/slot_files.h with the slot's other
// file names.
#pragma once

/// The file is first written under this name and then renamed over the
/// old one, so that a reader never sees a partly written line.
inline constexpr const char* CHECKPOINT_TEMP_NAME = "wrapper_checkpoint.txt.tmp";

/// Reads the checkpoint file. Both values are set to 0 first. Returns
/// ERR_FOPEN when the file cannot be opened (a first start),
/// ERR_INVALID_PARAM when it is not a regular file (a FIFO, a directory:
/// it is not opened for reading, so nothing waits on it); otherwise 0,
/// and the values are taken only when the line holds both fields: an
/// integer that fits an int followed by a finite number. Anything else is
/// read as 0 tasks completed and CPU time 0.
int read_checkpoint(int& ntasks_completed, double& cpu) noexcept;

/// Parses the text of a checkpoint file as read_checkpoint does. Returns
/// true and sets both values when the text holds both fields, else false
/// and leaves them alone.
bool parse_checkpoint_text(const char* text, int& ntasks_completed, double& cpu) noexcept;

/// Writes the checkpoint inside the runtime's critical section: the line
/// goes to CHECKPOINT_TEMP_NAME, which is flushed to disk and renamed over
/// "wrapper_checkpoint.txt"; then the runtime is told that a checkpoint was
/// completed (which also leaves the critical section). If any step fails
/// the old file stays as it was, the temporary file is removed, the
/// critical section is left and the job goes on. Returns 0 or the code of
/// the failed step (ERR_FOPEN, ERR_FWRITE, ERR_RENAME).
int write_checkpoint(int ntasks_completed, double cpu) noexcept;
