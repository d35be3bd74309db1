// kavri/kavri_errors.h - the error codes the application calls return, and
// their message texts.
//
// A call that can fail returns 0 for success or one of these negative
// codes. They are the platform's own error numbers (the runtime's log lines
// show the same numbers), under names that leave every other name to the
// application. kavri_strerror gives the text of any code.
#pragma once

#include "kavri/kavri_decl.h"

#define KAVRI_ERR_WRITE (-103)                  // "write() failed"
#define KAVRI_ERR_FOPEN (-108)                  // "fopen() failed"
#define KAVRI_ERR_XML_PARSE (-112)              // "unexpected XML tag or syntax"
#define KAVRI_ERR_NULL (-116)                   // "unexpected null pointer"
#define KAVRI_ERR_BUFFER_OVERFLOW (-118)        // "buffer overflow"
#define KAVRI_ERR_FORK (-147)                   // "fork() failed"
#define KAVRI_ERR_NOT_FOUND (-161)              // "not found"
#define KAVRI_ERR_NO_OPTION (-191)              // "no option"
#define KAVRI_ERR_COPROC_DUPLICATE_TYPE (-220)  // "Error -220" (no text of its own)

KAVRI_BEGIN_DECLS

/// The message text of 'code': the texts above for their codes, the
/// platform's text for any other code of its table ("Success" for 0), and
/// "Error N" for a value without a text. That last text lies in one static
/// buffer which the next such call overwrites; the others are constants.
/// Never fails.
const char* kavri_strerror(int code) KAVRI_NOEXCEPT;

KAVRI_END_DECLS
