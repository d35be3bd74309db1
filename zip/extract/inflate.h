// zip/extract/inflate.h - decodes Deflate and Deflate64 members.
#pragma once

#include "zip/extract/decoder_state.h"

/// Decodes one raw Deflate stream (Deflate64 when 'is_deflate64') from the
/// input of 'st' through its circular window, handing every full window and
/// the rest at the end to st.flush. Returns DECODE_OK; DECODE_BAD_DATA (bad
/// stored length, invalid or incomplete code set, undefined code, distance
/// before the start of the output, input exhausted); DECODE_INVALID (block
/// type 3, over-subscribed lengths); DECODE_NO_MEMORY; or a flush status.
/// The fixed-code tables are cached in 'st' until inflate_free.
int inflate_kavri(DECODER_STATE& st, bool is_deflate64) noexcept;

/// Releases the cached fixed-code tables of 'st'. Always returns 0.
int inflate_free(DECODER_STATE& st) noexcept;
