// zip/extract/file_mode.h - the file mode of a member, worked out from its
// external attributes, its host system and, where the attributes hold no
// mode, its extra field.
#pragma once

#include <cstddef>
#include <cstdint>

/// Mode of one member and whether it is a symbolic link.
struct UZ_FILE_MODE {
  unsigned mode = 0;  // file type and permission bits
  bool symlink = false;
};

/// Works out the mode of a member from 'host' (high byte of version made
/// by), the external attributes 'attr', the member 'name' (a trailing "/"
/// counts as the DOS directory bit), the central extra field ('extra',
/// 'extra_len' bytes; may be null) and the process 'umask', which applies
/// only to modes derived from DOS or Amiga attributes.
UZ_FILE_MODE uz_file_mode(int host, std::uint32_t attr, const char* name,
                          const unsigned char* extra, std::size_t extra_len,
                          unsigned umask) noexcept;

/// True when the attributes mark a DOS volume label (attribute bit 0x08 on
/// hosts 0, 5, 6 and 11).
bool uz_is_volume_label(int host, std::uint32_t attr) noexcept;

/// True when a member from 'host' is a directory by its attributes alone:
/// hosts 0 (MS-DOS), 6 (OS/2) and 11 (NTFS) mark directories with the DOS
/// attribute bit 0x10, and their writers often leave the trailing "/" off
/// the name. Only an entry without data ('ucsize' 0) whose 'name' lacks
/// the "/" counts.
bool uz_is_dos_directory(int host, std::uint32_t attr, std::uint64_t ucsize,
                         const char* name) noexcept;
