// zip/extract/zlib_test_util.h - raw Deflate streams made by the zlib
// library, the independent reference the decoder tests check against.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include "zip/extract/decoder_test_util.h"

namespace kavri_test {

/// 'in' compressed by zlib as a raw Deflate stream (no header or trailer)
/// at 'level' with 'strategy'.
inline Bytes zlib_raw_deflate(const Bytes& in, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy));
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace kavri_test
