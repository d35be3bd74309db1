// zip/write/zip_prepare.h - reading and compressing an entry's file ahead
// of the writer, on a worker thread.
//
// The writer's thread keeps the archive: it writes every header, every
// message and every error in entry order, exactly as when it reads each
// file itself. A worker only looks at the file (the two status calls and
// the open the writer would make), reads it and compresses it into memory,
// noting every outcome; the writer then replays them in order (see zipup).
// Whatever a worker cannot finish within its limits (a large file, an
// empty or special one, a file that grows, an internal error, memory) it
// leaves to the writer, which then adds the entry from the file.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

/// Compressed data of one entry: the first 'memory_limit' bytes in memory
/// (malloc'ed, so that running out of memory on a worker is an outcome,
/// not the end of the run), the rest in a temporary file without a name in
/// 'spill_dir' (so that nothing is left behind whatever ends the process).
struct ZIP_DATA_BUFFER {
  unsigned char* data = nullptr;
  std::size_t len = 0;  // bytes in memory
  std::size_t cap = 0;
  std::size_t memory_limit = 0;
  std::string spill_dir;  // "" for the current directory
  int spill_fd = -1;
  std::uint64_t spill_len = 0;  // bytes in the file, after the memory ones
  ZIP_DATA_BUFFER() = default;
  ZIP_DATA_BUFFER(const ZIP_DATA_BUFFER&) = delete;
  ZIP_DATA_BUFFER& operator=(const ZIP_DATA_BUFFER&) = delete;
  ~ZIP_DATA_BUFFER();
  /// Appends 'n' bytes; false when memory or the file failed (what was
  /// appended before is kept).
  bool add(const void* bytes, std::size_t n) noexcept;
  /// All bytes, memory and file.
  std::uint64_t size() const noexcept { return len + spill_len; }
  void release() noexcept;
};

/// What a worker found for one entry.
struct ZIP_PREPARED {
  bool ready = false;  // false: the writer adds the entry from the file
  bool stat_ok = false;
  int stat_errno = 0;
  struct stat s {};
  bool extra_ok = false;  // the second status call (for the extra fields)
  struct stat s2 {};
  bool open_ok = false;
  int open_errno = 0;
  std::uint32_t crc = 0;
  std::uint64_t isize = 0;  // bytes read
  bool read_failed = false;
  int read_errno = 0;
  std::uint16_t method = 0;         // 0 when the compressor stored it whole
  std::uint16_t internal_attr = 0;  // text or binary
  std::uint16_t flags = 0;          // the compressor's general purpose flags
  ZIP_DATA_BUFFER data;             // the entry's data as it goes to the archive
  std::size_t reserved = 0;         // bytes taken from the pool's budget
  // Set by the writer (may be null): once true, the result is not wanted
  // (the run ended with a fatal error) and the worker stops reading.
  const std::atomic<bool>* abandoned = nullptr;
};

/// First step: the file's status calls for the entry at 'path'. Returns
/// true when its data should be read and compressed by the worker (a
/// regular file of 1 to 'limit' bytes whose name does not ask for storing,
/// 'stored_by_name' false); '*out' then says how many bytes to reserve
/// (ZIP_PREPARED::s.st_size). Otherwise '*out' is complete: ready with a
/// failed status call, or not ready.
bool zip_prepare_look(const std::string& path, bool stored_by_name, std::uint64_t limit,
                      ZIP_PREPARED* out) noexcept;

/// Second step: opens the file, reads it and compresses it at 'level' into
/// out->data (whose memory_limit and spill_dir the caller has set). More
/// than 'limit' bytes (the file grew), an internal error of the compressor,
/// a lack of memory or of room for the temporary file, or an abandoned
/// result (out->abandoned) leave the entry to the writer (ready false, data
/// released).
void zip_prepare_read(const std::string& path, int level, std::uint64_t limit,
                      ZIP_PREPARED* out) noexcept;
