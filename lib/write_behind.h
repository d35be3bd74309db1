// lib/write_behind.h - starts writing a file's data to disk early.
//
// A program that writes a large file and then flushes it to disk (fsync)
// waits at the end for all of it to reach the disk. Asking the system to
// start writing each part as soon as it is complete lets that writing go
// on while the program works on the next part, and the final flush then
// waits for the last part only.
#pragma once

#include <sys/types.h>

/// Asks the system to start writing bytes 'offset' up to 'offset' + 'len'
/// of the open file 'fd' to disk, without waiting for it. Only a hint: the
/// data is not yet safe on disk afterwards (that still takes fsync), and
/// where the system cannot do it (a pipe, a file system without it)
/// nothing happens.
void start_write_behind(int fd, off_t offset, off_t len) noexcept;
