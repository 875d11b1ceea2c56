// The Token Ring edition's error window: the ring's soft and monitor error reports parsed within
// the captured bytes, the window's counts and repaints, and tshark's reading of the same reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/stats/NetStats.h"
#include "analyzer/stats/RingErrorReports.h"
#include "analyzer/stats/tests/StatsTestSupport.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TsharkFields.h"

namespace zx {
namespace {

using test::Bytes;

const Bytes kMonitor{0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
const Bytes kStation{0x10, 0x00, 0x5A, 0x0A, 0x0B, 0x0C};
const Bytes kRoute6{0x06, 0x30, 0x00, 0x11, 0x00, 0x20};

// Subvectors: length (counting its own two bytes), identifier, value.
Bytes Sub(std::uint8_t id, const Bytes& value) {
  Bytes s{static_cast<std::uint8_t>(value.size() + 2), id};
  s.insert(s.end(), value.begin(), value.end());
  return s;
}
Bytes Isolating(std::uint8_t line, std::uint8_t internal, std::uint8_t burst, std::uint8_t ac) {
  return Sub(kIsolatingErrorsSubvector, {line, internal, burst, ac, 0, 0});
}
Bytes NonIsolating(std::uint8_t lost, std::uint8_t congestion, std::uint8_t copied, std::uint8_t frequency,
                   std::uint8_t token) {
  return Sub(kNonIsolatingErrorsSubvector, {lost, congestion, copied, frequency, token, 0});
}
Bytes ErrorCode(std::uint16_t code) {
  return Sub(kErrorCodeSubvector, {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
}
const Bytes kNeighbour = Sub(0x02, {0x10, 0x00, 0x5A, 0x01, 0x02, 0x03});
const Bytes kDrop = Sub(0x0B, {0x00, 0x00, 0x00, 0x07});

// A MAC frame from a ring station with the major vector `vector` and its subvectors, routed when
// `route` is given.
Bytes MacFrame(std::uint8_t vector, std::initializer_list<Bytes> subvectors, const Bytes& route = {},
               const Bytes& dest = kMonitor) {
  Bytes f{0x10, 0x00};
  f.insert(f.end(), dest.begin(), dest.end());
  f.insert(f.end(), kStation.begin(), kStation.end());
  if (!route.empty()) f[8] |= 0x80;
  f.insert(f.end(), route.begin(), route.end());
  Bytes body;
  for (const Bytes& s : subvectors) body.insert(body.end(), s.begin(), s.end());
  const std::size_t length = body.size() + 4;
  f.insert(f.end(), {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0x60, vector});
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
Bytes SoftReport(const Bytes& route = {}) {
  return MacFrame(kReportSoftErrorVector, {kNeighbour, kDrop, Isolating(2, 0, 1, 0), NonIsolating(3, 0, 1, 0, 5)}, route);
}

// The parser on an exact heap copy, so a read past the captured bytes is caught by the sanitizer.
struct Parsed {
  bool changed;
  RingErrorCounts counts;
};
Parsed Parse(const Bytes& frame, std::size_t held = SIZE_MAX) {
  const std::size_t n = std::min(held, frame.size());
  auto copy = std::make_unique<std::uint8_t[]>(n + 1);
  std::copy_n(frame.begin(), n, copy.get());
  const zw::ByteView view(copy.get(), n);
  Parsed p{false, {}};
  p.changed = AddRingErrorReport(view, FrameRulesFor(Medium::TokenRing).LlcStart(view), p.counts);
  return p;
}

RingErrorCounts Counts(std::initializer_list<std::uint32_t> values) {
  RingErrorCounts c{};
  std::copy(values.begin(), values.end(), c.begin());
  return c;
}

TEST(RingErrorReports, CountsTheSubvectorsOfReportsWithinTheCapturedBytes) {
  const Bytes soft = SoftReport();
  // An unknown subvector with a 16-bit length (0xFF) before the counts is skipped whole.
  const Bytes extended{0xFF, 0x77, 0x00, 0x07, 0xAA, 0xBB, 0xCC};
  const Bytes zeroLength{0x00, 0x2D, 1, 1, 1, 1};
  struct Case {
    const char* what;
    Bytes frame;
    std::size_t held;
    bool changed;
    RingErrorCounts counts;
  } const cases[] = {
      {"soft error report", soft, SIZE_MAX, true, Counts({2, 0, 1, 0, 3, 0, 1, 0, 5})},
      {"routed soft error report", SoftReport(kRoute6), SIZE_MAX, true, Counts({2, 0, 1, 0, 3, 0, 1, 0, 5})},
      {"monitor error: monitor", MacFrame(kReportMonitorErrorVector, {ErrorCode(1), kNeighbour}), SIZE_MAX, true,
       Counts({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0})},
      {"monitor error: duplicate monitor", MacFrame(kReportMonitorErrorVector, {kNeighbour, ErrorCode(2)}), SIZE_MAX,
       true, Counts({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0})},
      {"monitor error: duplicate address", MacFrame(kReportMonitorErrorVector, {ErrorCode(3)}), SIZE_MAX, true,
       Counts({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"monitor error with code 4 counts nothing but repaints", MacFrame(kReportMonitorErrorVector, {ErrorCode(4)}),
       SIZE_MAX, true, Counts({})},
      {"report to another station", MacFrame(kReportSoftErrorVector, {Isolating(2, 0, 1, 0)}, {}, kStation), SIZE_MAX,
       false, Counts({})},
      {"another major vector", MacFrame(0x25, {Isolating(2, 0, 1, 0)}), SIZE_MAX, false, Counts({})},
      {"report captured to 14 bytes", soft, 14, false, Counts({})},
      {"extended length before the counts", MacFrame(kReportSoftErrorVector, {extended, Isolating(4, 3, 2, 1)}),
       SIZE_MAX, true, Counts({4, 3, 2, 1})},
      {"a zero length ends the walk", MacFrame(kReportSoftErrorVector, {Isolating(1, 1, 0, 0), zeroLength,
                                                                         NonIsolating(9, 9, 9, 9, 9)}),
       SIZE_MAX, true, Counts({1, 1})},
      {"a subvector past the captured bytes ends the walk", soft, soft.size() - 1, true, Counts({2, 0, 1, 0})},
      {"a short subvector counts the values it holds",
       MacFrame(kReportSoftErrorVector, {Sub(kNonIsolatingErrorsSubvector, {7, 6}), Isolating(1, 0, 0, 0)}), SIZE_MAX,
       true, Counts({1, 0, 0, 0, 7, 6})},
      {"an error code without its value", MacFrame(kReportMonitorErrorVector, {Sub(kErrorCodeSubvector, {0x00}), kNeighbour}),
       SIZE_MAX, true, Counts({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = Parse(c.frame, c.held);
    EXPECT_EQ(p.changed, c.changed);
    EXPECT_EQ(p.counts, c.counts);
  }
}

TEST(RingErrorReports, EveryCutOfAReportStaysWithinItsBytes) {
  for (const Bytes& frame : {SoftReport(), SoftReport(kRoute6),
                             MacFrame(kReportMonitorErrorVector, {ErrorCode(2), Bytes{0xFF, 0x30, 0x00}})}) {
    for (std::size_t held = 0; held <= frame.size(); ++held) Parse(frame, held);
  }
  // Counters wrap at 2^32 as the window's 32-bit counters do.
  RingErrorCounts counts{};
  counts[0] = 0xFFFFFFFFu;
  const Bytes soft = SoftReport();
  AddRingErrorReport(zw::ByteView(soft.data(), soft.size()), 14, counts);
  EXPECT_EQ(counts[0], 1u);
}

using RingErrorWindowTest = test::RingStatsWorldTest;

class NoBoard final : public NetCounterSource {
 public:
  bool HasBoard() const override { return true; }
  std::uint64_t PacketsSeen() const override { return 999; }
  std::uint64_t BytesSeen() const override { return 0; }
  std::uint64_t PacketsSent() const override { return 0; }
  std::uint64_t BytesSent() const override { return 0; }
  std::uint64_t ElapsedUs() const override { return 0; }
  std::uint64_t LinkSpeed() const override { return 0; }
  std::uint32_t ReceiveErrors() const override { return 7; }
  std::uint32_t CrcErrors() const override { return 7; }
  std::uint32_t AlignmentErrors() const override { return 7; }
};

TEST_F(RingErrorWindowTest, CountsReportsAmongThePacketsAndRepaintsOnlyForThem) {
  const ErrorWindowRows& rows = ErrorWindowRowsFor(Medium::TokenRing);
  ASSERT_EQ(rows.count, 12u);
  EXPECT_EQ(rows.labels[0], "Line:");
  EXPECT_EQ(rows.labels[11], "Duplicate address:");
  EXPECT_FALSE(rows.adapterCounters);
  EXPECT_EQ(ErrorWindowRowsFor(Medium::Ethernet).count, 3u);

  test::RecordChain chain;
  ErrorStatsModel model(&chain);
  ASSERT_EQ(&model.Rows(), &rows);
  int repaints = 0;
  model.changed = [&repaints] { ++repaints; };
  chain.CatchUpAll();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model.FractionOf(i), 0.0);  // no packet: no share

  chain.Add(SoftReport());
  chain.Add(SoftReport(kRoute6), 0x08);
  EXPECT_EQ(repaints, 2);
  chain.Add(MacFrame(kReportSoftErrorVector, {Isolating(1, 0, 0, 0)}, {}, kStation));
  chain.Add(test::Bytes(14, 0));
  EXPECT_EQ(repaints, 2);
  EXPECT_EQ(model.packets, 4u);
  EXPECT_EQ(model.errors, Counts({4, 0, 2, 0, 6, 0, 2, 0, 10}));
  EXPECT_EQ(model.FractionOf(0), 1.0);
  EXPECT_EQ(model.FractionOf(2), 0.5);
  // The ring has no adapter counters: the timer's refresh leaves the counts alone.
  EXPECT_FALSE(model.Refresh(NoBoard()));
  EXPECT_EQ(model.packets, 4u);

  model.ClearCounters();
  EXPECT_EQ(model.packets, 0u);
  EXPECT_EQ(model.errors, Counts({}));
  EXPECT_EQ(repaints, 3);
  chain.Add(SoftReport());
  model.Reset(false);
  EXPECT_EQ(model.packets, 1u);
  model.Reset(true);
  EXPECT_EQ(model.packets, 0u);
  EXPECT_EQ(model.errors, Counts({}));
}

// tshark's Token Ring MAC dissector reads the same reports: its error counts and codes must be
// ours.
TEST(RingErrorReportsTshark, CountsAgreeWithTsharksReading) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  const std::vector<Bytes> frames = {
      SoftReport(),
      SoftReport(kRoute6),
      MacFrame(kReportSoftErrorVector, {kDrop, NonIsolating(0, 4, 0, 2, 0), Isolating(0, 9, 0, 3)}),
      MacFrame(kReportMonitorErrorVector, {ErrorCode(2), kNeighbour}),
      MacFrame(kReportMonitorErrorVector, {kNeighbour, ErrorCode(3)}),
  };
  zw::Trace trace;
  trace.linkType = zw::kLinkTypeTokenRing;
  for (const Bytes& f : frames) trace.frames.push_back({1'000'000'000, static_cast<std::uint32_t>(f.size()), f});
  zw::test::TestFolder folder;
  const std::filesystem::path file = folder / "reports.pcap";
  const std::vector<std::uint8_t> bytes = zw::WritePcap(trace);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  const std::vector<std::string> fields = {"trmac.mvec",          "trmac.errors.line",  "trmac.errors.internal",
                                           "trmac.errors.burst",  "trmac.errors.ac",    "trmac.errors.lost",
                                           "trmac.errors.congestion", "trmac.errors.fc", "trmac.errors.freq",
                                           "trmac.errors.token",  "trmac.error_code"};
  const auto rows = zw::test::TsharkFieldRows("-n", file, fields);
  ASSERT_EQ(rows.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const Parsed ours = Parse(frames[i]);
    EXPECT_TRUE(ours.changed);
    const auto& row = rows[i];
    auto number = [&row](const std::string& name) {
      const std::string& text = row.at(name);
      return text.empty() ? 0ul : std::stoul(text, nullptr, 0);
    };
    EXPECT_EQ(number("trmac.mvec"), frames[i][(frames[i][8] & 0x80 ? 14 + 6 : 14) + 3]);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(number(fields[k + 1]), ours.counts[k]) << fields[k + 1];
    const unsigned long code = number("trmac.error_code");
    for (unsigned long c = 1; c <= 3; ++c) EXPECT_EQ(ours.counts[8 + c], code == c ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zx
