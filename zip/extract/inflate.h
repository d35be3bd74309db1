// zip/extract/inflate.h - decodes Deflate and Deflate64 members.
#pragma once

#include "zip/extract/decoder_state.h"

/// Decodes one raw Deflate stream (Deflate64 when 'is_deflate64') from the
/// input of 'st', handing every full 65536-byte window and the rest at the
/// end to st.flush. Returns DECODE_OK; DECODE_BAD_DATA (bad stored length,
/// invalid or incomplete code set, undefined code, distance before the
/// start of the output, input exhausted); DECODE_INVALID (block type 3,
/// over-subscribed lengths); or a flush status. The fixed-code tables are
/// cached in 'st' until inflate_free.
int inflate_kavri(DECODER_STATE& st, bool is_deflate64) noexcept;

/// inflate_kavri, which is inflate_run<false, true>. With
/// ACCEPT_NO_DISTANCE_CODES set, a dynamic block that defines length codes
/// but no distance code is not refused at its header; it fails only when a
/// length code occurs. Without FAST every code is decoded by the careful
/// loop, which the fast loop must agree with. Only tests run the other
/// forms (inflate_test_hooks.h).
template <bool ACCEPT_NO_DISTANCE_CODES, bool FAST>
int inflate_run(DECODER_STATE& st, bool is_deflate64) noexcept;
extern template int inflate_run<true, true>(DECODER_STATE& st, bool is_deflate64) noexcept;
extern template int inflate_run<false, false>(DECODER_STATE& st, bool is_deflate64) noexcept;
extern template int inflate_run<true, false>(DECODER_STATE& st, bool is_deflate64) noexcept;

/// Forgets the cached fixed-code tables of 'st'. Always returns 0.
int inflate_free(DECODER_STATE& st) noexcept;
