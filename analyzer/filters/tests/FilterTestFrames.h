#pragma once
// Small hand-built frames and packet records for the filter byte-code tests. A record is kept in
// a heap block of exactly its header plus its held bytes, so that a read past the held bytes is
// caught by the address sanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <memory>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/base/tests/PcapFixture.h"
#include "platform/testing/ByteFields.h"

namespace zx::test {

using Bytes = std::vector<std::uint8_t>;

// A packet record holding `held` of the frame's bytes (all of them when `held` is -1).
class OwnedRecord {
 public:
  explicit OwnedRecord(const Bytes& frame, std::uint8_t flags = 0, TaxonId protocol = 0, long held = -1) {
    const std::size_t keep = held < 0 ? frame.size() : static_cast<std::size_t>(held);
    block_ = std::make_unique<std::uint8_t[]>(sizeof(PacketRecord) + keep);
    PacketRecord header{};
    header.protocol = protocol;
    header.length = static_cast<std::uint16_t>(frame.size());
    header.sliceLength = keep < frame.size() ? static_cast<std::uint16_t>(keep) : 0;
    header.flags = flags;
    std::memcpy(block_.get(), &header, sizeof header);
    if (keep) std::memcpy(block_.get() + sizeof header, frame.data(), keep);
    // A record that holds nothing: a length of 0 makes HeldLength 0 too.
    if (keep == 0) {
      header.length = 0;
      std::memcpy(block_.get(), &header, sizeof header);
    }
  }
  const PacketRecord& operator*() const { return *reinterpret_cast<const PacketRecord*>(block_.get()); }
  const PacketRecord* operator->() const { return &**this; }

 private:
  std::unique_ptr<std::uint8_t[]> block_;
};

// Writes `bytes` into `frame` at `offset`, growing it when needed.
inline void Put(Bytes& frame, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
  if (frame.size() < offset + bytes.size()) frame.resize(offset + bytes.size());
  std::size_t i = offset;
  for (std::uint8_t b : bytes) frame[i++] = b;
}

// Tests that run in the Token Ring edition; the edition before them comes back afterwards.
class TokenRingEditionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitTaxons()); }
  void SetUp() override {
    previous_ = &CurrentEdition();
    SelectEdition(TokenRingEdition());
  }
  void TearDown() override { SelectEdition(*previous_); }

  const Edition* previous_ = nullptr;
};

// Token Ring station addresses (ring bit order) and a 6-byte routing field: control word and
// two route designators.
inline const Bytes kRingDest{0x10, 0x00, 0x5A, 0x01, 0x02, 0x03};
inline const Bytes kRingSource{0x10, 0x00, 0x5A, 0x0A, 0x0B, 0x0C};
inline const Bytes kRoute6{0x06, 0x30, 0x00, 0x11, 0x00, 0x20};

// A Token Ring frame: access control (frame), frame control, addresses, the routing field
// (the indicator is set when there is one), then the LLC part.
inline Bytes RingFrame(const Bytes& llc, const Bytes& route = {}, std::uint8_t frameControl = 0x40,
                       const Bytes& dest = kRingDest, const Bytes& source = kRingSource) {
  Bytes f{0x10, frameControl};
  f.insert(f.end(), dest.begin(), dest.end());
  f.insert(f.end(), source.begin(), source.end());
  if (!route.empty()) f[8] |= 0x80;
  f.insert(f.end(), route.begin(), route.end());
  f.insert(f.end(), llc.begin(), llc.end());
  return f;
}

inline Bytes EtherFrame(std::initializer_list<std::uint8_t> dst, std::initializer_list<std::uint8_t> src,
                        std::uint16_t type, std::size_t size = 60) {
  Bytes f(size, 0);
  Put(f, 0, dst);
  Put(f, 6, src);
  zw::test::PutBE16(f, 12, type);
  return f;
}

inline const std::initializer_list<std::uint8_t> kMacA = {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40};
inline const std::initializer_list<std::uint8_t> kMacB = {0x00, 0x00, 0x0c, 0x01, 0x02, 0x03};

