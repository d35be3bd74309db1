// zip/extract/inflate_test_hooks.h - what the decoder's tests and fuzz
// targets need of its internals.
#pragma once

#include "zip/extract/decoder_state.h"

/// inflate_kavri on a Deflate stream under zlib's rule for a dynamic block
/// without distance codes: such a block is refused only when a length code
/// occurs in it, whatever its HLIT. Lets results be compared with zlib's.
int inflate_zlib_rule(DECODER_STATE& st) noexcept;

/// inflate_kavri with every code decoded by the careful loop, which reads
/// the input bit by bit as the end-of-data rules describe; the fast loop
/// must give the same status and output on every stream. 'zlib_rule' as
/// for inflate_zlib_rule (Deflate only).
int inflate_careful(DECODER_STATE& st, bool is_deflate64, bool zlib_rule = false) noexcept;
