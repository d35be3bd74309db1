// api/slot_lock.h - the slot's lock file "kavri_lockfile", held by the
// slot's main program while it runs.
//
// Taken during start-up and released by the exit path, both on the main
// thread (the exit path possibly inside its SIGALRM handler).
#pragma once

/// Takes the lock on "kavri_lockfile" in the working directory without
/// waiting. Returns 0, or FILE_LOCK::lock's error.
int take_slot_lock() noexcept;

/// If the lock is held: releases it, which closes and deletes
/// "kavri_lockfile"; a failure is reported on standard error.
void release_slot_lock() noexcept;
