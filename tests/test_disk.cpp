// The image file: header fields, addressing, reading and writing.
#include <gtest/gtest.h>

#include <sstream>

#include "disk/zarnlib.h"
#include "fixture/ImageBuilder.h"

TEST(ByteHelpers, BigEndianRoundTrip) {
    const Byte two[] = {0x12, 0x34};
    const Byte three[] = {0x01, 0x00, 0x00};
    EXPECT_EQ(bytes2toInt(two), 0x1234u);
    EXPECT_EQ(bytes3toInt(three), 65536u);
    EXPECT_EQ(intToBytes2(0xABCD), (std::array<Byte, 2>{0xAB, 0xCD}));
    EXPECT_EQ(intToBytes3(0x123456), (std::array<Byte, 3>{0x12, 0x34, 0x56}));
    EXPECT_THROW(bytes2toInt(three), std::invalid_argument);
    EXPECT_THROW(bytes3toInt(two), std::invalid_argument);
}
