// zip/archive_check.h - telling a complete archive from a partial one.
#pragma once

/// True when 'path' (links followed) is a regular file that ends with a
/// sound archive: an end record at the very end (after its comment), on
/// disk 0, whose central directory lies before it, holds exactly the
/// recorded number of entries in exactly the recorded size, and whose
/// entries each point at a local header before the central directory. An
/// archive with zip64 end records counts as complete when its zip64 locator
/// stands before the end record. A file cut short anywhere (a copy that ran
/// out of room) fails the test, since its end record is missing. Never
/// blocks on a FIFO; reads at most the end records and the central
/// directory (up to 256 MiB) and one local signature per entry.
bool zip_archive_complete(const char* path) noexcept;
