// zip/file_list.h - listing the regular files of one directory whose names
// match a simple pattern, sorted by name or modification time.
#pragma once

#include <string>
#include <vector>

/// Sort flags of kavri_filelist, combinable.
inline constexpr unsigned char FILELIST_ASCENDING = 0x01;
inline constexpr unsigned char FILELIST_DESCENDING = 0x02;
inline constexpr unsigned char FILELIST_BY_TIME = 0x10;
inline constexpr unsigned char FILELIST_BY_NAME = 0x20;

/// Appends to 'list' (emptied first when 'clear' is set) the paths of the
/// regular files in 'directory' whose names match 'pattern', then sorts the
/// whole list, old entries included, with StringVectorSort under
/// 'sort_flags'. The flags are kept for StringVectorSort until the next
/// call, even when 'list' is null.
///
/// Paths are 'directory' followed by the name, with a separator between
/// unless 'directory' ends in '/' or '\': a backslash when 'directory'
/// holds one anywhere, else a slash. The directory opened has every
/// backslash turned into a slash. Names that begin with "." are never
/// listed, nor directories or symbolic links.
///
/// The pattern is a list of parts separated by "|"; "*" and "*.*" stand for
/// the empty pattern. A name matches when the first part occurs in it and
/// each later part occurs at or after one position past where the part
/// before it was found (case-sensitive substrings, no wildcards). Any
/// number of parts of any length is allowed.
///
/// Returns false for a null 'list' (nothing else changes), otherwise true,
/// also when the directory cannot be opened (nothing is added then).
bool kavri_filelist(const std::string& directory, const std::string& pattern,
                    std::vector<std::string>* list, unsigned char sort_flags, bool clear) noexcept;

/// True when path 'a' sorts before 'b' under the flags of the latest
/// kavri_filelist call: with FILELIST_BY_NAME, by byte values (ascending
/// with FILELIST_ASCENDING, descending with FILELIST_DESCENDING); a pair
/// not ordered so is ordered, with FILELIST_BY_TIME, by modification time
/// in whole seconds, following links (older first with FILELIST_ASCENDING,
/// newer first without it). A path whose status cannot be read counts as
/// time 0. Without a matching flag: false.
bool StringVectorSort(const std::string& a, const std::string& b) noexcept;

/// True when 'name' matches 'pattern' as kavri_filelist matches names.
bool filelist_name_matches(const std::string& name, const std::string& pattern) noexcept;
