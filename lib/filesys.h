// lib/filesys.h - files and directories: tests, sizes, renaming, deleting,
// copying, creating and removing, over plain NUL-terminated paths.
//
// Paths are at most KAVRI_PATH_LEN bytes including the terminator. Renaming
// and deleting, which can fail transiently while another program holds the
// file, are retried with random waits for a bounded time.
#pragma once

#include <cstddef>
#include <string>

/// The system's path limit, terminator included.
inline constexpr std::size_t KAVRI_PATH_LEN = 1024;

/// Seconds that kavri_rename and kavri_delete_file go on retrying after the
/// first failure.
inline constexpr double KAVRI_FILE_RETRY_SECS = 5;

/// Path of the last file that kavri_delete_file failed to remove ("" if none).
extern char kavri_failed_file[KAVRI_PATH_LEN];

/// True if stat succeeds: a symbolic link to a missing file counts as missing.
bool kavri_file_exists(const char* path) noexcept;
/// True if lstat succeeds: the entry itself, link or not, exists.
bool kavri_file_or_symlink_exists(const char* path) noexcept;
/// The entry itself (lstat) is a regular file; a link to a file is not.
bool is_file(const char* path) noexcept;
/// The entry itself (lstat) is a directory; a link to a directory is not.
bool is_dir(const char* path) noexcept;
/// The entry itself (lstat) is a symbolic link.
bool is_symlink(const char* path) noexcept;
/// As is_file / is_dir, but following symbolic links (stat).
bool is_file_follow_symlinks(const char* path) noexcept;
bool is_dir_follow_symlinks(const char* path) noexcept;

/// Size in bytes (stat, following links) into 'size'. Returns 0, or
/// ERR_NOT_FOUND if stat fails ('size' unchanged).
int file_size(const char* path, double& size) noexcept;

/// Renames 'old_path' to 'new_path'. When the system's rename refuses because
/// the two are on different file systems, the file is moved with "/bin/mv".
/// A failure is retried after random waits of 0 to 2 s until
/// KAVRI_FILE_RETRY_SECS have passed. Returns 0 or ERR_RENAME.
int kavri_rename(const char* old_path, const char* new_path) noexcept;

/// Moves 'old_path' to 'new_path' so that 'new_path' only ever holds the
/// whole file: a rename where the system allows it (other failures are
/// retried as by kavri_rename); across file systems a copy to a new
/// temporary file beside 'new_path' (".<name>.partXXXXXX"), flushed to disk
/// and given the mode of 'old_path', which is then renamed over 'new_path';
/// the directory entry is flushed too, and 'old_path' removed. When any
/// step of the copy fails (a full disk) the partial copy is removed, both
/// 'old_path' and whatever stood at 'new_path' stay as they were, and
/// ERR_RENAME is returned. Returns 0 or ERR_RENAME.
int kavri_move_whole(const char* old_path, const char* new_path) noexcept;

/// Flushes the directory 'path' (its entries: a rename or a new file in it)
/// to disk. Returns 0, or ERR_FSYNC when it cannot be opened or flushed.
int kavri_sync_dir(const char* path) noexcept;

/// Removes a file (or a symbolic link, not its target). A path that names no
/// entry is success. A failure is retried after random waits of 0 to 2 s
/// until KAVRI_FILE_RETRY_SECS have passed; then the path is copied into
/// kavri_failed_file and ERR_UNLINK returned.
int kavri_delete_file(const char* path) noexcept;

/// Copies the bytes of 'src' to 'dst' (replaced or created), then gives 'dst'
/// the owner, group and mode of 'src' as far as the caller may (failures
/// there are ignored). Copying a file onto itself leaves it untouched.
/// Returns 0; ERR_FOPEN if either file cannot be opened ('dst' is not touched
/// when 'src' cannot be opened); ERR_FREAD if reading 'src' fails; ERR_FWRITE
/// if a write to 'dst' or closing it fails.
int kavri_copy(const char* src, const char* dst) noexcept;

/// Creates an empty file unless 'path' exists (following links). Returns 0,
/// or -1 if the file cannot be created.
int kavri_touch_file(const char* path) noexcept;

/// Cuts or extends the file to 'size' bytes. Returns 0 or ERR_TRUNCATE
/// (also for a negative or non-finite size).
int kavri_truncate(const char* path, double size) noexcept;

/// Creates the directory with mode 0771 exactly (the file-creation mask is not
/// applied). An existing directory is success at once. Returns 0 or ERR_MKDIR.
int kavri_mkdir(const char* path) noexcept;

/// Creates every directory named on the way to 'filepath' below 'dirpath':
/// for "a" and "b/c/file" that is a/b and a/b/c, not the file. Existing ones
/// are fine. Returns 0, ERR_BUFFER_OVERFLOW if the two lengths add up to
/// KAVRI_PATH_LEN or more, or the first error of kavri_mkdir.
int kavri_make_dirs(const char* dirpath, const char* filepath) noexcept;

/// Removes an empty directory. Returns 0 or ERR_RMDIR.
int kavri_rmdir(const char* path) noexcept;

/// Gives the file the group 'gid', keeping its owner; gid 0 does nothing.
/// Returns 0 or ERR_CHOWN.
int kavri_chown(const char* path, unsigned gid) noexcept;

/// The current directory into 'buf' of KAVRI_PATH_LEN bytes ("" if it cannot
/// be read).
void kavri_getcwd(char* buf) noexcept;

/// Into 'path_out' (KAVRI_PATH_LEN bytes): the current directory, then "/"
/// and 'relname' unless 'relname' is empty. Returns 0, or ERR_BUFFER_OVERFLOW
/// when the result was cut to fit (it is still NUL-terminated).
int relative_to_absolute(const char* relname, char* path_out) noexcept;

/// Size of the file system holding 'path' ('total') and the space that
/// unprivileged users may still fill ('free'), in bytes. On failure prints
/// the system error after "statvfs" to standard error and returns ERR_STATFS.
int get_filesystem_info(double& total, double& free, const char* path) noexcept;

/// Reads the file into a fresh buffer that the caller frees with free(),
/// NUL-terminated after the bytes read. With 'max_len' non-zero and the file
/// longer, only 'max_len' bytes are read: its last ones when 'tail' is set,
/// else its first. Returns 0 ('buf' set); ERR_NOT_FOUND if the file does not
/// exist; ERR_FOPEN if it cannot be opened; ERR_MALLOC; ERR_FREAD if reading
/// fails. 'buf' is untouched on failure.
int read_file_malloc(const char* path, char*& buf, std::size_t max_len = 0,
                     bool tail = false) noexcept;

/// The same into 'out', which is cleared first (and stays empty on failure).
/// The text ends at the first NUL byte of the file.
int read_file_string(const char* path, std::string& out, std::size_t max_len = 0,
                     bool tail = false) noexcept;
