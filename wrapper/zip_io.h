// wrapper/zip_io.h - the driver's archive steps: unpacking the input
// archives, recording the names present before the first task, and packing
// the new output files whose names match the job's patterns.
//
// The files these steps keep in the slot are named in lib/slot_files.h:
// INITIAL_FILE_LIST (written as INITIAL_FILE_LIST_TEMP until complete) and
// ZIP_OUTPUT_TEMP, where the output archive is built before it is moved to
// its place.
//
// A failed step below prints its message on standard error and returns a
// non-zero result; the job cannot go on after it, and the driver ends the
// wrapper with a plain exit and status 1 (no runtime finish).
#pragma once

#include <string>
#include <vector>

/// Unpacks every input archive of the job, in file order, into the working
/// directory (existing files are replaced), then deletes the archive's
/// logical name there (a soft-link file: only the link), so that a restart
/// does not unpack again. A name with no file in the working directory is
/// skipped. Returns 0; or the extractor's result after "kavri_unzip()
/// error: <code>" when an archive cannot be unpacked (the later ones are
/// left alone). A name that cannot be deleted prints
/// "kavri_delete_file() error: <code>" and the loop goes on.
int do_unzip_inputs() noexcept;

/// Writes "initial_file_list": the working directory's entry names, one a
/// line, in listing order, under the temporary name first and then renamed.
/// Returns 0; or, after its message, ERR_FOPEN ("kavri_fopen() error:
/// <code>") when the temporary file cannot be created, ERR_FWRITE
/// ("fwrite() error: <code>") when it cannot be written completely (it is
/// deleted), or the rename's code ("kavri_rename() error: <code>") when it
/// cannot be moved into place.
int get_initial_file_list() noexcept;

/// Appends the names of "initial_file_list" to 'names', each stripped of
/// surrounding white space; a missing file adds nothing.
void read_initial_file_list(std::vector<std::string>& names) noexcept;

/// Appends to 'names', in listing order, every entry of the working
/// directory that is not in the initial file list and whose name one of the
/// job's patterns matches (each name once).
void get_zip_inputs(std::vector<std::string>& names) noexcept;

/// Makes the output archive after the last task: packs the names of
/// get_zip_inputs into "temp.zip" and renames it to the physical path of the
/// output archive's logical name. Does nothing when no output archive is
/// configured or a file already exists at that physical path (an archive
/// made by an earlier run). With nothing to pack the archive writer ends the
/// process with status 12. Returns 0; or the writer's result after
/// "kavri_zip() failed: <code>" when packing fails, or the rename's code
/// after "failed to rename temp.zip: <code>" when the archive cannot be
/// moved.
int do_zip_outputs() noexcept;

/// True when 'names' holds a string equal to 'name' (case-sensitive).
bool in_vector(const std::string& name, const std::vector<std::string>& names) noexcept;
