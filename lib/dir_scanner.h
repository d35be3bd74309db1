// lib/dir_scanner.h - listing directories, their total size and emptying them.
#pragma once

#include <dirent.h>

#include <string>

/// An open directory stream of dir_open; null when none.
using DIRREF = DIR*;

/// Opens the directory for dir_scan; null if it cannot be opened.
DIRREF dir_open(const char* path) noexcept;

/// The next entry of 'handle' other than "." and ".." (hidden names are
/// returned), copied into 'name_out' of 'size' bytes (cut to fit, always
/// NUL-terminated) unless 'name_out' is null. Returns 0, or ERR_READDIR at
/// the end of the directory or for a null handle.
int dir_scan(char* name_out, DIRREF handle, int size) noexcept;

/// Closes a handle of dir_open; a null handle is ignored.
void dir_close(DIRREF handle) noexcept;

/// An iterator over the entries of one directory that skips every name that
/// begins with ".". Entries come in the order the system returns them.
class DirScanner {
 public:
  /// Opens 'path'; a directory that cannot be opened yields no entries.
  explicit DirScanner(const std::string& path) noexcept;
  ~DirScanner();
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;

  /// The next entry's name into 'name'; false at the end or when the
  /// directory could not be opened ('name' then unchanged).
  bool scan(std::string& name) noexcept;

 private:
  DIR* dirp_;
};

/// Total size in bytes of the regular files in 'path', with those of its
/// subdirectories when 'recurse' is set. Symbolic links are neither counted
/// nor followed. Returns 0, or ERR_OPENDIR if 'path' cannot be opened
/// ('size' is 0 then).
int dir_size(const char* path, double& size, bool recurse = true) noexcept;

/// Removes everything inside the directory 'path', keeping the directory. A
/// symbolic link is removed, never followed. Returns 0 (also when 'path'
/// cannot be opened) or the error of the first entry that could not be
/// deleted (kavri_delete_file).
int clean_out_dir(const char* path) noexcept;

/// True if the directory cannot be opened or holds nothing besides "." and
/// "..".
bool is_dir_empty(const char* path) noexcept;
