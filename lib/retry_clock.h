// lib/retry_clock.h - the clock of the retrying file operations.
//
// kavri_rename and kavri_delete_file retry a failed step after random waits
// of 0 to 2 s until KAVRI_FILE_RETRY_SECS have passed since the first
// failure; wait_client_mutex tries the lock once a second until its time
// is up. They read the time and wait through this record, which holds
// dtime and kavri_sleep. Only the test hooks (lib/filesys_test_hooks.h) put
// another clock in its place, so that the tests of the retries take no real
// time; the product never changes it.
#pragma once

struct RETRY_CLOCK {
  double (*now)() noexcept;                // seconds, as dtime()
  void (*sleep)(double seconds) noexcept;  // a wait that signals do not shorten
};

/// The clock the retry loops use. Read by the thread that renames or
/// deletes; written only by the test hooks, between calls.
extern RETRY_CLOCK retry_clock;
