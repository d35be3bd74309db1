// zip/write/zip_test_hooks.h - what the writer's tests need of its
// internals.
#pragma once

#include <cstdint>

/// Lowers the largest entry (uncompressed bytes) and archive length the
/// writer accepts, for the runs that follow; 0 restores the format's limit.
void zip_set_limits_for_test(std::uint64_t max_entry_size, std::uint64_t max_archive_size) noexcept;
