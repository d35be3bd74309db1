// zip/extract/explode.cpp - placeholder until the decoder lands.
#include "zip/extract/explode.h"
int explode(DECODER_STATE&) noexcept { return DECODE_INVALID; }
