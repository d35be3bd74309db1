// lib/descriptor_table.h - room for open files made before threads start.
//
// The system's table of a process's open files starts small (64 entries on
// Linux) and grows as descriptors above its size are opened. Once the
// process has several threads, each growth waits until no thread can still
// be reading the old table, which takes milliseconds (more on a busy
// virtual machine): an extraction whose batches keep dozens of new files
// open at once paid that wait in every run. Growing the table while the
// process has one thread costs a copy of a few hundred bytes.
#pragma once

/// Descriptors an extraction may hold at once: a batch's 64 open outputs
/// beside the archive, the standard streams and the workers' own.
inline constexpr int ARCHIVE_DESCRIPTORS = 128;

/// Makes the process's table of open files hold at least 'count'
/// descriptors. Call it before the first thread starts. Only a hint: under
/// a lower limit of open files (RLIMIT_NOFILE) nothing happens, and nothing
/// stays open either way.
void reserve_descriptor_table(int count) noexcept;
