// zip/extract/file_mode.cpp - file modes from external attributes.
#include "zip/extract/file_mode.h"

#include <sys/stat.h>

#include <cstring>

#include "zip/extract/extra_field.h"
#include "zip/zip_format.h"

namespace {

// Hosts whose attributes are read as a Unix mode in the upper half, before any DOS bits are
// considered.
bool unix_like_host(int host) {
  switch (host) {
    case ZIP_HOST_VMS:
    case ZIP_HOST_UNIX:
    case ZIP_HOST_ATARI:
    case ZIP_HOST_QDOS:
    case ZIP_HOST_ACORN:
    case ZIP_HOST_BEOS:
    case ZIP_HOST_TANDEM:
    case ZIP_HOST_THEOS:
    case ZIP_HOST_ATHEOS:
      return true;
    default:
      return false;
  }
}

// Narrower than unix_like_host: a link type from QDOS, Acorn, Tandem or Theos keeps its mode but
// is not reported as a link.
bool link_capable_host(int host) {
  return host == ZIP_HOST_VMS || host == ZIP_HOST_UNIX || host == ZIP_HOST_ATARI ||
         host == ZIP_HOST_BEOS || host == ZIP_HOST_ATHEOS;
}

bool ends_with_slash(const char* name) {
  std::size_t len = std::strlen(name);
  return len > 0 && name[len - 1] == '/';
}

}  // namespace

bool uz_is_volume_label(int host, std::uint32_t attr) noexcept {
  bool dos_family = host == ZIP_HOST_FAT || host == ZIP_HOST_ATARI || host == ZIP_HOST_HPFS ||
                    host == ZIP_HOST_NTFS;
  return dos_family && (attr & ZIP_DOS_VOLUME) != 0;
}

// Picks out directories that only the DOS attribute reveals. A name ending in a slash gives false,
// as does an entry with data.
bool uz_is_dos_directory(int host, std::uint32_t attr, std::uint64_t ucsize,
                         const char* name) noexcept {
  bool dos_host = host == ZIP_HOST_FAT || host == ZIP_HOST_HPFS || host == ZIP_HOST_NTFS;
  return dos_host && (attr & ZIP_DOS_DIRECTORY) != 0 && ucsize == 0 && name[0] != '\0' &&
         !ends_with_slash(name);
}

UZ_FILE_MODE uz_file_mode(int host, std::uint32_t attr, const char* name,
                          const unsigned char* extra, std::size_t extra_len,
                          unsigned umask) noexcept {
  UZ_FILE_MODE r;
  bool use_dos = true;
  if (unix_like_host(host)) {
    std::uint32_t a = attr;
    if (host == ZIP_HOST_THEOS)
      a &= (a >= 0x40000000u && a <= 0x4FFFFFFFu) ? 0x41FFFFFFu : 0x01FFFFFFu;
    // For example, attributes 0x81A40000 give 0x81A4, which is octal 0100644: a regular file with
    // mode 0644. The umask is not applied to modes stored this way.
    r.mode = a >> ZIP_UNIX_MODE_SHIFT;
    use_dos = false;
    if (r.mode == 0 && extra != nullptr) {
      // Some writers keep the mode in an extra field and leave the
      // attributes' upper half empty.
      const unsigned char* data = nullptr;
      std::size_t len = 0;
      if (uz_find_extra(extra, extra_len, ZIP_EF_UNIX_MODE, &data, &len) && len >= 6) {
        // The mode is little-endian at bytes 4 and 5, hence the length check: A4 81 gives 0x81A4.
        r.mode = static_cast<unsigned>(data[4]) | (static_cast<unsigned>(data[5]) << 8);
      } else if (uz_find_extra(extra, extra_len, ZIP_EF_VMCMS, &data, &len)) {
        // Such a block sends the member to the DOS rules below; with neither block the mode stays
        // 0.
        use_dos = true;
      }
    }
    if (!use_dos) {
      r.symlink = (r.mode & S_IFMT) == S_IFLNK && link_capable_host(host);
      return r;
    }
  } else if (host == ZIP_HOST_AMIGA) {
    // One rwx triple serves owner, group and others: 6 becomes 0666, and a umask of 022 leaves
    // 0644.
    unsigned rwx = (attr >> 17) & 7u;
    r.mode = ((rwx << 6) | (rwx << 3) | rwx) & ~umask;
    return r;
  }
  unsigned dos = attr & 0xFFu;
  if (ends_with_slash(name)) dos |= ZIP_DOS_DIRECTORY;
  // Yields 0666 for a plain file, 0444 if read-only, 0777 for a directory and 0555 for a read-only
  // one.
  unsigned derived = 0444;
  if (!(dos & ZIP_DOS_READONLY)) derived |= 0222;
  if (dos & ZIP_DOS_DIRECTORY) derived |= 0111;
  if (host == ZIP_HOST_FAT) {
    // Some DOS-host writers keep a Unix mode in the upper half; it is
    // trusted when its owner bits agree with the DOS attributes.
    unsigned unix_mode = attr >> ZIP_UNIX_MODE_SHIFT;
    // For a writable file derived is 0666, so 0644 agrees (owner bits 0600) and is used without
    // the umask, while 0755 does not and the derived mode is used.
    if (unix_mode != 0 && (unix_mode & 0700) == (derived & 0700)) {
      r.mode = unix_mode;
      r.symlink = (unix_mode & S_IFMT) == S_IFLNK;
      return r;
    }
  }
  r.mode = derived & ~umask;
  return r;
}
