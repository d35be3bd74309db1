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
/// (checkpoint, lists, markers, lock files, log, "temp.zip" and their
/// temporaries) and of the client's files they open or map there (init
/// data, job file, "kavri_mmap_file", "trickle_up.xml"). No member of an
/// input archive may take one of them, nor the output archive's name.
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
/// listed there, or with no file in the working directory, is skipped. The
/// extractor uses no more threads than the client gave the job CPUs
/// (job_archive_threads). Returns 0; the extractor's result after "kavri_unzip() error: <code>"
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

/// Fixes the output archive's place for the whole job: the physical path
/// of its logical name as resolved at the first start, before anything is
/// unpacked or run, kept in OUTPUT_ARCHIVE_NOTE (written whole) and read
/// back from there at every later start. Nothing without an output
/// archive. Returns 0; or, after its message, the code of the failed step
/// when the note cannot be written.
int keep_output_archive_path() noexcept;

/// Makes the output archive after the last task: packs the names of
/// get_zip_inputs into "temp.zip", notes its size and CRC-32 (in
/// OUTPUT_ARCHIVE_NOTE, before the move) and moves it to the kept place
/// (keep_output_archive_path; taken now when it was not kept yet). Does
/// nothing when no output archive is configured, or when the archive this
/// job made is at the place already (a restart after it was moved there:
/// the same size and CRC-32, and whole). Fails, touching nothing there, when
/// the logical name resolves to another place now ("<prefix> output archive
/// <name> names <path> now, not <path> as when the job started; the job
/// fails") or when anything else is at the place (a task's file, a link, a
/// cut file: "<prefix> output archive <name>: <path> is already there and
/// was not made by this job; not replaced, the job fails"); ERR_INVALID_PARAM
/// then. Before packing, the slot's names are recorded in
/// PACKING_FILE_LIST. The writer uses no more threads than the client
/// gave the job CPUs (job_archive_threads). The archive is moved with
/// kavri_move_whole, so its
/// place holds the whole archive or nothing. With nothing to pack the
/// archive writer ends the process with status 12, and a writer's fatal
/// error (a write past a full disk or a file-size limit) with its own
/// status (14). Returns 0; ERR_FWRITE when a list or the note cannot be
/// written (after its message); the writer's result after "kavri_zip()
/// failed: <code>" when packing fails, or the move's code after "failed to
/// rename temp.zip: <code>" when the archive cannot be moved.
int do_zip_outputs() noexcept;

/// True when 'names' holds a string equal to 'name' (case-sensitive).
bool in_vector(const std::string& name, const std::vector<std::string>& names) noexcept;
