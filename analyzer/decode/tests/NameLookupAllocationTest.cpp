// The hot paths of decoding allocate nothing. Looking up a value the name table already holds:
// the lookup runs for every drawn packet-list row, decoded address and statistics row. Decoding
// a packet into a DecodedPacket that is kept (as a decode window keeps one) once it has seen the
// longest text: every operation of every shipped script that real traffic reaches. The global
// operator new of this test program counts the allocations made on each thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/decode/tests/GoldenSupport.h"
#include "platform/testing/CountingNew.h"

namespace zx {
namespace {

TEST(NameLookupAllocation, KnownValuesAllocateNothing) {
  NmTab table;
  // Several masks per component count, so that a lookup tries more than one.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::uint8_t>> ips{
      {{10, 0, 0, 0}, 0x01}, {{192, 168, 0, 0}, 0x03}, {{0, 0, 0, 99}, 0x08}, {{192, 0, 2, 1}, 0x0F}};
  for (const auto& [bytes, mask] : ips) table.Add(std::make_unique<NTI>("ip", std::make_unique<IPAddr>(bytes, mask)));
  const std::vector<std::uint8_t> mac{0x00, 0xA0, 0x24, 0x1A, 0x2B, 0x3C};
  table.Add(std::make_unique<NTI>("station", std::make_unique<EtherAddr>(mac, 0x3F)));
  table.Add(std::make_unique<NTI>("vendor", std::make_unique<EtherAddr>(mac, 0x07)));

  const IPAddr exact(std::vector<std::uint8_t>{192, 0, 2, 1}, 0x0F);
  const IPAddr covered(std::vector<std::uint8_t>{10, 9, 8, 7}, 0x0F);
  const IPAddr unknown(std::vector<std::uint8_t>{172, 16, 1, 1}, 0x0F);
  const EtherAddr station(mac, 0x3F);
  ASSERT_NE(table.LookupAddress(&covered), nullptr);  // the derived entry is made once, here

  std::size_t before = zw::testing::allocationsThisThread;
  // Kept in a volatile so that an optimising build cannot leave the allocation out.
  static int* volatile probe = nullptr;
  probe = new int(1);
  delete probe;
  ASSERT_EQ(zw::testing::allocationsThisThread - before, 1u);  // the counter counts

  before = zw::testing::allocationsThisThread;
  const NTI* found[4] = {};
  for (int i = 0; i < 1000; ++i) {
    found[0] = table.LookupAddress(&exact);
    found[1] = table.LookupAddress(&covered);
    found[2] = table.LookupAddress(&unknown);
    found[3] = table.LookupAddress(&station);
  }
  EXPECT_EQ(zw::testing::allocationsThisThread - before, 0u);
  ASSERT_NE(found[0], nullptr);
  EXPECT_EQ(found[0]->Name(), "ip");
  ASSERT_NE(found[1], nullptr);
  EXPECT_EQ(found[1]->Name(), "ip 9.8.7");
  EXPECT_EQ(found[2], nullptr);
  ASSERT_NE(found[3], nullptr);
  EXPECT_EQ(found[3]->Name(), "station");
}

}  // namespace
}  // namespace zx

namespace zx::golden {
namespace {

class DecodeAllocation : public GoldenFixture {};

TEST_F(DecodeAllocation, AKeptDecodedPacketAllocatesNothingPerPacketOnceWarm) {
  // Scripts are looked at again once a second, as in the program (the fixture looks at every
  // open, which names the file on the heap).
  SetScriptRecheckInterval(kDefaultScriptRecheck);
  struct Case {
    const char* name;
    bool rtf;
    bool header;
  };
  const Case cases[] = {{"plain", false, false}, {"rich", true, false}, {"rich with prologue", true, true}};
  for (const fs::path& trace : {EthernetFixture(), GoldenData("decode.pcap")}) {
    const auto frames = LoadOrFail(trace);
    ASSERT_TRUE(frames);
    for (const Case& c : cases) {
      SCOPED_TRACE(trace.filename().string() + ", " + c.name);
      DecodedPacket decoded;
      std::vector<std::unique_ptr<Packet>> packets;
      for (std::size_t i = 0; i < frames->Count(); ++i) packets.push_back(frames->At(i));
      // The first pass grows what is kept (the text, the chain's names, the lines read from the
      // scripts); the second decodes every packet again and allocates nothing.
      std::vector<std::string> first;
      for (auto& packet : packets) {
        packet->Rewind();
        decoded.Redo(*packet, "Ether Main", c.rtf, c.header);
        first.push_back(decoded.Text());
      }
      std::size_t allocations = 0;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        packets[i]->Rewind();
        const std::size_t before = zw::testing::allocationsThisThread;
        decoded.Redo(*packets[i], "Ether Main", c.rtf, c.header);
        allocations += zw::testing::allocationsThisThread - before;
        ASSERT_EQ(decoded.Text(), first[i]) << "frame " << i + 1;  // the same text, in place
      }
      EXPECT_EQ(allocations, 0u);
      EXPECT_EQ(first.back(), DecodeText(*packets.back(), c.rtf, c.header, "Ether Main"))
          << "the kept form gives what a new DecodedPacket gives";
    }
  }
}

}  // namespace
}  // namespace zx::golden
