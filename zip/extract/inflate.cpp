// zip/extract/inflate.cpp - placeholder until the decoder lands.
#include "zip/extract/inflate.h"
int inflate_kavri(DECODER_STATE&, bool) noexcept { return DECODE_INVALID; }
int inflate_free(DECODER_STATE&) noexcept { return 0; }
