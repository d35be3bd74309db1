// zip/member_count.h - how many members an archive holds, from its end
// records alone, for log lines about archives.
#pragma once

#include <string>

/// The total number of members that the end of central directory record
/// of the archive at 'path' announces (the zip64 end record's count when
/// that field is saturated and the zip64 records are there). -1 when the
/// file cannot be read or holds no end record. The central directory
/// itself is not read, so a damaged archive may announce members it does
/// not hold.
long long zip_member_count(const std::string& path) noexcept;
