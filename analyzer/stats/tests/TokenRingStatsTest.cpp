// The statistics of the Token Ring edition: the protocol statistics take their values past the
// routing field and never make an Ethernet type value; the detail window counts no status errors.
#include <gtest/gtest.h>

#include "analyzer/base/Edition.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/stats/DetailStats.h"
#include "analyzer/stats/StatDoc.h"
#include "analyzer/stats/tests/StatsTestSupport.h"

namespace zx {
namespace {

using test::Bytes;

const Bytes kRoute{0x06, 0x30, 0x00, 0x11, 0x00, 0x20};

// A Token Ring LLC frame from 10-00-5A-0A-0B-0C to 10-00-5A-01-02-03 carrying `llc`.
Bytes RingFrame(const Bytes& llc, const Bytes& route = {}) {
  Bytes f{0x10, 0x40, 0x10, 0x00, 0x5A, 0x01, 0x02, 0x03, 0x10, 0x00, 0x5A, 0x0A, 0x0B, 0x0C};
  if (!route.empty()) f[8] |= 0x80;
  f.insert(f.end(), route.begin(), route.end());
  f.insert(f.end(), llc.begin(), llc.end());
  return f;
}
const Bytes kSnapIp{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x45, 0x00, 0x00, 0x14};
const Bytes kNetBios{0xF0, 0xF0, 0x03, 0x2C, 0x00, 0xFF, 0xEF};
// An LLC frame with a SAP no protocol node names.
const Bytes kLooksTyped{0x42, 0x42, 0x03, 0x00};

using TokenRingStatsTest = test::RingStatsWorldTest;

TEST_F(TokenRingStatsTest, ProtocolValuesComeFromTheLlcHeaderPastTheRoutingField) {
  test::RecordChain chain;
  TProtoStatsDoc protocols;
  test::NoticeRecorder recorder(protocols);
  protocols.JoinChain(&chain);
  chain.CatchUpAll();
  // Frames the tree did not classify (protocol 0): the SNAP id or the SAP at the LLC start,
  // routed or not; never the Ethernet type word bytes 12 and 13 would make.
  chain.Add(RingFrame(kSnapIp), 0, -1, 0);
  chain.Add(RingFrame(kSnapIp, kRoute), 0x08, -1, 0);
  chain.Add(RingFrame(kNetBios, kRoute), 0x08, -1, 0);
  chain.Add(RingFrame(kLooksTyped), 0, -1, 0);
  chain.Add(RingFrame({}, kRoute), 0x08, -1, 0);  // no LLC header captured: counted, no row
  EXPECT_EQ(protocols.GetPacketCount(), 5u);
  EXPECT_EQ(protocols.GetItemCount(), 3u);
  EXPECT_EQ(recorder.notices,
            (std::vector<std::string>{"1003", "1001 00-00-00-08-00", "1002 00-00-00-08-00", "1001 0xf0", "1001 0x42"}));
}

TEST_F(TokenRingStatsTest, TheDetailWindowCountsNoStatusErrors) {
  test::RecordChain chain;
  const TaxonProto subject = TaxonProto::FromId(GetPacketTaxonId(RingFrame(kSnapIp).data(), RingFrame(kSnapIp).size()));
  TDetailStats detail(chain, subject, [] { return 1'000'000; });
  chain.CatchUpAll();
  EXPECT_FALSE(detail.CountsErrors());
  chain.Add(RingFrame(kSnapIp), PacketRecord::kFlagCrcError | PacketRecord::kFlagAlignmentError);
  chain.Add(RingFrame(kSnapIp), PacketRecord::kFlagRunt | PacketRecord::kFlagOversize);
  const DetailPanel p = detail.Panel();
  EXPECT_EQ(p.packets, 2u);
  EXPECT_FALSE(p.errorCounters);
  EXPECT_EQ(p.crcErrors + p.frameErrors + p.sizeErrors, 0u);
  EXPECT_EQ(p.minimum, RingFrame(kSnapIp).size());
}

}  // namespace
}  // namespace zx
