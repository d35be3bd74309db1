// zip/kavri_zip.h - the archive entry points: packing a list of files into
// a new archive, unpacking an archive, and extracting one member into
// memory.
//
// Each call forms the words of a command line, from which the archive
// writer's or the extractor's command fills its request (zip_command,
// unzip_command); the words of ZIPOPT or ZIP, and of UNZIP or UNZIPOPT,
// come first as on any command line. Calls must not overlap: they install
// process-wide signal handlers (and, in pack mode, an out-of-memory
// handler) for their duration, and run on the calling thread, with worker
// threads that live only within the call (as many as KAVRI_ZIP_THREADS
// says, else one per core; the results do not depend on the number).
#pragma once

#include <string>
#include <vector>

/// Modes of kavri_zip: ZIP_COMPRESS packs; any other value (ZIP_EXTRACT)
/// unpacks.
inline constexpr int ZIP_EXTRACT = 0;
inline constexpr int ZIP_COMPRESS = 1;

/// Result of the unpack mode when no file exists at the archive path.
inline constexpr int KAVRI_ZIP_NO_ARCHIVE = 2;

/// The argument words kavri_zip passes on, program name first (the null
/// pointer that ends the vector is not included); there are always
/// n + 3 of them for a list of n files (n = 0 for a null list).
///   pack:   "zip" "-j9q" archive file1 ... filen
///   unpack: "unzip" "-oq" archive, then with exactly one entry "-d" followed
///           by it (the directory to extract into); with two or more
///           entries the entries are not used and n empty words follow.
std::vector<std::string> kavri_zip_arguments(int mode, const std::string& archive,
                                             const std::vector<std::string>* files) noexcept;

/// Packs or unpacks.
///
/// Pack mode (ZIP_COMPRESS): any entry at 'archive' is deleted first (so it
/// is gone whatever the writer's outcome; a symbolic link there is removed,
/// never written through), then the writer makes a new
/// archive of the listed files with their directory parts dropped, at level
/// 9, quietly. Returns 0 when every listed file that was found is in the
/// archive, 18 when the archive was written but some file could not be
/// read. Every other outcome of the writer ends the process here (after
/// its message, with the temporary archive deleted) with the writer's code
/// as exit status: 12 "Nothing to do!" for a null or empty list, or when
/// none of the files exist; 9 for an interrupt; 4 for no memory.
///
/// Unpack mode: the archive is extracted, replacing existing files without
/// asking, quietly, into the current directory or, when 'files' holds
/// exactly one entry, into the directory it names (created if missing).
/// Returns KAVRI_ZIP_NO_ARCHIVE (2) without calling the extractor when no
/// file exists at 'archive', otherwise the extractor's status (0 success,
/// 1 warnings, others see unzip_run()). An interrupt ends the process with
/// status 80 meanwhile.
///
/// Arguments of any length are passed whole.
int kavri_zip(int mode, const std::string& archive, const std::vector<std::string>* files) noexcept;

/// Unpack mode of kavri_zip into the current directory, except that no
/// member may take one of the 'reserved' names (shell-style patterns) as
/// the first component of its path there: such a member is refused with
/// "checkdir error:  <name> is a reserved name" and "unable to process
/// <member>.", status 2, and extraction goes on with the next. The caller
/// names the files it keeps beside the unpacked ones, so that no archive
/// can put a link (or anything else) in their place. Results as kavri_zip.
int kavri_unzip_reserving(const std::string& archive,
                          const std::vector<std::string>& reserved) noexcept;

/// kavri_zip with a one-entry list holding 'file' (in unpack mode: the
/// directory to extract into).
int kavri_zip(int mode, const std::string& archive, const std::string& file) noexcept;

/// The same for callers outside the system, exported under its plain name:
/// null strings count as empty ones.
extern "C" int kavri_zip(int mode, const char* archive, const char* file) noexcept;

/// Extracts the member named exactly 'member' of 'archive' into 'contents'
/// (all its bytes, zero bytes included). Returns 1 when the member was
/// extracted (with success or a warning), 0 when it was not; 'contents' is
/// then left unchanged. Warnings and errors are printed on standard output.
int kavri_UnzipToMemory(char* archive, char* member, std::string& contents) noexcept;

/// What a result of kavri_zip in 'mode' means, for a log line: the
/// writer's message for its codes in pack mode (18: "File not found or no
/// read permission"), the extractor's status in unpack mode (2: "error in
/// the archive or a member, or no archive at the path"). "unknown status"
/// for other values. Never null.
const char* kavri_zip_status_text(int mode, int status) noexcept;
