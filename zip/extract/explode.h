// zip/extract/explode.h - decodes imploded members.
#pragma once

#include "zip/extract/decoder_state.h"

/// Decodes one imploded member from the input of 'st'. Reads st.gp_flags
/// (8 KiB dictionary, three trees), st.member_csize and st.member_ucsize;
/// output goes to st.flush a window at a time. Returns DECODE_OK;
/// DECODE_BAD_DATA (incomplete tree, input exhausted); DECODE_INVALID
/// (over-subscribed tree); DECODE_NO_MEMORY; DECODE_BAD_TREE (a tree
/// description does not match its size); DECODE_SIZE_MISMATCH (all output
/// written but the compressed size not used up exactly, st.used_csize then
/// holds the bytes used); or a flush status.
int explode(DECODER_STATE& st) noexcept;
