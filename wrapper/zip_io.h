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

/// The names of the files that the wrapper and the runtime keep in the slot
/// (checkpoint, lists, markers, lock file, log, "temp.zip" and their
/// temporaries). No member of an input archive may take one of them.
const std::vector<std::string>& wrapper_reserved_names() noexcept;

/// True when the input archives are kept after unpacking: the working
/// directory holds no init data, so the wrapper runs standalone (by hand,
/// in a folder of the user's own) rather than in a client's slot.
bool unzip_keeps_archives() noexcept;

/// Unpacks every input archive of the job, in file order, into the working
/// directory (existing files are replaced; a member named like one of
/// wrapper_reserved_names() is refused with "checkdir error:  <name> is a
/// reserved name", which fails the archive), so that a restart does not
/// unpack again: in a client's slot the archive's logical name is deleted
/// there (a soft-link file: only the link); standalone
/// (unzip_keeps_archives) the archive stays and its logical name is added
/// to UNPACKED_INPUTS_LIST, written whole before the next step. A name
/// listed there, or with no file in the working directory, is skipped.
/// Returns 0; the extractor's result after "kavri_unzip() error: <code>"
/// when an archive cannot be unpacked (the later ones are left alone); or
/// the code of a list that cannot be written, after its message. A name
/// that cannot be deleted prints "kavri_delete_file() error: <code>" and
/// the loop goes on.
int do_unzip_inputs() noexcept;

/// Appends the names of the list of unpacked input archives at
/// 'list_path' (UNPACKED_INPUTS_LIST of a directory) to 'names'; a missing
/// list adds nothing.
void read_unpacked_inputs(const std::string& list_path, std::vector<std::string>& names) noexcept;

/// Removes what an interrupted run left: the archive writer's temporary
/// files that appeared after packing began (told by the names recorded in
/// PACKING_FILE_LIST then), each with "<prefix> removing <name>, left by an
/// interrupted packing", and the wrapper's own temporary files. Called at
/// every start, before anything else is written.
void clean_interrupted_packing() noexcept;

/// Writes "initial_file_list": the working directory's entry names, one a
/// line, in listing order, under the temporary name (a file made new)
/// first, flushed to disk, and then renamed; the rename is flushed too.
/// Returns 0; or, after its message, ERR_FOPEN ("kavri_fopen() error:
/// <code>") when the temporary file cannot be created, ERR_FWRITE
/// ("fwrite() error: <code>") when it cannot be written completely (it is
/// deleted), or the rename's code ("kavri_rename() error: <code>") when it
/// cannot be moved into place.
int get_initial_file_list() noexcept;

/// The first start's record when an output archive is wanted, ordered so
/// that a crash or a failed write at any instant either repeats it or
/// leaves it whole: "initial_file_list" first, then the checkpoint 0, 0.0.
/// The list is written once per job and never removed, so a list in place
/// is kept (a crash came between the two; the checkpoint is written when
/// 'have_checkpoint' is false). Returns 0; the code of get_initial_file_list
/// after its message; or ERR_FILE_MISSING, after "<prefix>
/// wrapper_checkpoint.txt exists but initial_file_list does not; the job
/// cannot tell its outputs", when only the checkpoint is there.
int record_first_start(bool have_checkpoint) noexcept;

/// Appends the names of "initial_file_list" to 'names', each stripped of
/// surrounding white space; a missing file adds nothing.
void read_initial_file_list(std::vector<std::string>& names) noexcept;

/// Appends to 'names', in listing order, every entry of the working
/// directory that is not in the initial file list and whose name one of the
/// job's patterns matches (each name once). Never listed: the wrapper's own
/// temporary files and what an interrupted packing left. A symbolic link is
/// listed like a file (the writer packs the file it points at).
void get_zip_inputs(std::vector<std::string>& names) noexcept;

/// Makes the output archive after the last task: packs the names of
/// get_zip_inputs into "temp.zip" and renames it to the physical path of the
/// output archive's logical name. Does nothing when no output archive is
/// configured or a file already exists at that physical path (an archive
/// made by an earlier run) and is a complete archive (zip_archive_complete);
/// anything else there is removed, after "<prefix> output archive <path> is
/// not a complete archive; making it again". Before packing, the slot's
/// names are recorded in PACKING_FILE_LIST. The archive is moved with
/// kavri_move_whole, so its place holds the whole archive or what it held
/// before. With nothing to pack the archive writer ends the process with
/// status 12. Returns 0; ERR_FWRITE when the list of names cannot be
/// written (after its message); the writer's result after "kavri_zip()
/// failed: <code>" when packing fails, or the move's code after "failed to
/// rename temp.zip: <code>" when the archive cannot be moved.
int do_zip_outputs() noexcept;

/// True when 'names' holds a string equal to 'name' (case-sensitive).
bool in_vector(const std::string& name, const std::vector<std::string>& names) noexcept;
