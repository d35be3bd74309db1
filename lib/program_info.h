// lib/program_info.h - the two options every program answers: "--help"
// and "--version".
//
// Both are answered before a program does any work of its own: they print
// on standard output and the program ends with status 0.
#pragma once

enum class INFO_OPTION { NONE, HELP, VERSION };

/// Which of "--help" and "--version" 'arg' is; NONE for anything else,
/// null included.
INFO_OPTION info_option(const char* arg) noexcept;

/// Prints 'usage' (for HELP) or the version (for VERSION) on standard
/// output. The version is "NAME (KAVRI) VERSION", then the copyright and
/// licence lines. In 'usage' every "{docdir}" stands for the folder of the
/// installed documents: share/doc/kavri of the install the program runs
/// from, or, when the program runs from elsewhere (a build tree), the one
/// `cmake --install` fills. Returns the exit status: 0, or 1 when standard
/// output could not be written.
int print_info(INFO_OPTION what, const char* name, const char* usage) noexcept;
