// wrapper/wrapper_fatal.h - the wrapper's prescribed fatal exits.
#pragma once

/// Ends the process with 'status' through exit (standard streams are
/// flushed).
[[noreturn]] void wrapper_exit(int status) noexcept;

/// Prints the formatted message on standard error, then wrapper_exit.
[[noreturn]] void wrapper_fatal(int status, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));
