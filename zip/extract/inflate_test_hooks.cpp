// zip/extract/inflate_test_hooks.cpp - Inflate under zlib's rule, for the
// tests that compare with zlib.
#include "zip/extract/inflate_test_hooks.h"

#include "zip/extract/inflate.h"

int inflate_zlib_rule(DECODER_STATE& st) noexcept { return inflate_run<true>(st, false); }
