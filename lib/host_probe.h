// lib/host_probe.h - the host description of the running machine, as a
// client gathers it for the applications it starts.
//
// The facts come from the operating system (on Linux: /proc/cpuinfo,
// /proc/meminfo, statvfs, uname, os-release, the local time zone and the
// machine's DMI product name). Benchmarks are not run, so the benchmark
// figures stay 0; no network lookup is made, so the address stays empty;
// no coprocessor is looked for, so the set holds the CPU alone.
#pragma once

#include <cstddef>

#include "lib/host_info_xml.h"

/// Clears 'host' and fills in what the machine tells: processor count,
/// vendor, model, features and cache, memory and swap, the size and free
/// space of the file system holding 'disk_dir', the operating system's name
/// and version, the time zone offset, the host name and the product name.
/// A fact that cannot be read stays 0 or empty. Returns 0, or ERR_STATFS
/// when 'disk_dir' cannot be examined (the other facts are still filled,
/// and a message is printed to standard error).
int probe_host_info(HOST_INFO& host, const char* disk_dir) noexcept;

/// Takes the processor facts from the text of /proc/cpuinfo: vendor
/// ("vendor_id", else "CPU implementer"), model ("model name", else
/// "Processor", "cpu model" or "cpu"), features ("flags", else "Features",
/// lower case, as many whole names as fit) and cache ("cache size" in KB),
/// each from its first occurrence. Members whose key is absent are left
/// unchanged. Returns the number of "processor" entries.
int host_facts_from_cpuinfo(const char* text, HOST_INFO& host) noexcept;

/// Takes m_nbytes ("MemTotal") and m_swap ("SwapTotal") from the text of
/// /proc/meminfo (kB, stored in bytes). Absent keys leave the members
/// unchanged.
void host_facts_from_meminfo(const char* text, HOST_INFO& host) noexcept;

/// The PRETTY_NAME of an os-release text, without its quotes, into 'out' of
/// 'len' bytes (cut, NUL-terminated); empty when there is none.
void os_release_pretty_name(const char* text, char* out, std::size_t len) noexcept;
