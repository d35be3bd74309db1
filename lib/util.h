// lib/util.h - wall-clock time, sleeping, number checks and small helpers.
#pragma once

#include <string>
#include <vector>

/// Wall-clock time of day in seconds since the epoch, with microsecond
/// resolution.
double dtime() noexcept;

/// The epoch time of the most recent midnight UTC (dtime() minus its
/// remainder modulo 86400).
double dday() noexcept;

/// Sleeps 'seconds' in total, however often a signal interrupts the wait:
/// each interrupted sleep is resumed for the time that is left. Returns up to
/// 10 ms early, never late by more than the scheduler adds. A value that is
/// not positive or not finite returns at once.
void kavri_sleep(double seconds) noexcept;

/// True if 'x' is neither infinite nor NaN.
bool kavri_is_finite(double x) noexcept;

/// Folds 'work' done since 'work_start_time' into an exponentially decaying
/// average 'avg' of work per day with a half-life of 'half_life' seconds;
/// 'avg_time' is the time of the previous update (0: none) and is set to
/// 'now'. All times are in seconds.
void update_average(double now, double work_start_time, double work, double half_life, double& avg,
                    double& avg_time) noexcept;

/// A standard normal deviate (Box-Muller over rand(); every second call
/// returns the value cached by the call before).
double rand_normal() noexcept;

/// Appends 's' to 'v' unless an equal string is already present.
void push_unique(const std::string& s, std::vector<std::string>& v) noexcept;

/// Ends the process at once with abort().
[[noreturn]] void kavri_crash() noexcept;
