// wrapper/zip_io.h - the driver's archive steps: unpacking the input
// archives, recording the names present before the first task, and packing
// the new output files.
//
// The archive steps themselves are not built yet: a job that names no
// input archive and no output archive needs none of them and runs; a job
// that names one ends the wrapper with status 1 and a message saying that
// the step is not available, before any task runs or (for the output
// archive) in place of packing.
#pragma once

/// Unpacks every input archive named by the job into the working
/// directory. With none named, does nothing.
void do_unzip_inputs() noexcept;

/// Writes "initial_file_list"; called at a first start when an output
/// archive is configured.
void get_initial_file_list() noexcept;

/// Makes the output archive after the last task. With none configured,
/// does nothing.
void do_zip_outputs() noexcept;
