// lib/dir_scanner.cpp - listing directories, their total size and emptying them.
#include "lib/dir_scanner.h"

#include <unistd.h>

#include <cstring>

#include "lib/error_numbers.h"
#include "lib/filesys.h"

namespace {

bool is_dot_or_dotdot(const char* name) noexcept {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

DIRREF dir_open(const char* path) noexcept { return opendir(path); }

int dir_scan(char* name_out, DIRREF handle, int size) noexcept {
  if (!handle) return ERR_READDIR;
  for (;;) {
    const dirent* de = readdir(handle);
    if (!de) return ERR_READDIR;
    if (is_dot_or_dotdot(de->d_name)) continue;
    if (name_out && size > 0) {
      const std::size_t cap = static_cast<std::size_t>(size);
      const std::size_t n = strnlen(de->d_name, cap - 1);
      memcpy(name_out, de->d_name, n);
      name_out[n] = '\0';
    }
    return 0;
  }
}

void dir_close(DIRREF handle) noexcept {
  if (handle) closedir(handle);
}

DirScanner::DirScanner(const std::string& path) noexcept : dirp_(opendir(path.c_str())) {}

DirScanner::~DirScanner() {
  if (dirp_) closedir(dirp_);
}

bool DirScanner::scan(std::string& name) noexcept {
  if (!dirp_) return false;
  for (;;) {
    const dirent* de = readdir(dirp_);
    if (!de) return false;
    if (de->d_name[0] == '.') continue;
    name = de->d_name;
    return true;
  }
}

// Entry paths are built as std::string rather than in bounded buffers: a
// path cut to fit could name a different, existing file, and clean_out_dir
// would then delete that one.

int dir_size(const char* path, double& size, bool recurse) noexcept {
  size = 0;
  DIR* dirp = opendir(path);
  if (!dirp) return ERR_OPENDIR;
  char name[256];
  while (dir_scan(name, dirp, sizeof name) == 0) {
    const std::string sub = std::string(path) + "/" + name;
    if (is_dir(sub.c_str())) {
      double sub_size = 0;
      if (recurse && dir_size(sub.c_str(), sub_size, true) == 0) size += sub_size;
    } else if (is_file(sub.c_str())) {
      double file_bytes = 0;
      if (file_size(sub.c_str(), file_bytes) == 0) size += file_bytes;
    }
  }
  closedir(dirp);
  return 0;
}

int clean_out_dir(const char* path) noexcept {
  DIR* dirp = opendir(path);
  if (!dirp) return 0;
  char name[256];
  while (dir_scan(name, dirp, sizeof name) == 0) {
    const std::string sub = std::string(path) + "/" + name;
    // Only a real directory is emptied and removed. Opening a symbolic link
    // to a directory would empty the directory it points to, which may lie
    // anywhere; the link itself is deleted like a file below.
    if (is_dir(sub.c_str())) {
      clean_out_dir(sub.c_str());
      rmdir(sub.c_str());
    }
    const int rc = kavri_delete_file(sub.c_str());
    if (rc) {
      closedir(dirp);
      return rc;
    }
  }
  closedir(dirp);
  return 0;
}

bool is_dir_empty(const char* path) noexcept {
  DIR* dirp = opendir(path);
  if (!dirp) return true;
  const bool empty = dir_scan(nullptr, dirp, 0) != 0;
  closedir(dirp);
  return empty;
}
