// lib/str_format.h - status strings of the client's states, text
// substitution, and time and size formatting.
//
// Functions that take a buffer without a length write at most the number
// of bytes named in their comment, always NUL-terminated; the caller's
// buffer must hold that many.
#pragma once

#include <string>

/// Size of the buffers of secs_to_hmsf and mysql_timestamp.
inline constexpr int STR_FORMAT_TIME_LEN = 64;
/// Size of the buffer of ndays_to_string.
inline constexpr int STR_FORMAT_NDAYS_LEN = 256;

/// "online", "need connection", "don't need connection", "reference site
/// lookup pending" for 0..3, "unknown" for anything else.
const char* network_status_string(int status) noexcept;

/// Why a scheduler request was made (1..7), "Unknown reason" otherwise.
const char* rpc_reason_string(int reason) noexcept;

/// "always", "according to prefs", "never" for 1..3, "unknown" otherwise.
const char* run_mode_string(int mode) noexcept;

/// Removes every _(" and then every ") from 'text' in place; returns
/// 'text' (null stays null).
char* strip_translation(char* text) noexcept;

/// Copies 'haystack' into 'out' (capacity 'out_len'), writing 'target' in
/// place of each occurrence of 'needle' (left to right, never rescanning
/// replaced text). Before each step, when the output so far plus the
/// length of 'target' reaches out_len - 1, 'out' is terminated there and
/// ERR_BUFFER_OVERFLOW returned. An empty needle copies the text as it is.
/// Returns 0 otherwise.
int string_substitute(const char* haystack, char* out, int out_len, const char* needle,
                      const char* target) noexcept;

/// Elapsed whole seconds as "00:00:SS", "00:MM:SS", "HH:MM:SS" or
/// "D days HH:MM:SS".
std::string timediff_format(double secs) noexcept;

/// "<h>h<mm>m<ss>s<hh>" with hours, minutes, seconds and hundredths into
/// 'buf' (STR_FORMAT_TIME_LEN bytes). A negative or non-finite value
/// counts as 0.
void secs_to_hmsf(double secs, char* buf) noexcept;

/// The local time of 't' as 14 digits YYYYMMDDhhmmss into 'buf'
/// (STR_FORMAT_TIME_LEN bytes); an empty text when the local time cannot
/// be computed.
void mysql_timestamp(double t, char* buf) noexcept;

/// The local time of 't' as "%d-%b-%Y %H:%M:%S" in a static buffer that
/// the next call overwrites.
const char* time_to_string(double t) noexcept;

/// The local time of 't' as "%Y-%m-%d %H:%M:%S" followed by ".%04d" with
/// the ten-thousandths of a second, in a static buffer that the next call
/// overwrites.
const char* precision_time_to_string(double t) noexcept;

/// 'nbytes' (total 0), or "nbytes/total", in the unit chosen by the value
/// (or by 'total'): TB, GB, MB, KB with two decimals or whole bytes. The
/// text is cut to len - 1 bytes of 'buf'; nothing is written when len < 1.
void nbytes_to_string(double nbytes, double total, char* buf, int len) noexcept;

/// 'days' as years, days, hours, minutes and seconds into 'buf'
/// (STR_FORMAT_NDAYS_LEN bytes). 'smallest_unit' (4 years, 3 days, 2 hours,
/// 1 minutes, 0 seconds) is written with decimals and the smaller parts
/// left out; larger parts of at least 1 are written whole; a negative
/// unit writes every part whole. Returns 0, or ERR_NULL when 'days' is
/// negative or not a number or 'buf' is null.
int ndays_to_string(double days, int smallest_unit, char* buf) noexcept;
