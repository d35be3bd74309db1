// api/shmem.h - creating, attaching and removing the client segment.
//
// Two forms: a memory-mapped file (the init data's key -1 selects the file
// "kavri_mmap_file" of the slot) and a System V segment with a key. The
// application only attaches; creation and removal are the client's side.
// New files and segments get mode 0660: client and application share the
// owner or a group, and no other local user can write into the segment.
#pragma once

#include <sys/types.h>

#include <cstddef>

inline constexpr int SHM_MMAP_KEY = -1;
inline constexpr mode_t SHMEM_CREATE_MODE = 0660;
inline constexpr mode_t SHMEM_FALLBACK_MODE = 0600;

/// Opens or creates 'path' (mode 0660), extends it to at least 'size'
/// bytes (a longer file keeps its length) and maps 'size' bytes shared.
/// *p is null on failure. Returns 0, or ERR_SHMGET for a size of 0, a file
/// that cannot be opened or examined, or a failed mapping. Both functions
/// open 'path' only as a regular file and never through a symbolic link
/// (anything else fails), without waiting on a FIFO.
int create_shmem_mmap(const char* path, std::size_t size, void** p) noexcept;
/// Maps the whole of the existing file 'path' shared. *p is null on
/// failure. Returns 0, or ERR_SHMGET when the file is missing, is not a
/// regular file, cannot be examined, is empty or shorter than 'min_size'
/// bytes, or cannot be mapped.
int attach_shmem_mmap(const char* path, void** p, std::size_t min_size = 1) noexcept;
/// Unmaps 'size' bytes at 'p'; the munmap result.
int detach_shmem_mmap(void* p, std::size_t size) noexcept;
/// Nothing to remove for a mapped file; returns 0.
int destroy_shmem_mmap(key_t key) noexcept;

/// Gets or creates the System V segment 'key' of 'size' bytes (mode 0660,
/// or 0600 when that is refused), gives it group 'gid' when gid is not 0,
/// and attaches it. Returns 0, ERR_SHMGET (failures of shmget or of the
/// group change, with the system error printed) or ERR_SHMAT.
int create_shmem(key_t key, std::size_t size, gid_t gid, void** p) noexcept;
/// Creates a new System V segment 'key' of 'size' bytes (mode 0660) and
/// attaches it; a segment that already has the key, live or left over, is
/// never taken over. *p is null on failure. Returns 0, ERR_NOT_UNIQUE when
/// the key is taken, ERR_SHMGET or ERR_SHMAT (system error printed; the new
/// segment is removed again when it cannot be attached).
int create_shmem_exclusive(key_t key, std::size_t size, void** p) noexcept;
/// Attaches the existing System V segment 'key'. *p is null on failure.
/// Returns 0, ERR_SHMGET when there is no such segment, ERR_SHMAT when it
/// cannot be attached (system error printed in both cases).
int attach_shmem(key_t key, void** p) noexcept;
/// Detaches a System V segment; the shmdt result.
int detach_shmem(void* p) noexcept;
/// Removes segment 'key'. Returns 0 (also when there is none) or
/// ERR_SHMCTL when it cannot be examined or removed.
int destroy_shmem(key_t key) noexcept;
/// Prints "shmem key: %x\t\tid: %d, size: %d, nattach: %d\n" to standard
/// error. Returns 0, or ERR_SHMGET when there is no such segment.
int print_shmem_info(key_t key) noexcept;
