// zip/extract/name_mapping.h - member names mapped to paths under the
// extraction root, with the directories on the way.
#pragma once

#include <ctime>
#include <string>

#include "zip/extract/unzip_state.h"

/// Result of mapping a member name to a path.
enum class UZ_MAPPED { file, directory_done, skip };
/// Cleans up 'name' (backslashes, leading "/") and maps it to a path in
/// 'path_out' under the extraction root, creating directories on the way.
/// A directory entry is completed here. 'status' is raised as needed.
UZ_MAPPED uz_map_member_path(UNZIP_STATE& g, const UZ_MEMBER& m, char* name, std::string* path_out,
                             std::time_t atime, std::time_t mtime, int* status) noexcept;
/// Creates the extraction root (if any, with missing parents) before the
/// first member. Returns 0,
/// or 2 after printing the message when it cannot be created.
int uz_make_root(UNZIP_STATE& g) noexcept;
