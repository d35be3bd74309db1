// zip/extract/unshrink.h - decodes shrunk members (dynamic LZW).
#pragma once

#include "zip/extract/decoder_state.h"

/// Decodes one shrunk member from the input of 'st' until its data ends,
/// using st.slide for the code table and st.outbuf for output, which goes
/// to st.flush (unshrink_flag true) whenever it is full and at the end.
/// Returns DECODE_OK, DECODE_INVALID (code size above 13, string stack or
/// code table overflow) or a flush status.
int unshrink(DECODER_STATE& st) noexcept;
