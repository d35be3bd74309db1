// zip/file_list.cpp - directory listings for the archive entry points.
#include "zip/file_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "lib/dir_scanner.h"
#include "lib/filesys.h"

namespace {

// The flags of the latest kavri_filelist call, read by StringVectorSort.
struct FILELIST_STATE {
  unsigned char sort_flags = 0;
};
FILELIST_STATE g_filelist;

// Modification time in whole seconds; 0 when the status cannot be read,
// so that such paths sort as the oldest instead of by stale stack bytes. A
// path listed with backslash separators is found with slashes.
long long mtime_of(const std::string& path) {
  struct stat s;
  if (::stat(path.c_str(), &s) == 0) return static_cast<long long>(s.st_mtime);
  if (path.find('\\') == std::string::npos) return 0;
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (::stat(slashed.c_str(), &s) != 0) return 0;
  return static_cast<long long>(s.st_mtime);
}

// The parts of a pattern. A pattern without "|" is followed by an empty
// part, which any name matches at its position; this keeps the old rule
// that a match must leave the search one past its start inside the name.
std::vector<std::string> split_pattern(const std::string& pattern) {
  std::vector<std::string> parts;
  if (pattern == "*" || pattern == "*.*") {
    parts.emplace_back();
  } else {
    std::size_t begin = 0;
    for (std::size_t bar = pattern.find('|'); bar != std::string::npos;
         bar = pattern.find('|', begin)) {
      parts.push_back(pattern.substr(begin, bar - begin));
      begin = bar + 1;
    }
    parts.push_back(pattern.substr(begin));
  }
  if (parts.size() == 1) parts.emplace_back();
  return parts;
}

bool parts_match(const std::string& name, const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& part : parts) {
    const std::size_t at = name.find(part, from);
    if (at == std::string::npos) return false;
    from = at + 1;
  }
  return true;
}

// A merge sort that stays inside the list whatever the comparator answers.
// StringVectorSort is not a consistent order for every flag combination
// (both directions at once, or a name test falling through to a time test),
// and times may change between two comparisons; a library sort given such
// a comparator may read outside the range.
void sort_paths(std::vector<std::string>& list) {
  const std::size_t n = list.size();
  std::vector<std::string> buf(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t l = lo, r = mid, out = lo;
      while (l < mid && r < hi) {
        if (StringVectorSort(list[r], list[l])) {
          buf[out++] = std::move(list[r++]);
        } else {
          buf[out++] = std::move(list[l++]);
        }
      }
      while (l < mid) buf[out++] = std::move(list[l++]);
      while (r < hi) buf[out++] = std::move(list[r++]);
    }
    list.swap(buf);
  }
}

}  // namespace

bool filelist_name_matches(const std::string& name, const std::string& pattern) noexcept {
  return parts_match(name, split_pattern(pattern));
}

bool kavri_filelist(const std::string& directory, const std::string& pattern,
                    std::vector<std::string>* list, unsigned char sort_flags, bool clear) noexcept {
  g_filelist.sort_flags = sort_flags;
  if (list == nullptr) return false;
  if (clear) list->clear();

  const bool ends_in_separator =
      !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
  std::string prefix = directory;
  if (!ends_in_separator) {
    prefix += directory.find('\\') != std::string::npos ? '\\' : '/';
  }
  std::string open_dir = directory;
  std::replace(open_dir.begin(), open_dir.end(), '\\', '/');
  if (ends_in_separator) open_dir.pop_back();
  // The root directory keeps its one slash.
  if (open_dir.empty() && ends_in_separator) open_dir = "/";

  const std::vector<std::string> parts = split_pattern(pattern);
  DirScanner scanner(open_dir);
  std::string name;
  while (scanner.scan(name)) {
    if (!parts_match(name, parts)) continue;
    // The entry is tested where it really is: a path written with
    // backslashes names no file on this system.
    const std::string real = (open_dir == "/" ? "/" : open_dir + "/") + name;
    if (is_file(real.c_str())) list->push_back(prefix + name);
  }
  if (list->size() >= 2) sort_paths(*list);
  return true;
}

bool StringVectorSort(const std::string& a, const std::string& b) noexcept {
  const unsigned char flags = g_filelist.sort_flags;
  // std::string compares bytes as unsigned char values.
  if ((flags & FILELIST_BY_NAME) && (flags & FILELIST_ASCENDING) && a.compare(b) < 0) return true;
  if ((flags & FILELIST_BY_NAME) && (flags & FILELIST_DESCENDING) && a.compare(b) > 0) return true;
  if (!(flags & FILELIST_BY_TIME)) return false;
  const long long ta = mtime_of(a);
  const long long tb = mtime_of(b);
  return (flags & FILELIST_ASCENDING) ? ta < tb : ta > tb;
}