// An IPv4 frame from `src` to `dst` (addresses at 26 and 30).
inline Bytes IpFrame(std::initializer_list<std::uint8_t> src, std::initializer_list<std::uint8_t> dst) {
  Bytes f = EtherFrame(kMacB, kMacA, 0x0800);
  Put(f, 14, {0x45, 0x00, 0x00, 0x28});
  Put(f, 23, {6});
  Put(f, 26, src);
  Put(f, 30, dst);
  return f;
}

// AppleTalk long DDP over Ethernet type 0x809B (base 21): dest net, src net, dest node, src node.
inline Bytes DdpLongFrame(std::uint16_t dstNet, std::uint8_t dstNode, std::uint16_t srcNet, std::uint8_t srcNode) {
  Bytes f = EtherFrame(kMacB, kMacA, 0x809B);
  Put(f, 16, {2});
  zw::test::PutBE16(f, 21, dstNet);
  zw::test::PutBE16(f, 23, srcNet);
  Put(f, 25, {dstNode, srcNode});
  return f;
}

// AppleTalk long DDP in an 802.2 SNAP frame (base 26).
inline Bytes DdpSnapFrame(std::uint16_t dstNet, std::uint8_t dstNode, std::uint16_t srcNet, std::uint8_t srcNode) {
  Bytes f = EtherFrame(kMacB, kMacA, 40);
  Put(f, 14, {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x07, 0x80, 0x9B});
  zw::test::PutBE16(f, 26, dstNet);
  zw::test::PutBE16(f, 28, srcNet);
  Put(f, 30, {dstNode, srcNode});
  return f;
}

// AppleTalk short DDP (base 10): nodes at 14 and 15.
inline Bytes DdpShortFrame(std::uint8_t dstNode, std::uint8_t srcNode) {
  Bytes f = EtherFrame(kMacB, kMacA, 0x809B);
  Put(f, 10, {0, 0});  // the four bytes read as nets: zero
  Put(f, 12, {0x80, 0x9B, dstNode, srcNode, 1});
  return f;
}

// An 802.2 frame (length in the type word) with DSAP, SSAP and control.
inline Bytes LlcFrame(std::uint8_t dsap, std::uint8_t ssap) {
  Bytes f = EtherFrame(kMacB, kMacA, 46);
  Put(f, 14, {dsap, ssap, 0x03});
  return f;
}

// An 802.2 SNAP frame with the five SNAP bytes.
inline Bytes SnapFrame(std::initializer_list<std::uint8_t> snap) {
  Bytes f = LlcFrame(0xAA, 0xAA);
  Put(f, 17, snap);
  return f;
}

// A DECnet frame of `type` between two DECnet stations: the address word (area * 1024 + node,
// low byte first) in the last two bytes of the station addresses.
inline Bytes DecnetFrame(std::uint16_t type, std::uint16_t dstWord, std::uint16_t srcWord) {
  Bytes f = EtherFrame({0xAA, 0x00, 0x04, 0x00, static_cast<std::uint8_t>(dstWord), static_cast<std::uint8_t>(dstWord >> 8)},
                       {0xAA, 0x00, 0x04, 0x00, static_cast<std::uint8_t>(srcWord), static_cast<std::uint8_t>(srcWord >> 8)},
                       type);
  return f;
}

// The clock of the time tests: FixedClockScope installs it at 1,000,000 seconds for one test,
// which then moves it through fixedNow.
inline std::atomic<std::int64_t> fixedNow{1'000'000};
inline std::int64_t FixedClock() noexcept { return fixedNow.load(); }
class FixedClockScope {
 public:
  FixedClockScope() : previous_(SetFilterClock(&FixedClock)) { fixedNow = 1'000'000; }
  ~FixedClockScope() { SetFilterClock(previous_); }
  FixedClockScope(const FixedClockScope&) = delete;
  FixedClockScope& operator=(const FixedClockScope&) = delete;

 private:
  FilterClock previous_;
};

// The protocol tree's Ethernet fixture: real and crafted frames of many protocols.
inline zx::testing::PcapCapture ReadEthernetFixture() {
  return zx::testing::ReadPcap((std::filesystem::path(ZW_TEST_DATA_DIR).parent_path().parent_path().parent_path() /
                                "base/tests/data/prototree/ethernet.pcap")
                                   .string());
}

}  // namespace zx::test
