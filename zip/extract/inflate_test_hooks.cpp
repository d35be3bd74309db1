// zip/extract/inflate_test_hooks.cpp - Inflate under zlib's rule, for the
// tests that compare with zlib, and with the careful loop alone.
#include "zip/extract/inflate_test_hooks.h"

#include "zip/extract/inflate.h"

int inflate_zlib_rule(DECODER_STATE& st) noexcept { return inflate_run<true, true>(st, false); }

int inflate_careful(DECODER_STATE& st, bool is_deflate64, bool zlib_rule) noexcept {
  return zlib_rule ? inflate_run<true, false>(st, false)
                   : inflate_run<false, false>(st, is_deflate64);
}
