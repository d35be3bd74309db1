// lib/coproc_text.h - bounded text fields and number scanning shared by the
// coprocessor records.
#pragma once

#include <cstddef>

#include "lib/miofile.h"
#include "lib/xml_parser.h"

/// Reads element 'name' as text (entities decoded, surrounding whitespace
/// stripped) and stores it cut to 'len' - 1 characters in 'dst'. False,
/// with 'dst' unchanged, when the current tag is not 'name' or the element
/// is malformed.
bool coproc_parse_text(XML_PARSER& xp, const char* name, char* dst, std::size_t len) noexcept;

/// Scans one decimal integer at 'p' the way "%d" does (leading whitespace,
/// an optional sign, digits). True with the value in 'v_out' and 'p'
/// advanced past it; false, 'p' unchanged, when no digits follow or the
/// value does not fit an int.
bool coproc_scan_int(const char*& p, int& v_out) noexcept;

/// Writes "<name>" + the XML-escaped 'text' + "</name>\n" after 'indent'
/// blanks to 'out'.
void coproc_write_text(MIOFILE& out, int indent, const char* name, const char* text) noexcept;

/// 'bytes' in whole MiB as an int, clamped to the int range (NaN gives 0).
int coproc_mib(double bytes) noexcept;
