// zip/member_count.h - how many members an archive holds, from its end
// records alone, for log lines about archives; and what its members are
// named, for the job file's check.
#pragma once

#include <string>
#include <vector>

/// The total number of members that the end of central directory record
/// of the archive at 'path' announces (the zip64 end record's count when
/// that field is saturated and the zip64 records are there). -1 when the
/// file cannot be read or holds no end record. The central directory
/// itself is not read, so a damaged archive may announce members it does
/// not hold.
long long zip_member_count(const std::string& path) noexcept;

/// Appends to 'names' the member names that the central directory of the
/// archive at 'path' holds, in its order, as stored (no character set is
/// converted, no path cleaned). The central directory is taken to end
/// where the end records begin, so bytes prepended to the archive do not
/// matter. False, with the names read so far appended, when the file
/// cannot be read, holds no end record, or its central directory is cut
/// short or longer than 256 MiB. The caller makes sure 'path' is a
/// regular file (a FIFO would block the open).
bool zip_member_names(const std::string& path, std::vector<std::string>& names) noexcept;
