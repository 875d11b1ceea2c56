// The Token Ring routing length and the settings-key value helpers.
#include "plugins/framework/PlugInHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/framework/testing/FakeSettingsKey.h"

namespace zxp {
namespace {

using testing::FakeSettingsKey;

// A packet record followed by its frame, as the capture buffer holds it.
std::vector<std::uint8_t> RecordWith(std::vector<std::uint8_t> frame, std::uint16_t sliceLength = 0) {
  std::vector<std::uint8_t> bytes(sizeof(zx::PacketRecord) + frame.size());
  zx::PacketRecord header{};
  header.length = static_cast<std::uint16_t>(frame.size());
  header.sliceLength = sliceLength;
  std::memcpy(bytes.data(), &header, sizeof header);
  if (!frame.empty()) std::memcpy(bytes.data() + sizeof header, frame.data(), frame.size());
  return bytes;
}

std::vector<std::uint8_t> TokenFrame(std::uint8_t frameControl, std::uint8_t sourceFirst, std::uint8_t routingControl,
                                     std::size_t size = 32) {
  std::vector<std::uint8_t> frame(size, 0);
  if (size > 1) frame[1] = frameControl;
  if (size > 8) frame[8] = sourceFirst;
  if (size > 14) frame[14] = routingControl;
  return frame;
}

TEST(PlugInHelpers, TokenRingRoutingLength) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> frame;
    std::uint16_t sliceLength;
    std::uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"LLC frame, routed, RC 0x08", TokenFrame(0x40, 0x80, 0x08), 0, 8},
      {"LLC frame with priority bits, RC takes the low 5 bits", TokenFrame(0x50, 0x90, 0xE6), 0, 6},
      {"MAC frame", TokenFrame(0x00, 0x80, 0x08), 0, 0},
      {"frame-control 11xxxxxx", TokenFrame(0xC0, 0x80, 0x08), 0, 0},
      {"frame-control 10xxxxxx", TokenFrame(0x80, 0x80, 0x08), 0, 0},
      {"no routing-information bit", TokenFrame(0x40, 0x7F, 0x08), 0, 0},
      {"frame ends before the routing control", TokenFrame(0x40, 0x80, 0x08, 14), 0, 0},
      {"routing control just held", TokenFrame(0x40, 0x80, 0x08, 15), 0, 8},
      {"slice cuts the routing control off", TokenFrame(0x40, 0x80, 0x08), 14, 0},
      {"empty frame", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = RecordWith(c.frame, c.sliceLength);
    const auto* record = reinterpret_cast<const zx::PacketRecord*>(bytes.data());
    EXPECT_EQ(TokenRingRoutingLength(*record), c.expected);
  }
}

TEST(PlugInSettings, DwordValues) {
  FakeSettingsKey key;
  EXPECT_EQ(ReadDword(key.Key(), "Flag"), std::nullopt);
  EXPECT_TRUE(WriteDword(key.Key(), "Flag", 0x01020304u));
  EXPECT_EQ(key.values["Flag"].kind, zx::PlugInValueDword);
  EXPECT_EQ(key.values["Flag"].bytes, (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(ReadDword(key.Key(), "Flag"), 0x01020304u);
  // A value too large for 4 bytes is not a DWORD; a shorter one reads with the rest 0.
  key.SetBinary("Big", std::vector<std::uint8_t>(8, 1));
  EXPECT_EQ(ReadDword(key.Key(), "Big"), std::nullopt);
  key.SetBinary("Small", {7});
  EXPECT_EQ(ReadDword(key.Key(), "Small"), 7u);
  EXPECT_EQ(ReadDword(nullptr, "Flag"), std::nullopt);
  key.failWrites = true;
  EXPECT_FALSE(WriteDword(key.Key(), "Flag", 1));
  EXPECT_FALSE(WriteDword(nullptr, "Flag", 1));
}

TEST(PlugInSettings, BinaryValues) {
  FakeSettingsKey key;
  EXPECT_EQ(ReadBinary(key.Key(), "List"), std::nullopt);
  const std::vector<std::uint8_t> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_TRUE(WriteBinary(key.Key(), "List", twelve));
  EXPECT_EQ(key.values["List"].kind, zx::PlugInValueBinary);
  EXPECT_EQ(ReadBinary(key.Key(), "List"), twelve);
  // An empty value is present and empty, not missing.
  EXPECT_TRUE(WriteBinary(key.Key(), "Empty", {}));
  auto empty = ReadBinary(key.Key(), "Empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace zxp
