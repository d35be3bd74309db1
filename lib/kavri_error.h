// lib/kavri_error.h - message texts of the error codes of error_numbers.h.
#pragma once

#include "lib/error_numbers.h"

/// The message text of 'code' (for example "unexpected XML tag or syntax"
/// for ERR_XML_PARSE). A value without a text of its own gives "Error %d",
/// formatted into one static buffer that the next such call overwrites.
/// Never fails. kavri_strerror (kavri/kavri_errors.h), the application's
/// call, gives the same texts.
const char* kavrierror(int code) noexcept;

/// Number of codes that have a text of their own (for tests).
int kavri_error_text_count() noexcept;
