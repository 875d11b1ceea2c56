#include "platform/Checksums.h"

#include <gtest/gtest.h>

namespace zw {
namespace {

TEST(InternetChecksumTest, FollowsRfc1071) {
  const std::uint8_t rfc[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};  // RFC 1071 section 3
  EXPECT_EQ(InternetChecksum(ByteView(rfc, 8), false), 0xDDF2);
  EXPECT_EQ(InternetChecksum(ByteView(rfc, 8), true), 0x220D);
  const std::uint8_t odd[] = {0x12, 0x34, 0x56};  // the last byte is a high byte
  EXPECT_EQ(InternetChecksum(ByteView(odd, 3), false), 0x6834);
  const std::uint8_t carry[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02};
  EXPECT_EQ(InternetChecksum(ByteView(carry, 6), false), 0x0002);
  EXPECT_EQ(InternetChecksum(ByteView(), false, 0x2FFFE), 0x0001);
}

}  // namespace
}  // namespace zw
