// lib/file_lock.h - advisory whole-file write locks on lock files.
#pragma once

/// An exclusive advisory (fcntl record) lock over a whole lock file. The lock
/// belongs to the process; it is released when the descriptor is closed,
/// by unlock() or by destruction (which leaves the file in place).
struct FILE_LOCK {
  int fd = -1;          // open descriptor of the lock file, -1 when none
  bool locked = false;  // true while the lock is held

  FILE_LOCK() noexcept = default;
  ~FILE_LOCK();
  FILE_LOCK(const FILE_LOCK&) = delete;
  FILE_LOCK& operator=(const FILE_LOCK&) = delete;

  /// Opens 'path' write-only (created with mode 0664, not inherited by
  /// child programs) unless a descriptor is already open, then takes the
  /// lock without waiting. Returns 0; ERR_OPEN if the file cannot be opened;
  /// ERR_FCNTL if the lock is refused (another process holds it).
  int lock(const char* path) noexcept;

  /// Closes the descriptor (releasing the lock) and deletes the lock file
  /// 'path' with kavri_delete_file. Returns 0.
  int unlock(const char* path) noexcept;
};

/// Takes the lock on "<dir>/lockfile" through one process-wide FILE_LOCK,
/// trying once a second until more than 'timeout' seconds have passed.
/// Returns 0, ERR_ALREADY_RUNNING when another process holds the lock, or
/// the last error of FILE_LOCK::lock.
int wait_client_mutex(const char* dir, double timeout) noexcept;
