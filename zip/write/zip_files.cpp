// zip/write/zip_files.cpp - the archive writer's list of files to add.
#include "zip/write/zip_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "zip/write/zip_errors.h"
#include "zip/write/zip_state.h"

namespace {

// File-type bits of the mode as the writer tells them apart. The regular
// file bit is shared with sockets (which then fail to open) and the
// directory bit with block devices (whose name then ends in '/').
constexpr mode_t MODE_REGULAR_BIT = 0x8000;
constexpr mode_t MODE_DIRECTORY_BIT = 0x4000;

// Each of the eight fields must match, not just device and inode, so a file whose size or times
// have changed since the first stat counts as a different one.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_mode == b.st_mode && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size &&
         a.st_mtime == b.st_mtime && a.st_ctime == b.st_ctime;
}

void offer(ZIP_STATE& st, const std::string& path) {
  std::string iname = zip_name_in_archive(path, st.pathput);
  if (iname.empty()) return;
  if (st.archive_existed) {
    struct stat s;
    if (::stat(path.c_str(), &s) == 0 && same_file(s, st.archive_stat)) return;
  }
  FOUND_ENTRY f;
  f.name = path;
  f.iname = iname;
  f.zname = iname;
  f.oname = iname;
  st.found.push_back(std::move(f));
}

}  // namespace

std::string zip_name_in_archive(const std::string& path, int pathput) noexcept {
  std::string s = path;
  if (s.size() >= 3 && s[0] == '/' && s[1] == '/' && s[2] != '/') {
    // "//host/share/rest": a path that is only the prefix leaves nothing.
    // Three slashes or more begin no host name: they are plain leading
    // slashes.
    const std::size_t host_end = s.find('/', 2);
    const std::size_t share_end =
        host_end == std::string::npos ? host_end : s.find('/', host_end + 1);
    s = share_end == std::string::npos ? std::string() : s.substr(share_end + 1);
  }
  std::size_t k = 0;
  while (k < s.size() && s[k] == '/') ++k;
  while (s.compare(k, 2, "./") == 0) k += 2;
  s.erase(0, k);
  // Without paths, "a/b/" leaves nothing after its last slash, so offer adds no entry for a
  // directory.
  if (pathput == 0) return s.substr(s.rfind('/') == std::string::npos ? 0 : s.rfind('/') + 1);

  const bool is_dir = !s.empty() && s.back() == '/';
  std::string out;
  std::size_t pos = 0;
  // Drops empty, "." and ".." parts without resolving them: "a/../b//c" becomes "a/b/c". The
  // trailing slash is lost here and put back below.
  while (pos <= s.size()) {
    std::size_t end = s.find('/', pos);
    if (end == std::string::npos) end = s.size();
    const std::string part = s.substr(pos, end - pos);
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out += part;
    }
    pos = end + 1;
  }
  if (is_dir && !out.empty()) out += '/';
  return out;
}

void zip_collect(ZIP_STATE& st, const std::string& path) noexcept {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) {
    zipwarn(st, "name not matched: ", path.c_str());
    return;
  }
  if (s.st_mode & MODE_REGULAR_BIT) {
    offer(st, path);
  } else if (s.st_mode & MODE_DIRECTORY_BIT) {
    // Directories are not descended into: say so, since the files inside
    // are what a user listing a directory usually wants.
    const std::string dir = !path.empty() && path.back() == '/' ? path : path + "/";
    if (zip_name_in_archive(dir, st.pathput).empty()) {
      zipwarn(st, "ignoring directory (its files are not added): ", path.c_str());
    } else {
      zipwarn(st, "storing the directory entry only (its files are not added): ", dir.c_str());
    }
    offer(st, dir);
  } else if (S_ISFIFO(s.st_mode)) {
    zipwarn(st, "ignoring FIFO (Named Pipe) - use -FI to read: ", path.c_str());
  } else {
    zipwarn(st, "ignoring special file: ", path.c_str());
  }
}

int check_dup(ZIP_STATE& st) noexcept {
  std::vector<FOUND_ENTRY>& f = st.found;
  std::vector<std::size_t> idx(f.size());
  std::iota(idx.begin(), idx.end(), std::size_t{0});

  // Same path twice: the first in list order stays.
  std::stable_sort(idx.begin(), idx.end(),
                   [&](std::size_t a, std::size_t b) { return f[a].name < f[b].name; });
  std::vector<bool> drop(f.size(), false);
  for (std::size_t i = 1; i < idx.size(); ++i) {
    if (f[idx[i]].name == f[idx[i - 1]].name) drop[idx[i]] = true;
  }
  std::vector<FOUND_ENTRY> kept;
  kept.reserve(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(f[i]));
  }
  f = std::move(kept);

  // Different paths, same name in the archive.
  idx.resize(f.size());
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  std::stable_sort(idx.begin(), idx.end(),
                   [&](std::size_t a, std::size_t b) { return f[a].zname < f[b].zname; });
  for (std::size_t i = 1; i < idx.size(); ++i) {
    const FOUND_ENTRY& a = f[idx[i - 1]];
    const FOUND_ENTRY& b = f[idx[i]];
    if (a.zname != b.zname) continue;
    if (st.noisy) {
      const std::string pad(21, ' ');
      std::string w = "  first full name: " + a.name + "\n" + pad + " second full name: " + b.name +
                      "\n" + pad + "name in zip file repeated: " + a.zname;
      if (st.pathput == 0) w += "\n                     this may be a result of using -j";
      zipwarn(st, w.c_str(), "");
    }
    return ziperr(st, ZE_PARMS, "cannot repeat names in zip file");
  }
  return ZE_OK;
}
