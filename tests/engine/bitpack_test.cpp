#include <gtest/gtest.h>

#include "engine/bitpack.h"

TEST(BitPack, FieldsLieEndToEndAndTheBufferGrows) {
  BitPack p(1, 1, 1, 1);
  uint32_t a = 99, b = 99;
  ASSERT_TRUE(p.AddField(3, &a));
  ASSERT_TRUE(p.AddField(9, &b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(p.fields[0].offset, 0);
  EXPECT_EQ(p.fields[1].offset, 3);
  EXPECT_EQ(p.fields[1].count, 9);
  EXPECT_EQ(p.bitEnd, 12u);
  EXPECT_GE(p.byteSize, 2u);
  EXPECT_GE(p.fieldCapacity, 2);
}

// The network header: values are stored most significant bit first, across byte boundaries.
TEST(BitPack, HeaderFieldsAcrossByteBoundaries) {
  BitPack p(8, 1, 16, 8);
  const int widths[] = {1, 8, 1, 2, 16};
  const uint16_t starts[] = {0, 1, 9, 10, 12};
  uint32_t idx[5];
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(p.AddField(widths[i], &idx[i]));
    EXPECT_EQ(p.fields[idx[i]].offset, starts[i]);
  }
  EXPECT_EQ(p.bitEnd, 28u);
  ASSERT_TRUE(p.SetField(idx[0], 1));
  ASSERT_TRUE(p.SetField(idx[1], 0x81));   // type: positions 1..8
  ASSERT_TRUE(p.SetField(idx[2], 0));
  ASSERT_TRUE(p.SetField(idx[3], 2));      // class 2: positions 10, 11 = 1, 0
  ASSERT_TRUE(p.SetField(idx[4], 0x8001)); // ttl: positions 12 and 27
  // Position p is bit p%8 of byte p/8.
  EXPECT_EQ(p.bytes[0], 0x03);  // pos 0 (flag), pos 1 (type MSB)
  EXPECT_EQ(p.bytes[1], 0x15);  // pos 8 (type LSB), 10 (class MSB), 12 (ttl MSB)
  EXPECT_EQ(p.bytes[2], 0x00);
  EXPECT_EQ(p.bytes[3], 0x08);  // pos 27 (ttl LSB); 28..31 zero
  EXPECT_EQ(p.GetField(idx[1]), 0x81u);
  EXPECT_EQ(p.GetField(idx[3]), 2u);
  EXPECT_EQ(p.GetField(idx[4]), 0x8001u);
  // Writing one field leaves its neighbours alone; only the low bits of a value are kept.
  ASSERT_TRUE(p.SetField(idx[1], 0x1FF));
  EXPECT_EQ(p.GetField(idx[1]), 0xFFu);
  EXPECT_EQ(p.GetField(idx[0]), 1u);
  EXPECT_EQ(p.GetField(idx[2]), 0u);
  EXPECT_EQ(p.GetField(idx[3]), 2u);
  EXPECT_FALSE(p.SetField(5, 1));
  EXPECT_EQ(p.GetField(5), 0u);
}

TEST(BitPack, ClearBitsAcrossAByte) {
  BitPack p(2, 1, 1, 1);
  p.bytes[0] = 0xFF;
  p.bytes[1] = 0xFF;
  p.ClearBits(6, 4);  // bits 6..9
  EXPECT_EQ(p.bytes[0], 0x3F);
  EXPECT_EQ(p.bytes[1], 0xFC);
  p.ClearBits(14, 100);  // runs past the buffer: stops at its end
  EXPECT_EQ(p.bytes[1], 0x3C);
}

TEST(BitPack, AddFieldRefusesWhenFull) {
  BitPack p(8, 1, 16, 8);
  uint32_t i = 77;
  EXPECT_FALSE(p.AddField(0x10000, &i));  // wider than a 16-bit count
  ASSERT_TRUE(p.AddField(0xFFFF, &i));
  ASSERT_TRUE(p.AddField(1, &i));          // starts at 65535: the last offset that fits
  EXPECT_EQ(i, 1u);
  i = 77;
  EXPECT_FALSE(p.AddField(1, &i));         // would start at 65536
  EXPECT_EQ(i, 77u);
  EXPECT_EQ(p.fieldCount, 2u);
  EXPECT_EQ(p.bitEnd, 0x10000u);

  // The buffer never grows past its limit.
  uint32_t before = p.byteSize;
  EXPECT_FALSE(p.ReserveBits(8 * BITPACK_MAX_BYTES));
  EXPECT_EQ(p.byteSize, before);
  EXPECT_TRUE(p.ReserveBits(8 * 1000));
  EXPECT_GE(p.byteSize * 8, p.bitEnd + 8 * 1000);
}

TEST(BitPack, CopyTakesBytesFieldsAndCounters) {
  BitPack a(2, 1, 2, 1);
  uint32_t i;
  a.AddField(5, &i);
  a.AddField(20, &i);
  a.SetField(1, 0xABCDE);
  BitPack b(1, 3, 1, 1);
  b = a;
  EXPECT_EQ(b.bitEnd, 25u);
  EXPECT_EQ(b.fieldCount, 2u);
  EXPECT_EQ(b.GetField(1), 0xABCDEu);
  EXPECT_EQ(b.byteGrowth, a.byteGrowth);
  BitPack c(a);
  c.SetField(1, 1);
  EXPECT_EQ(a.GetField(1), 0xABCDEu);  // a deep copy
  EXPECT_EQ(c.GetField(1), 1u);
}
