// Token Ring MAC frame accounting: soft-error totals and sums, upstream neighbours and the ring
// poll table.

#include "expert/decode/TokenRingMac.h"

#include <gtest/gtest.h>

#include "expert/testing/DecoderTestSupport.h"

namespace tw::test {
namespace {

const Mac kRem = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
const Mac kAllStations = {0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

Mac Sta(std::uint8_t n) { return {0x10, 0x00, 0x5A, 0x00, 0x00, n}; }

// A Report Soft Error frame: line 1, internal 2, burst 3, A/C 4, abort 5, lost 6, congestion 7,
// frame copied 8, frequency 9, token 10, in the isolating (0x2D) and non-isolating (0x2E)
// subvectors, then a physical location (0x0B) and the upstream neighbour (0x02): the values at
// frame offsets 20-24 and 28-32, the neighbour at 42. `reordered` puts the neighbour first and
// the non-isolating counts before the isolating ones.
Bytes SoftError(const Mac& dst, const Mac& src, const Mac& neighbour, std::uint8_t scale = 1, bool reordered = false) {
  auto sub = [](std::uint8_t id, Bytes value) {
    Bytes b = {static_cast<std::uint8_t>(value.size() + 2), id};
    Append(b, value);
    return b;
  };
  Bytes isolating, nonIsolating;
  for (std::uint8_t v = 1; v <= 5; ++v) isolating.push_back(static_cast<std::uint8_t>(v * scale));
  isolating.push_back(0);
  for (std::uint8_t v = 6; v <= 10; ++v) nonIsolating.push_back(static_cast<std::uint8_t>(v * scale));
  nonIsolating.push_back(0);
  const std::vector<Bytes> subs =
      reordered ? std::vector<Bytes>{sub(0x02, Bytes(neighbour.begin(), neighbour.end())), sub(0x2E, nonIsolating),
                                     sub(0x2D, isolating)}
                : std::vector<Bytes>{sub(0x2D, isolating), sub(0x2E, nonIsolating), sub(0x0B, Bytes(4, 0)),
                                     sub(0x02, Bytes(neighbour.begin(), neighbour.end()))};
  Bytes rest = {0, 0, 0x40, kMacReportSoftError};
  for (const Bytes& b : subs) Append(rest, b);
  rest[1] = static_cast<std::uint8_t>(rest.size());
  return TokenRingFrame(0x00, dst, src, {}, rest);
}

Bytes Monitor(bool active, const Mac& src, const Mac& neighbour) {
  Bytes rest(32 - 14, 0);
  rest[17 - 14] = active ? kMacActiveMonitorPresent : kMacStandbyMonitorPresent;
  std::copy(neighbour.begin(), neighbour.end(), rest.begin() + (26 - 14));
  return TokenRingFrame(0x00, kAllStations, src, {}, rest);
}

class TokenRingMacTest : public DecoderFixture {
 protected:
  void SetUp() override { Reset(kTokenRing); }
  std::vector<std::uint8_t> Ring() const {
    std::vector<std::uint8_t> order;
    for (int i = 1; i <= a->ringPollTable.count; ++i) order.push_back(a->ringPollTable.entries[i].address[5]);
    return order;
  }
  const RingPollEntry& Entry(std::uint8_t n) const {
    for (int i = 1; i <= a->ringPollTable.count; ++i) {
      if (a->ringPollTable.entries[i].address[5] == n) return a->ringPollTable.entries[i];
    }
    static RingPollEntry none;
    ADD_FAILURE() << "station " << int(n) << " not in the table";
    return none;
  }
};

TEST_F(TokenRingMacTest, SumsSoftErrors) {
  Feed(SoftError(kRem, Sta(1), Sta(9)));
  Feed(SoftError(kRem, Sta(1), Sta(9), 2));
  Feed(SoftError(Sta(5), Sta(1), Sta(8)));  // not to the Ring Error Monitor
  // Totals: abort 5, A/C 4, burst 3, frame copied 8, frequency 9, internal 2, line 1, lost 6,
  // congestion 7, token 10 per report, and only the two reports to the monitor count.
  const std::int32_t once[] = {5, 4, 3, 8, 9, 2, 1, 6, 7, 10};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a->softErrorTotals[i].sum, 3 * once[i]) << i;
  DlcStationNode& s = Station(Sta(1))->data;  // the fixture's look-up by address
  EXPECT_EQ(s.softErrorKinds, 0x3FF);
  const TMACInfo& first = a->AnalysisHeadList.Get<TMACInfo>(s.firstMacInfo);
  EXPECT_TRUE(first.upstreamNeighbour == Address6::From(Sta(9).data(), 6));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(first.softErrors[i], 3 * once[i]) << i;
  ASSERT_GE(first.next, 0);
  const TMACInfo& second = a->AnalysisHeadList.Get<TMACInfo>(first.next);
  EXPECT_TRUE(second.upstreamNeighbour == Address6::From(Sta(8).data(), 6));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(second.softErrors[i], once[i]) << i;
  EXPECT_EQ(second.next, -1);
}

// The counters are read by their subvectors' identifiers, as the analyzer's ring error window
// reads them: another order of the subvectors gives the same sums.
TEST_F(TokenRingMacTest, SoftErrorCountersFollowTheirSubvectors) {
  EXPECT_EQ(SoftError(kRem, Sta(1), Sta(9))[42], Sta(9)[0]) << "the usual layout keeps the neighbour at 42";
  Feed(SoftError(kRem, Sta(1), Sta(9), 1, true));
  const std::int32_t once[] = {5, 4, 3, 8, 9, 2, 1, 6, 7, 10};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a->softErrorTotals[i].sum, once[i]) << i;
  const TMACInfo& info = a->AnalysisHeadList.Get<TMACInfo>(Station(Sta(1))->data.firstMacInfo);
  EXPECT_TRUE(info.upstreamNeighbour == Address6::From(Sta(9).data(), 6));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(info.softErrors[i], once[i]) << i;
}

TEST_F(TokenRingMacTest, SoftErrorSumsStopAtTheirLargestValue) {
  for (int i = 0; i < 300; ++i) Feed(SoftError(kRem, Sta(1), Sta(9), 25));
  const TMACInfo& info = a->AnalysisHeadList.Get<TMACInfo>(Station(Sta(1))->data.firstMacInfo);
  EXPECT_EQ(info.softErrors[9], 65535) << "250 x 300 does not wrap";
  EXPECT_EQ(a->softErrorTotals[9].sum, 250 * 300);
}

TEST_F(TokenRingMacTest, BuildsTheRingPollTable) {
  // The active monitor 1, then stations in ring order: 2 behind 1, 3 behind 2.
  Feed(Monitor(true, Sta(1), Sta(3)));
  Feed(Monitor(false, Sta(2), Sta(1)));
  Feed(Monitor(false, Sta(4), Sta(7)));  // neighbour unknown: no change
  Feed(Monitor(false, Sta(3), Sta(2)));
  EXPECT_EQ(Ring(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(Entry(1).flags, kPollActiveMonitor);
  // A station inserted behind 1 moves the others down.
  Feed(Monitor(false, Sta(5), Sta(1)));
  EXPECT_EQ(Ring(), (std::vector<std::uint8_t>{1, 5, 2, 3}));
  // A new poll cycle: 2 and 3 answer, 5 does not.
  Feed(Monitor(true, Sta(1), Sta(3)));
  Feed(Monitor(false, Sta(2), Sta(5)));
  Feed(Monitor(false, Sta(3), Sta(2)));
  Feed(Monitor(true, Sta(1), Sta(3)));
  EXPECT_EQ(Entry(5).flags & kPollMissedCycle, kPollMissedCycle);
  EXPECT_EQ(Entry(2).flags & kPollMissedCycle, 0);
  // The monitor becomes a standby monitor.
  Feed(Monitor(false, Sta(1), Sta(3)));
  EXPECT_EQ(Entry(1).flags & (kPollActiveMonitor | kPollFormerActiveMonitor), kPollFormerActiveMonitor);
  // The AMP flag follows the last monitor frame; the neighbour lands in the first TMACInfo.
  EXPECT_FALSE(a->ampFrame);
  const TMACInfo& info = a->AnalysisHeadList.Get<TMACInfo>(Station(Sta(2))->data.firstMacInfo);
  EXPECT_TRUE(info.upstreamNeighbour == Address6::From(Sta(5).data(), 6));
}

TEST_F(TokenRingMacTest, AFullRingPollTableTakesNoMoreStations) {
  Feed(Monitor(true, Sta(0), Sta(0)));
  for (int i = 1; i <= 300; ++i) {
    Mac s = {0x10, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    Mac n = {0x10, 0x00, 0x00, 0x00, static_cast<std::uint8_t>((i - 1) >> 8), static_cast<std::uint8_t>(i - 1)};
    if (i == 1) n = Sta(0);
    Feed(Monitor(false, s, n));
  }
  EXPECT_EQ(a->ringPollTable.count, static_cast<std::int32_t>(RingPollTable::kMaxEntries));
}

}  // namespace
}  // namespace tw::test
