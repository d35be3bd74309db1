// zip/extract/name_mapping.cpp - from a member name to a path under the
// extraction root.
//
// The member name is walked component by component. "." and ".."
// directory components are dropped, so no path climbs above the root, and
// a leading "/" is stripped beforehand. Directory components are created
// as needed; one that exists but is not a directory (a symbolic link
// included, even one pointing to a directory) refuses the member, so that
// nothing is ever written through a link into a place outside the root.
#include "zip/extract/name_mapping.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"
#include "zip/extract/wildcard.h"
#include "zip/zip_format.h"

namespace {

// Paths of this length or more are refused for directories.
constexpr std::size_t DIR_PATH_LIMIT = UZ_PATH_MAX - 2;

// The component with control characters and 0xFF dropped; 'semicolon_out'
// receives the position of the last ";" (npos when none).
std::string filter_component(const char* begin, const char* end, std::size_t* semicolon_out) {
  std::string out;
  *semicolon_out = std::string::npos;
  for (const char* p = begin; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == 0xFF) continue;
    if (c == ';') *semicolon_out = out.size();
    out += static_cast<char>(c);
  }
  return out;
}

// True, after the message, when 'first' (a member's first path component
// under the root) is one of the caller's reserved names: the caller keeps
// its own files there, and a member of that name (a link above all) would
// have the caller write where the archive chose.
bool refuse_reserved(const UNZIP_STATE& g, const std::string& first, const char* name) {
  for (const std::string& pattern : g.opts.reserved) {
    if (wildcard_match(pattern.c_str(), first.c_str())) {
      uz_message("checkdir error:  %s is a reserved name\n                 unable to process %s.\n",
                 UZ_NAME(first.c_str()).c_str(), UZ_NAME(name).c_str());
      return true;
    }
  }
  return false;
}

void print_checkdir_not_dir(const std::string& path, const char* name) {
  uz_message(
      "checkdir error:  %s exists but is not directory\n                 unable to process %s.\n",
      UZ_NAME(path.c_str()).c_str(), UZ_NAME(name).c_str());
}

}  // namespace

