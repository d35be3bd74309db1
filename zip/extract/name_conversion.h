// zip/extract/name_conversion.h - character-set conversion of member names
// written by DOS-family hosts (code page 850 to ISO 8859-1).
#pragma once

#include <cstddef>

/// True when a name from 'host' made by 'host_version' is taken as code
/// page 850: hosts 0 (MS-DOS), 6 (OS/2 HPFS) and 11 (NTFS) with version 50,
/// except host 0 when the name comes from the local header or the member has
/// Unix attributes and the version is 25, 26 or 40.
bool uz_name_is_cp850(int host, int host_version, bool from_local_header,
                      bool has_unix_attrs) noexcept;

/// Converts the NUL-terminated 'name' in place from code page 850 to
/// ISO 8859-1. Bytes below 0x80 are unchanged; the characters ISO 8859-1
/// lacks become near equivalents, so the length never changes.
void uz_cp850_to_iso8859_1(char* name) noexcept;

/// Converts 'name' in place when uz_name_is_cp850 says so.
void uz_convert_name(char* name, int host, int host_version, bool from_local_header,
                     bool has_unix_attrs) noexcept;

/// Removes every NUL byte from the first 'len' bytes of 'name' in place,
/// closing the gaps, and terminates what is left with a NUL. Returns its
/// length.
std::size_t uz_drop_nul_bytes(char* name, std::size_t len) noexcept;

/// For a volume label longer than 8 bytes with "." at position 8, removes
/// that dot in place.
void uz_fix_volume_label(char* name) noexcept;
