// The driver's bindings from its service key, trace files for the replay adapter, and a
// Token Ring trace replayed through the driver into the ring.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/Bindings.h"
#include "driver/ReplayNdis.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"

namespace vane::test {
namespace {

const std::string kLinkage = std::string(kServiceKey) + "\\Linkage";
const std::string kParameters = std::string(kServiceKey) + "\\Parameters";

TEST(Bindings, ReadFromTheServiceKey) {
  auto store = zw::SettingsStore::InMemory();
  store->SetBinary(kLinkage, "Bind", MakeMultiString({"eth0", "eth1", "eth2"}));
  store->SetBinary(kLinkage, "Export", MakeMultiString({"a", "b"}));
  EXPECT_FALSE(ReadBindings(*store)) << "the Parameters key must exist";
  store->CreateKey(kParameters);
  auto b = ReadBindings(*store);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bind, (std::vector<std::string>{"eth0", "eth1", "eth2"}));
  EXPECT_EQ(b->exportNames.size(), 2u);
  // A value of another kind is no binding at all.
  store->SetString(kLinkage, "Export", "a");
  EXPECT_FALSE(ReadBindings(*store));
}

TEST(Bindings, MultiStrings) {
  std::vector<std::uint8_t> cut = {'a', 0, 'b'};
  EXPECT_FALSE(ParseMultiString(cut));
  std::vector<std::uint8_t> early = {'a', 0, 0, 'b', 0, 0};
  EXPECT_EQ(*ParseMultiString(early), std::vector<std::string>{"a"});
  EXPECT_TRUE(ParseMultiString({})->empty());
}

Trace SampleTrace(std::uint32_t linkType) {
  Trace t;
  t.linkType = linkType;
  for (std::uint32_t i = 0; i < 3; ++i) {
    TraceFrame f;
    f.timeNs = 1700000000ull * 1000000000ull + i * 1000000ull;
    f.bytes = Frame(40 + i * 10, static_cast<std::uint8_t>(i));
    t.frames.push_back(f);
  }
  return t;
}

TEST(TraceFiles, PcapRoundTripAndDamagedFiles) {
  auto bytes = WritePcap(SampleTrace(kLinkTypeTokenRing));
  std::string error;
  auto t = ParseTrace(bytes, error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->linkType, kLinkTypeTokenRing);
  ASSERT_EQ(t->frames.size(), 3u);
  EXPECT_EQ(t->frames[2].bytes, Frame(60, 2));
  EXPECT_EQ(t->frames[1].timeNs - t->frames[0].timeNs, 1000000u);

  // Cut inside the last frame: the frames before it stay, and the damage is named.
  auto cut = bytes;
  cut.resize(cut.size() - 5);
  t = ParseTrace(cut, error);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->frames.size(), 2u);
  EXPECT_FALSE(t->problem.empty());
  // A record that claims a huge frame is refused outright.
  auto huge = bytes;
  StoreLE32(huge.data() + 24 + 8, 0x7FFFFFFF);
  EXPECT_FALSE(ParseTrace(huge, error));
  EXPECT_FALSE(ParseTrace(std::vector<std::uint8_t>{1, 2, 3}, error));
  EXPECT_FALSE(ParseTrace(std::vector<std::uint8_t>(100, 0x55), error));
}

