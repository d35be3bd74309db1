// zip/extract/inflate_test_hooks.h - what the decoder's tests and fuzz
// targets need of its internals.
#pragma once

#include "zip/extract/decoder_state.h"

/// inflate_kavri on a Deflate stream under zlib's rule for a dynamic block
/// without distance codes: such a block is refused only when a length code
/// occurs in it, whatever its HLIT. Lets results be compared with zlib's.
int inflate_zlib_rule(DECODER_STATE& st) noexcept;