int uz_make_root(UNZIP_STATE& g) noexcept {
  if (g.root.empty()) return UZ_OK;
  struct stat st;
  if (::stat(g.root.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return UZ_OK;
    errno = ENOTDIR;
  } else {
    // Missing parents of the root are made too, as "mkdir -p" would.
    for (std::size_t slash = g.root.find('/', 1); slash != std::string::npos;
         slash = g.root.find('/', slash + 1)) {
      std::string parent = g.root.substr(0, slash);
      if (::stat(parent.c_str(), &st) != 0) ::mkdir(parent.c_str(), 0777);
    }
    if (::mkdir(g.root.c_str(), 0777) == 0) return UZ_OK;
  }
  uz_message("checkdir:  cannot create extraction directory: %s\n           %s\n",
             UZ_NAME(g.root.c_str()).c_str(), std::strerror(errno));
  return UZ_ERR;
}

UZ_MAPPED uz_map_member_path(UNZIP_STATE& g, const UZ_MEMBER& m, char* name, std::string* path_out,
                             std::time_t atime, std::time_t mtime, int* status) noexcept {
  // ---- Clean-up of the name ----
  if (m.host == ZIP_HOST_FAT && std::strchr(name, '/') == nullptr &&
      std::strchr(name, '\\') != nullptr) {
    for (char* p = name; *p; ++p) {
      if (*p == '\\') *p = '/';
    }
    if (!g.backslash_warned) {
      uz_message("warning:  %s appears to use backslashes as path separators\n",
                 UZ_NAME(g.zipfn.c_str()).c_str());
      g.backslash_warned = true;
    }
    *status = uz_merge(*status, UZ_WARN);
  }
  if (name[0] == '/') {
    uz_message("warning:  stripped absolute path spec from %s\n", UZ_NAME(name).c_str());
    std::size_t skip = std::strspn(name, "/");
    std::memmove(name, name + skip, std::strlen(name + skip) + 1);
    *status = uz_merge(*status, UZ_WARN);
  }
  if (m.volume_label) {
    uz_message("   skipping: %-22s  %svolume label\n", UZ_NAME(name).c_str(), "");
    return UZ_MAPPED::skip;
  }
  // A directory marked by its DOS attribute alone gets the "/" that makes
  // it a directory entry (after the backslashes, which it may hold too).
  std::size_t len = std::strlen(name);
  if (m.dos_directory && len > 0 && len < UZ_NAME_MAX && name[len - 1] != '/') {
    name[len] = '/';
    name[len + 1] = '\0';
  }

  // ---- Directory components ----
  std::string path = g.root.empty() ? std::string() : g.root + "/";
  std::size_t name_len = std::strlen(name);
  bool is_dir_entry = name_len > 0 && name[name_len - 1] == '/';
  const char* p = name;
  const char* end = name + name_len;
  bool created_last = false;
  bool any_dir = false;
  std::string last_component;
  std::size_t last_semicolon = std::string::npos;
  while (p <= end) {
    const char* slash =
        static_cast<const char*>(std::memchr(p, '/', static_cast<std::size_t>(end - p)));
    const char* comp_end = slash ? slash : end;
    std::size_t semicolon;
    std::string comp = filter_component(p, comp_end, &semicolon);
    if (slash == nullptr) {
      last_component = comp;
      last_semicolon = semicolon;
      break;
    }
    p = slash + 1;
    if (comp.empty() || comp == "." || comp == "..") continue;
    if (!any_dir && refuse_reserved(g, comp, name)) {
      *status = uz_merge(*status, UZ_ERR);
      return UZ_MAPPED::skip;
    }
    path += comp;
    if (path.size() >= DIR_PATH_LIMIT) {
      uz_message("checkdir error:  path too long: %s\n", UZ_NAME(path.c_str()).c_str());
      *status = uz_merge(*status, UZ_ERR);
      return UZ_MAPPED::skip;
    }
    struct stat st;
    created_last = false;
    if (::lstat(path.c_str(), &st) != 0) {
      if (::mkdir(path.c_str(), 0777) != 0) {
        int err = errno;
        uz_message(
            "checkdir error:  cannot create %s\n                 %s\n                 unable to "
            "process %s.\n",
            UZ_NAME(path.c_str()).c_str(), std::strerror(err), UZ_NAME(name).c_str());
        *status = uz_merge(*status, UZ_ERR);
        return UZ_MAPPED::skip;
      }
      created_last = true;
      if (g.made_dirs != nullptr) {
        try {
          g.made_dirs->push_back(path);
        } catch (...) {
          // The directory is only left behind should the member be undone.
        }
      }
      if (g.opts.quiet == 0 && !is_dir_entry)
        uz_info("   creating: %s/\n", UZ_NAME(path.c_str()).c_str());
    } else if (!S_ISDIR(st.st_mode)) {
      print_checkdir_not_dir(path, name);
      *status = uz_merge(*status, UZ_ERR);
      return UZ_MAPPED::skip;
    }
    any_dir = true;
    path += '/';
  }

  // ---- Directory entry ----
  if (is_dir_entry) {
    if (any_dir && created_last) {
      std::string dir = path.substr(0, path.size() - 1);
      if (g.opts.quiet == 0) uz_info("   creating: %s\n", UZ_NAME(path.c_str()).c_str());
      unsigned mode = m.mode & 0777u;
      struct stat st;
      if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_ISGID)) mode |= S_ISGID;
      if (::chmod(dir.c_str(), mode | 0700u) != 0) {
        uz_message("chmod (directory attributes) error: %s\n", std::strerror(errno));
      }
      try {
        g.dirs.push_back(UZ_DEFERRED_DIR{dir, mode, atime, mtime});
      } catch (...) {
        uz_message("warning:  cannot alloc memory for dir times/permissions/UID/GID\n");
        *status = uz_merge(*status, UZ_WARN);
      }
    }
    *path_out = path;
    return UZ_MAPPED::directory_done;
  }

  // ---- Final component ----
  if (last_semicolon != std::string::npos) {
    bool digits = true;
    for (std::size_t i = last_semicolon + 1; i < last_component.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(last_component[i]))) digits = false;
    }
    if (digits) last_component.resize(last_semicolon);
  }
  if (last_component == ".") {
    last_component = "_";
  } else if (last_component == "..") {
    last_component = "__";
  }
  if (last_component.empty()) {
    uz_message("mapname:  conversion of %s failed\n", UZ_NAME(name).c_str());
    *status = uz_merge(*status, UZ_ERR);
    return UZ_MAPPED::skip;
  }
  if (!any_dir && refuse_reserved(g, last_component, name)) {
    *status = uz_merge(*status, UZ_ERR);
    return UZ_MAPPED::skip;
  }
  std::string full = path + last_component;
  if (full.size() >= UZ_PATH_MAX) {
    std::string cut = full.substr(0, UZ_PATH_MAX - 1);
    uz_message(
        "checkdir warning:  path too long; truncating\n                   %s\n                -> "
        "%s\n",
        UZ_NAME(full.c_str()).c_str(), UZ_NAME(cut.c_str()).c_str());
    full = cut;
    *status = uz_merge(*status, UZ_WARN);
  }
  *path_out = full;
  return UZ_MAPPED::file;
}