TEST(TraceFiles, PcapngWithNanosecondStamps) {
  std::vector<std::uint8_t> b;
  auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto put16 = [&](std::uint16_t v) { b.push_back(static_cast<std::uint8_t>(v)); b.push_back(static_cast<std::uint8_t>(v >> 8)); };
  put32(0x0A0D0D0A); put32(28); put32(0x1A2B3C4D); put16(1); put16(0); put32(0xFFFFFFFF); put32(0xFFFFFFFF); put32(28);
  // Interface: Ethernet, if_tsresol = 9 (nanoseconds).
  put32(1); put32(32); put16(1); put16(0); put32(65535); put16(9); put16(1); b.push_back(9); b.push_back(0); b.push_back(0); b.push_back(0);
  put16(0); put16(0); put32(32);
  auto frame = Frame(61, 4);
  const std::uint64_t stamp = 1700000000123456789ull;
  std::uint32_t len = 32 + 64;
  put32(6); put32(len); put32(0); put32(static_cast<std::uint32_t>(stamp >> 32)); put32(static_cast<std::uint32_t>(stamp));
  put32(61); put32(61);
  b.insert(b.end(), frame.begin(), frame.end());
  for (int i = 0; i < 3; ++i) b.push_back(0);
  put32(len);
  std::string error;
  auto t = ParseTrace(b, error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->linkType, kLinkTypeEthernet);
  ASSERT_EQ(t->frames.size(), 1u);
  EXPECT_EQ(t->frames[0].timeNs, stamp);
  EXPECT_EQ(t->frames[0].bytes, frame);
  // A packet block whose length runs past the file is damage, not a crash.
  b.resize(b.size() - 8);
  t = ParseTrace(b, error);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->frames.empty());
  EXPECT_FALSE(t->problem.empty());
}

TEST(ReplayAdapter, ATokenRingTracePresentsMedium8025AndFillsTheRing) {
  zw::test::TestFolder folder;
  Trace trace = SampleTrace(kLinkTypeTokenRing);
  // A source-routed frame: the source's top bit set, a 6-byte routing field after the addresses.
  trace.frames[1].bytes[8] |= 0x80;
  trace.frames[1].bytes[14] = 0x06;
  auto bytes = WritePcap(trace);
  zw::test::WriteFile(folder / "ring.pcap", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(ndis::ReplayNdis::HeaderLength(Medium::k802_5, trace.frames[1].bytes), 20u);
  EXPECT_EQ(ndis::ReplayNdis::HeaderLength(Medium::k802_5, trace.frames[0].bytes), 14u);

  ndis::ReplayNdis::Options options;
  options.files["tr0"] = (folder / "ring.pcap").string();
  options.files["broken"] = (folder / "missing.pcap").string();
  options.paced = false;
  ndis::ReplayNdis replay(options);
  Driver driver(replay);
  ASSERT_EQ(driver.Entry(std::nullopt), kStatusSuccess);
  LocalDeviceHandle h(driver);
  EXPECT_NE(h.OpenAdapter("broken"), kStatusSuccess);
  ASSERT_EQ(h.OpenAdapter("tr0"), kStatusSuccess);
  ASSERT_EQ(h.AttachAdapter("tr0"), kStatusSuccess);
  OidRequest medium = MakeOidRequest(kRequestQueryInformation, kOidGenMediaInUse, 4);
  h.Request(kIoctlAdapterRequest, medium);
  EXPECT_EQ(LoadLE32(medium.data), static_cast<std::uint32_t>(Medium::k802_5));
  OidRequest address = MakeOidRequest(kRequestQueryInformation, kOid8025CurrentAddress, 6);
  h.Request(kIoctlAdapterRequest, address);
  EXPECT_EQ(address.status, kNdisSuccess);

  auto ring = MapRing(h, 1u << 16);
  ASSERT_TRUE(ring);
  std::uint8_t filter[4] = {0x21, 0, 0, 0};
  OidRequest set = MakeOidRequest(kRequestSetInformation, kOidGenCurrentPacketFilter, 4, filter);
  h.Request(kIoctlAdapterRequest, set);
  ASSERT_EQ(set.status, kNdisSuccess);
  RingReader reader(*ring);
  std::vector<std::vector<std::uint8_t>> got;
  std::vector<std::uint64_t> times;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < 3 && std::chrono::steady_clock::now() < until) {
    reader.Wait(100);
    reader.Drain([&](const RingFrame& f) {
      got.emplace_back(f.bytes.begin(), f.bytes.end());
      times.push_back(f.arrivalTime);
    });
  }
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], trace.frames[i].bytes) << i;
  EXPECT_EQ(times[1] - times[0], 1000000u);  // the recorded spacing, in driver time
}

}  // namespace
}  // namespace vane::test
