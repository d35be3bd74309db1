// zip/write/zipup.h - adds one file to the archive being written.
#pragma once

#include <string>

#include "zip/write/zip_prepare.h"
#include "zip/write/zip_state.h"

/// Adds the file z.path under the name z.iname: writes its local header,
/// its data (deflated, or stored for an empty file) and rewrites the local
/// header in place with the final method, CRC and sizes; fills 'z' for its
/// central header. Returns 0; 18 (ZE_OPEN) when the file's status cannot be
/// read or it cannot be opened (errno tells why); -1 when a name ending in
/// '/' is not a directory or the reverse; 10 (ZE_TEMP) on a short write and
/// 11 (ZE_READ) when the archive cannot be repositioned; or the code of a
/// fatal error reported on the way (ziperr: an entry of 2^32 bytes or more,
/// "overflow in byte count"; a write error; a compressor fault).
///
/// With 'prep' (not null and ready) the file was looked at, read and
/// compressed by a worker: its outcomes take the place of the status
/// calls, the open, the reads and the compression, in the same order, so
/// that the entry, its messages and the result are the same.
int zipup(ZIP_STATE& st, ZIP_ENTRY& z, const ZIP_PREPARED* prep = nullptr) noexcept;

/// Whether the entry named 'iname' is stored without compression because
/// of its suffix (st.special; never at level 9).
bool zip_stored_by_name(const ZIP_STATE& st, const std::string& iname) noexcept;
