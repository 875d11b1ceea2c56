// Token Ring traces written by Wireshark's tools (a Sniffer .trc and a LANalyzer .tr1 of the
// same ring trace): the Token Ring edition loads every frame whole, marks the routed ones and
// nothing else, and its addresses, routing and classification agree with tshark's reading of
// the same file.

#include <gtest/gtest.h>

#include "RingTshark.h"
#include "TraceTestSupport.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ProtocolTree.h"

namespace zx {
namespace {

using test::Bytes;

class TokenRingTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = &CurrentEdition();
    SelectEdition(TokenRingEdition());
    ASSERT_TRUE(ReloadTaxonsForEdition());
  }
  void TearDown() override {
    SelectEdition(*previous_);
    ReloadTaxonsForEdition();
  }
  const Edition* previous_ = nullptr;
};

TEST_F(TokenRingTraceTest, SnifferAndLanalyzerTracesAgreeWithTshark) {
  if (!test::HaveTool("tshark") || !test::HaveTool("editcap")) GTEST_SKIP() << "needs tshark and editcap";
  zw::test::TestFolder folder;
  for (const char* name : {"ring.trc", "ring.tr1"}) {
    SCOPED_TRACE(name);
    const auto path = test::TraceData(name);
    test::LoadFixture fx(4 * 1024 * 1024, TokenRingEdition());
    ASSERT_TRUE(LoadPacketFile(fx.target, path));
    EXPECT_TRUE(fx.target.messages.empty());
    const auto wireshark = test::ReadWithWireshark(path, folder);
    ASSERT_TRUE(wireshark);
    ASSERT_EQ(fx.buffer.PacketCount(), wireshark->frames.size());
    std::size_t routed = 0;
    for (std::uint32_t i = 0; i < fx.buffer.PacketCount(); ++i) {
      SCOPED_TRACE(i);
      // The record counts (and holds) the check sequence after the frame.
      EXPECT_EQ(fx.At(i).length, wireshark->frames[i].bytes.size() + 4);
      EXPECT_EQ(test::Prefix(fx.Held(i), wireshark->frames[i].bytes.size()), wireshark->frames[i].bytes);
      // Only the routed mark: no runt or oversize mark, not even on the 4,000-byte frame.
      EXPECT_EQ(fx.At(i).flags & ~PacketRecord::kFlagRouted, 0);
      routed += (fx.At(i).flags & PacketRecord::kFlagRouted) != 0;
    }
    EXPECT_EQ(routed, 3u);
    EXPECT_TRUE(test::ExpectRingTraceAgreesWithTshark(path, fx.buffer.PacketCount(),
                                                       [&](std::size_t i) -> const PacketRecord& {
                                                         return fx.At(static_cast<std::uint32_t>(i));
                                                       }));
  }
}

}  // namespace
}  // namespace zx
