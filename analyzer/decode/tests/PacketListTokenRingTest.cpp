// The packet list in the Token Ring edition: the status letters (MAC frame, routed, trigger)
// under the "*ST" default, and the name resolver's hardware addresses by the ring's group test.
#include <gtest/gtest.h>

#include "analyzer/base/Edition.h"
#include "analyzer/decode/tests/PacketListSupport.h"

namespace zx {
namespace {

using namespace test;

using Bytes = std::vector<std::uint8_t>;

const Bytes kStation{0x10, 0x00, 0x5A, 0x0A, 0x0B, 0x0C};
const Bytes kPeer{0x10, 0x00, 0x5A, 0x01, 0x02, 0x03};
const Bytes kErrorMonitor{0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
const Bytes kRingBroadcast{0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kRoute{0x06, 0x30, 0x00, 0x11, 0x00, 0x20};

Bytes RingFrame(std::uint8_t frameControl, const Bytes& dest, const Bytes& source, const Bytes& route, const Bytes& rest) {
  Bytes f{0x10, frameControl};
  f.insert(f.end(), dest.begin(), dest.end());
  f.insert(f.end(), source.begin(), source.end());
  if (!route.empty()) f[8] |= 0x80;
  f.insert(f.end(), route.begin(), route.end());
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}
// IP (UDP) behind SNAP from `src` to `dst`.
Bytes SnapIp(std::array<std::uint8_t, 4> src, std::array<std::uint8_t, 4> dst) {
  Bytes b{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00};
  b.insert(b.end(), src.begin(), src.end());
  b.insert(b.end(), dst.begin(), dst.end());
  b.insert(b.end(), {0x04, 0xD2, 0x00, 0x35, 0x00, 0x08, 0x00, 0x00});
  return b;
}
const Bytes kMacBody{0x00, 0x0C, 0x60, 0x29, 0x08, 0x2D, 2, 0, 1, 0, 0, 0};

class PacketListTokenRingTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    SetUpEnv();
    previous_ = &CurrentEdition();
    SelectEdition(TokenRingEdition());
    // The process's protocol tree is the one loaded first; the node of IP behind SNAP is the same
    // in both editions' trees, so it is taken from the 802.3 frame that carries it.
    Bytes ether{0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x00, 0x24};
    const Bytes ip = SnapIp({10, 0, 0, 1}, {10, 0, 0, 2});
    ether.insert(ether.end(), ip.begin(), ip.end());
    const TaxonId snapIp = GetPacketTaxonId(ether.data(), ether.size());
    AddRing(RingFrame(0x00, kErrorMonitor, kStation, kRoute, kMacBody), 0, 0x48);                       // 0: routed MAC trigger
    AddRing(RingFrame(0x40, kPeer, kStation, kRoute, SnapIp({10, 0, 0, 1}, {10, 0, 0, 2})), snapIp, 0x08);  // 1: routed LLC
    AddRing(RingFrame(0x40, kErrorMonitor, kStation, {}, SnapIp({10, 0, 0, 3}, {10, 0, 0, 4})), snapIp);    // 2: functional
    AddRing(RingFrame(0x40, kRingBroadcast, kPeer, {}, SnapIp({10, 0, 0, 5}, {10, 0, 0, 6})), snapIp);      // 3: broadcast
    AddRing(RingFrame(0x40, kPeer, kStation, {}, SnapIp({10, 0, 0, 7}, {10, 0, 0, 8})), snapIp, 0x36);      // 4: error bits
    MakeList();
  }
  void AddRing(const Bytes& frame, TaxonId protocol, std::uint8_t flags = 0) {
    PacketRecord record{};
    record.protocol = protocol;
    record.length = static_cast<std::uint16_t>(frame.size() + 4);
    record.flags = flags;
    record.timestamp = kFirstStamp;
    ASSERT_TRUE(doc->Buffer().AppendLoaded(record, frame));
  }
  void TearDown() override {
    TearDownEnv();
    SelectEdition(*previous_);
  }
  std::string Cell(std::uint32_t row, int column) { return PacketRow(*list, row).Text(column); }
  const Edition* previous_ = nullptr;
};

TEST_F(PacketListTokenRingTest, StatusLettersShowMacRoutedAndTriggerOnly) {
  struct Case {
    const char* stored;  // nullptr: nothing stored, the edition's default
    std::string routedMacTrigger, routedLlc, errorBits;
  } const cases[] = {
      {nullptr, "*ST", "S", ""},
      {"XYZ", "XYZ", "Y", ""},
      {"X", "X", "", ""},
      {"XYZQW", "XYZ", "Y", ""},  // the fourth and fifth places mean nothing on the ring
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(default)");
    if (c.stored) PutPrefString("Display", "PacketFlags", c.stored);
    EXPECT_EQ(Cell(0, 9), c.routedMacTrigger);
    EXPECT_EQ(Cell(1, 9), c.routedLlc);
    EXPECT_EQ(Cell(4, 9), c.errorBits);  // status 0x02, 0x04, 0x10 and 0x20 are never shown
  }
  EXPECT_EQ(ParseFlagLetters("\t"), (std::array<char, 5>{'*', '\0', '\0', '\0', '\0'}));
}

TEST_F(PacketListTokenRingTest, ResolverKeepsFunctionalDestinationsAndDropsGroupOnes) {
  Select({1, 2, 3});
  const std::vector<NameLookupEntry> entries = list->NameLookupEntries();
  ASSERT_EQ(entries.size(), 6u);
  auto hardware = [](const Bytes& b) {
    std::array<std::uint8_t, 6> a{};
    std::copy(b.begin(), b.end(), a.begin());
    return a;
  };
  // Row 1: the source's routing indicator is not part of its address.
  EXPECT_TRUE(entries[0].hasHardware);
  EXPECT_EQ(entries[0].hardware, hardware(kStation));
  EXPECT_EQ(entries[1].hardware, hardware(kPeer));
  // Row 2: the ring error monitor's functional address is kept.
  EXPECT_EQ(entries[3].ip, (std::array<std::uint8_t, 4>{10, 0, 0, 4}));
  EXPECT_TRUE(entries[3].hasHardware);
  EXPECT_EQ(entries[3].hardware, hardware(kErrorMonitor));
  // Row 3: C0-00-FF-FF-FF-FF is a group address.
  EXPECT_EQ(entries[5].ip, (std::array<std::uint8_t, 4>{10, 0, 0, 6}));
  EXPECT_FALSE(entries[5].hasHardware);
}

}  // namespace
}  // namespace zx
