// zip/extract/unshrink.cpp - placeholder until the decoder lands.
#include "zip/extract/unshrink.h"
int unshrink(DECODER_STATE&) noexcept { return DECODE_INVALID; }
