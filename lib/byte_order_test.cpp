// lib/byte_order_test.cpp - little-endian loads and stores at unaligned addresses.
#include "lib/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

// Reads and writes known byte patterns in all three widths, mostly at odd addresses, so that both
// the byte order and the unaligned access are exercised.
TEST(ByteOrder, LoadsAndStoresAreLittleEndianAtAnyAddress) {
  // An odd start address: the values are unaligned.
  alignas(8) unsigned char buf[12] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
  EXPECT_EQ(0x0201u, load_le16(buf + 1));
  EXPECT_EQ(0x04030201u, load_le32(buf + 1));
  EXPECT_EQ(0x0807060504030201ull, load_le64(buf + 1));
  // 0x08 at index 8 is the low byte and 0xFF at index 9 the high one.
  EXPECT_EQ(0xFF08u, load_le16(buf + 8));

  unsigned char out[16] = {};
  store_le16(out + 1, 0xA1B2);
  store_le32(out + 3, 0x11223344u);
  store_le64(out + 7, 0x8877665544332211ull);
  const unsigned char want[16] = {0x00, 0xB2, 0xA1, 0x44, 0x33, 0x22, 0x11, 0x11,
                                  0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00};
  EXPECT_EQ(0, std::memcmp(want, out, sizeof want));
}
