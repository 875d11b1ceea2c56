// The packet stream: the bit and number readers, Find, the three forms and CopyFrom, and the
// protocol, address and port values worked out from frames.

#include "analyzer/capture/Packet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/filters/tests/FilterTestFrames.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using test::Bytes;
using test::OwnedRecord;
using test::Put;

// A record of `frame` classified by the protocol tree, holding `held` bytes (all when -1), with
// the 802.3 flag set when the type word is a length.
OwnedRecord Classified(const Bytes& frame, long held = -1) {
  const TaxonId id = GetPacketTaxonId(zw::ByteView(frame.data(), frame.size()));
  std::uint8_t flags = 0;
  if (frame.size() >= 14 && (frame[12] << 8 | frame[13]) <= 1500) flags = PacketRecord::kFlagIeee8023;
  return OwnedRecord(frame, flags, id, held);
}

std::optional<std::string> Text(const MediaSpec* value) {
  if (value == nullptr) return std::nullopt;
  return FormatMediaSpec(*value);
}

class PacketValuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitTaxons()); }
};

// --- Bit and number readers --------------------------------------------------------------------

Packet OverBytes(const Bytes& bytes) { return Packet(bytes.data(), bytes.size(), Packet::kNoNumber, 0, kSummaryNotAsked); }

TEST(PacketStreamTest, ReadBitsIsMostSignificantFirstAcrossBytes) {
  const Bytes bytes{0xA5, 0x3C, 0x12, 0x34, 0x56};
  Packet p = OverBytes(bytes);
  EXPECT_EQ(p.ReadBits(4), 0xA);
  EXPECT_EQ(p.ReadBits(8), 0x53);  // low half of 0xA5, high half of 0x3C
  EXPECT_EQ(p.ReadBits(0), 1);     // clamped to one bit: the top bit of 0xC
  EXPECT_EQ(p.ReadBits(3), 0x4);
  EXPECT_EQ(p.ReadBits(20), 0x1234);  // clamped to sixteen bits
  EXPECT_EQ(p.ReadBits(-5), 0);       // the top bit of 0x56
  EXPECT_FALSE(p.HasMoreData());      // all five bytes are taken, seven bits still held
  EXPECT_EQ(p.ReadBits(7), 0x56);
}

TEST(PacketStreamTest, ReadingPastTheEndKeepsTheHeldBitsAndFillsWithOnes) {
  const Bytes bytes{0xA5};
  Packet p = OverBytes(bytes);
  EXPECT_EQ(p.ReadBits(4), 0xA);
  EXPECT_FALSE(p.HasMoreData());  // every byte taken
  // The held 0101 come out unchanged, then four one bits from the end value.
  EXPECT_EQ(p.ReadBits(8), 0x5F);
  EXPECT_EQ(p.ReadBits(16), 0xFFFF);
  EXPECT_FALSE(p.HasMoreData());

  p.Rewind();
  EXPECT_TRUE(p.HasMoreData());
  EXPECT_EQ(p.ReadBits(8), 0xA5);
}

TEST(PacketStreamTest, WordsAndLongsAreBigEndianAndOnesPastTheEnd) {
  const Bytes bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  Packet p = OverBytes(bytes);
  EXPECT_EQ(p.ReadLong(), 0x12345678u);
  EXPECT_TRUE(p.HasMoreData());
  EXPECT_EQ(p.ReadWord(), 0x9ABC);
  EXPECT_EQ(p.ReadWord(), 0xFFFF);  // a word lacking a byte is all ones; 0xDE is lost
  EXPECT_FALSE(p.HasMoreData());
  EXPECT_EQ(p.ReadLong(), 0xFFFFFFFFu);
}

TEST(PacketStreamTest, Find) {
  struct Case {
    const char* name;
    Bytes data;
    Bytes pattern;
    bool found;
    std::size_t positionAfter;
  };
  Bytes ipAtTheEnd = test::EtherFrame(test::kMacB, test::kMacA, 0x0800, 16);
  Put(ipAtTheEnd, 14, {0x45, 0x00});
  Bytes ipInside = test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2});
  const Case cases[] = {
      {"overlapping partial match", {0x45, 0x45, 0x00}, {0x45, 0x00}, true, 3},
      {"IP header at 14, last bytes", ipAtTheEnd, {0x45, 0x00}, true, 16},
      {"IP header at 14, more after", ipInside, {0x45, 0x00}, true, 16},
      {"at the very start", {0x01, 0x02, 0x03}, {0x01}, true, 1},
      {"pattern longer than the data", {0x01, 0x02}, {0x01, 0x02, 0x03}, false, 0},
      {"tail matches only partly", {0x00, 0x01, 0x02}, {0x02, 0x03}, false, 0},
      {"absent", {0x00, 0x01, 0x02}, {0x07}, false, 0},
      {"empty data", {}, {0x00}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packet p = OverBytes(c.data);
    EXPECT_EQ(p.Find(c.pattern), c.found);
    if (c.found) {
      EXPECT_EQ(p.ReadPosition(), c.positionAfter);
    }
  }
  const std::string text = "xxGET / HTTP";
  Packet p(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), Packet::kNoNumber, 0, 0);
  EXPECT_TRUE(p.Find(std::string_view("GET")));
  EXPECT_EQ(p.ReadByte(), ' ');
}

// --- Forms -------------------------------------------------------------------------------------

TEST(PacketFormTest, RecordFormCoversTheHeldBytesOnly) {
  const Bytes frame{1, 2, 3, 4, 5, 6, 7, 8};
  OwnedRecord record(frame, 0, 0, 5);  // a slice of five bytes
  Packet p(*record, 7, 0x4003, 0x0002);
  EXPECT_EQ(&p.Record(), &*record);
  EXPECT_FALSE(p.OwnsRecord());
  EXPECT_TRUE(p.IsReadOnly());
  EXPECT_EQ(p.Number(), 7);
  EXPECT_EQ(p.FilterResult(), 0x4003);
  EXPECT_EQ(p.SummaryWord(), 0x0002);
  EXPECT_EQ(p.CapturedLength(), 5u);
  std::vector<int> read;
  while (p.HasMoreData()) read.push_back(p.ReadByte());
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(p.ReadByte(), -1);
  EXPECT_FALSE(p.WriteByte(9));  // nothing may change the capture buffer through a Packet
}

TEST(PacketFormTest, BytesFormOwnsAZeroedHeaderWithTheCount) {
  const Bytes bytes(70'000, 0x11);
  Packet p(bytes.data(), 3, 4, 0, 0);
  EXPECT_TRUE(p.OwnsRecord());
  EXPECT_TRUE(p.IsReadOnly());
  EXPECT_EQ(p.Record().length, 3);
  EXPECT_EQ(p.Record().sliceLength, 0);
  EXPECT_EQ(p.Record().protocol, 0);
  EXPECT_EQ(p.Record().flags, 0);
  EXPECT_EQ(std::uint64_t{p.Record().timestamp}, 0u);
  EXPECT_EQ(p.CapturedLength(), 3u);

  // The length field is 16-bit: a longer run of bytes is taken up to 65535.
  Packet big(bytes.data(), bytes.size(), 0, 0, 0);
  EXPECT_EQ(big.CapturedLength(), 0xFFFFu);
}

class PacketFileFormTest : public ::testing::Test {
 protected:
  std::filesystem::path File(const std::string& name) const { return folder_.path() / name; }
  static void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

 private:
  zw::test::TestFolder folder_;
};

TEST_F(PacketFileFormTest, ReadsAFileWithItsSizeAsLength) {
  WriteFile(File("SndPkt.dat"), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
  Packet p(File("SndPkt.dat").string(), PacketFileMode::Read);
  ASSERT_TRUE(p.IsOpen());
  EXPECT_TRUE(p.IsReadOnly());
  EXPECT_TRUE(p.OwnsRecord());
  EXPECT_EQ(p.Record().length, 5);
  EXPECT_EQ(p.Frame().size(), 0u);  // the bytes are in the file: no view of them
  EXPECT_EQ(p.ReadLong(), 0xDEADBEEFu);
  EXPECT_EQ(p.ReadByte(), 0x01);
  EXPECT_FALSE(p.HasMoreData());
  EXPECT_FALSE(p.WriteByte(0));
}

TEST_F(PacketFileFormTest, AMissingFileIsAnEmptyFailedStream) {
  Packet p(File("none.dat").string(), PacketFileMode::Read);
  EXPECT_FALSE(p.IsOpen());
  EXPECT_TRUE(p.IsReadOnly());
  EXPECT_EQ(p.CapturedLength(), 0u);
  EXPECT_FALSE(p.HasMoreData());
  EXPECT_EQ(p.ReadByte(), -1);
  EXPECT_FALSE(std::filesystem::exists(File("none.dat")));
}

TEST_F(PacketFileFormTest, CopyFromStoresARecordAndCutsTheFile) {
  // An older, longer send packet is in the file.
  WriteFile(File("SndPkt.dat"), Bytes(100, 0x77));
  Bytes frame = test::IpFrame({10, 1, 2, 3}, {10, 4, 5, 6});
  frame.resize(40);
  OwnedRecord record(frame, PacketRecord::kFlagRunt, 1000);
  Packet source(*record, 12, 0, 0);
  source.ReadBits(5);  // the source's position does not matter

  Packet sendPacket(File("SndPkt.dat").string(), PacketFileMode::ReadWrite);
  ASSERT_TRUE(sendPacket.IsOpen());
  ASSERT_FALSE(sendPacket.IsReadOnly());
  EXPECT_EQ(sendPacket.Record().length, 100);
  ASSERT_TRUE(sendPacket.CopyFrom(source));

  EXPECT_EQ(ReadFile(File("SndPkt.dat")), frame);
  EXPECT_EQ(sendPacket.Record().length, 40);
  EXPECT_EQ(sendPacket.Record().protocol, 1000);
  EXPECT_EQ(sendPacket.Record().flags, PacketRecord::kFlagRunt);
  // Both rewound: the copy reads back from its start.
  EXPECT_EQ(source.ReadPosition(), 0u);
  EXPECT_EQ(sendPacket.ReadWord(), frame[0] << 8 | frame[1]);
  EXPECT_TRUE(source.HasMoreData());

  // A new file is made for writing; a sliced record stores its held bytes only.
  OwnedRecord sliced(frame, 0, 1000, 20);
  Packet slicedSource(*sliced, 0, 0, 0);
  Packet fresh(File("new.dat").string(), PacketFileMode::ReadWrite);
  ASSERT_TRUE(fresh.CopyFrom(slicedSource));
  EXPECT_EQ(ReadFile(File("new.dat")), Bytes(frame.begin(), frame.begin() + 20));
  EXPECT_EQ(fresh.CapturedLength(), 20u);
}

TEST_F(PacketFileFormTest, CopyFromIntoAReadOnlyPacketChangesNothing) {
  WriteFile(File("SndPkt.dat"), {1, 2, 3});
  const Bytes frame(60, 0x42);
  OwnedRecord record(frame);
  Packet source(*record, 0, 0, 0);
  Packet readOnly(File("SndPkt.dat").string(), PacketFileMode::Read);
  EXPECT_FALSE(readOnly.CopyFrom(source));
  EXPECT_EQ(ReadFile(File("SndPkt.dat")), (Bytes{1, 2, 3}));
  EXPECT_EQ(readOnly.Record().length, 3);

  // A record-form Packet never writes over the record it reads.
  const Bytes other(20, 0x01);
  OwnedRecord otherRecord(other);
  Packet overRecord(*otherRecord, 0, 0, 0);
  EXPECT_FALSE(overRecord.CopyFrom(source));
  EXPECT_EQ(otherRecord->length, 20);
}

// --- Protocol ------------------------------------------------------------------------------------

TEST_F(PacketValuesTest, ProtocolTable) {
  struct Case {
    const char* name;
    Bytes frame;
    std::uint8_t flags;
    TaxonId id;
    long held;
    MediaSpecKind kind;
    const char* text;  // null: none
  };
  const Case cases[] = {
      {"802.3 DSAP F0", test::LlcFrame(0xF0, 0x04), 0x80, 1, -1, kMediaLsapProto, "0xf0"},
      {"802.3 DSAP 00 takes the SSAP", test::LlcFrame(0x00, 0x04), 0x80, 1, -1, kMediaLsapProto, "0x04"},
      {"802.3 DSAP FF takes the SSAP", test::LlcFrame(0xFF, 0xE0), 0x80, 1, -1, kMediaLsapProto, "0xe0"},
      {"802.3 DSAP AA alone takes the SSAP", test::LlcFrame(0xAA, 0x42), 0x80, 1, -1, kMediaLsapProto, "0x42"},
      {"SNAP", test::SnapFrame({0x08, 0x00, 0x07, 0x80, 0x9B}), 0x80, 1, -1, kMediaSnapProto, "08-00-07-80-9b"},
      {"SNAP cut inside the SNAP header", test::SnapFrame({0x08, 0x00, 0x07, 0x80, 0x9B}), 0x80, 1, 21,
       kMediaSnapProto, nullptr},
      {"802.3 without the SSAP", test::LlcFrame(0xF0, 0xF0), 0x80, 1, 15, kMediaLsapProto, nullptr},
      {"type 2 with a root id", test::EtherFrame(test::kMacB, test::kMacA, 0x0800), 0, 2, -1, kMediaEtherProto, "08-00"},
      {"no id", test::EtherFrame(test::kMacB, test::kMacA, 0x86DD), 0, 0, -1, kMediaEtherProto, "86-dd"},
      {"type 2, 14 bytes", test::EtherFrame(test::kMacB, test::kMacA, 0x0806), 0, 2, 14, kMediaEtherProto, "08-06"},
      {"type 2, 13 bytes", test::EtherFrame(test::kMacB, test::kMacA, 0x0806), 0, 2, 13, kMediaEtherProto, nullptr},
      {"tree id 10 or more", test::EtherFrame(test::kMacB, test::kMacA, 0x0800), 0, 1000, -1, kMediaTaxonProto, "1000"},
      {"tree id 11 wins over 802.3", test::LlcFrame(0xF0, 0xF0), 0x80, 11, 4, kMediaTaxonProto, "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedRecord record(c.frame, c.flags, c.id, c.held);
    Packet p(*record, 0, 0, 0);
    const ProtocolSpec* protocol = p.GetProtocol();
    EXPECT_EQ(Text(protocol), c.text ? std::optional<std::string>(c.text) : std::nullopt);
    if (protocol == nullptr) continue;
    EXPECT_EQ(protocol->TypeCode(), c.kind);
    EXPECT_EQ(protocol->Mask(), (1u << protocol->ComponentCount()) - 1u) << "every component specified";
    EXPECT_EQ(p.GetProtocol(), protocol) << "built once";
  }
}

TEST_F(PacketValuesTest, PhysicalAddressesNeedTheirBytes) {
  const Bytes frame = test::EtherFrame(test::kMacB, test::kMacA, 0x0800);
  for (long held : {-1L, 12L, 11L, 6L, 5L}) {
    SCOPED_TRACE(held);
    OwnedRecord record(frame, 0, 0, held);
    Packet p(*record, 0, 0, 0);
    const bool hasSource = held < 0 || held > 11;
    const bool hasDest = held < 0 || held > 5;
    EXPECT_EQ(Text(p.GetSrcPhysAddr()), hasSource ? std::optional<std::string>("08:00:2b:10:76:40") : std::nullopt);
    EXPECT_EQ(Text(p.GetDestPhysAddr()), hasDest ? std::optional<std::string>("00:00:0c:01:02:03") : std::nullopt);
    if (const AddrSpec* source = p.GetSrcPhysAddr()) {
      EXPECT_EQ(source->Mask(), 0x3F);
      EXPECT_EQ(p.GetSrcPhysAddr(), source);
    }
  }
}

// --- Logical addresses -------------------------------------------------------------------------------

Bytes ArpFrame() {
  Bytes f = test::EtherFrame(test::kMacB, test::kMacA, 0x0806);
  Put(f, 14, {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01});
  Put(f, 28, {192, 168, 1, 7});
  Put(f, 38, {192, 168, 1, 9});
  return f;
}

// AARP over Ethernet Type 2: function word at 20, sender at 29-31, target at 39-41.
Bytes AarpFrame(std::uint8_t function) {
  Bytes f = test::EtherFrame(test::kMacB, test::kMacA, 0x80F3);
  Put(f, 20, {0x00, function});
  Put(f, 28, {0x00, 0x12, 0x34, 0x56});
  Put(f, 38, {0x00, 0x65, 0x43, 0x21});
  return f;
}

// AARP over 802.3 SNAP: the same eight bytes later.
Bytes AarpSnapFrame(std::uint8_t function) {
  Bytes f = test::SnapFrame({0x00, 0x00, 0x00, 0x80, 0xF3});
  Put(f, 28, {0x00, function});
  Put(f, 36, {0x00, 0x12, 0x34, 0x56});
  Put(f, 46, {0x00, 0x65, 0x43, 0x21});
  return f;
}

Bytes IpSnapFrame() {
  Bytes f = test::SnapFrame({0x00, 0x00, 0x00, 0x08, 0x00});
  Put(f, 22, {0x45, 0x00});
  Put(f, 34, {10, 9, 8, 7, 10, 6, 5, 4});
  return f;
}

Bytes DecnetSnapFrame() {
  Bytes f = test::DecnetFrame(40, 0x0401, 0x1402);  // 1.1 to 5.2
  Put(f, 14, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x60, 0x03});
  return f;
}

TEST_F(PacketValuesTest, LogicalAddressesAppearAtTheirMinimumLength) {
  struct Case {
    const char* name;
    Bytes frame;
    TaxonId family;
    bool source;
    long minimum;      // the shortest captured length that gives the value
    const char* text;  // null: never a value
  };
  const Case cases[] = {
      {"IP source", test::IpFrame({10, 1, 2, 3}, {10, 4, 5, 6}), 1000, true, 30, "10.1.2.3"},
      {"IP destination", test::IpFrame({10, 1, 2, 3}, {10, 4, 5, 6}), 1000, false, 34, "10.4.5.6"},
      {"ARP sender", ArpFrame(), 500, true, 32, "192.168.1.7"},
      {"ARP has no destination", ArpFrame(), 500, false, 0, nullptr},
      {"long DDP source", test::DdpLongFrame(0x1000, 0x20, 0x3000, 0x40), 7500, true, 27, "12288.64"},
      {"long DDP destination", test::DdpLongFrame(0x1000, 0x20, 0x3000, 0x40), 7500, false, 26, "4096.32"},
      {"short DDP source", test::DdpShortFrame(0x21, 0x42), 7300, true, 16, "0.66"},
      {"short DDP destination", test::DdpShortFrame(0x21, 0x42), 7300, false, 15, "0.33"},
      {"AARP sender", AarpFrame(1), 450, true, 32, "4660.86"},
      {"AARP response target", AarpFrame(2), 450, false, 42, "25923.33"},
      {"AARP request has no target", AarpFrame(1), 450, false, 0, nullptr},
      {"DECnet source", test::DecnetFrame(0x6003, 0x0401, 0x1402), 5000, true, 14, "5.2"},
      {"DECnet destination", test::DecnetFrame(0x6003, 0x0401, 0x1402), 5000, false, 14, "1.1"},
      {"IP over SNAP source", IpSnapFrame(), 2000, true, 38, "10.9.8.7"},
      {"IP over SNAP destination", IpSnapFrame(), 2000, false, 42, "10.6.5.4"},
      {"AppleTalk phase 2 source", test::DdpSnapFrame(0x1000, 0x20, 0x3000, 0x40), 7100, true, 32, "12288.64"},
      {"AppleTalk phase 2 destination", test::DdpSnapFrame(0x1000, 0x20, 0x3000, 0x40), 7100, false, 31, "4096.32"},
      {"AARP over SNAP sender", AarpSnapFrame(1), 400, true, 40, "4660.86"},
      {"AARP over SNAP response target", AarpSnapFrame(2), 400, false, 50, "25923.33"},
      {"AARP over SNAP request has no target", AarpSnapFrame(1), 400, false, 0, nullptr},
      {"DECnet over 802.3 source", DecnetSnapFrame(), 5200, true, 14, "5.2"},
      {"DECnet over 802.3 destination", DecnetSnapFrame(), 5200, false, 14, "1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedRecord whole = Classified(c.frame);
    ASSERT_TRUE(TaxonIsA(whole->protocol, c.family)) << whole->protocol;
    const auto value = [&](long held) {
      OwnedRecord record(c.frame, whole->flags, whole->protocol, held);
      Packet p(*record, 0, 0, 0);
      const AddrSpec* a = c.source ? p.GetSrcLogicalAddr() : p.GetDestLogicalAddr();
      if (a != nullptr) {
        EXPECT_EQ(a->Mask(), (1u << a->ComponentCount()) - 1u);
      }
      return Text(a);
    };
    if (c.text == nullptr) {
      EXPECT_EQ(value(-1), std::nullopt);
      continue;
    }
    EXPECT_EQ(value(-1), c.text);
    EXPECT_EQ(value(c.minimum), c.text);
    EXPECT_EQ(value(c.minimum - 1), std::nullopt);
  }
}

TEST_F(PacketValuesTest, LogicalAddressesNeedAFamily) {
  // No tree id; an id outside the families; a DECnet frame whose stations are not DECnet ones.
  OwnedRecord noId(test::IpFrame({10, 1, 2, 3}, {10, 4, 5, 6}), 0, 0);
  Packet p1(*noId, 0, 0, 0);
  EXPECT_EQ(p1.GetSrcLogicalAddr(), nullptr);
  EXPECT_EQ(p1.GetDestLogicalAddr(), nullptr);

  OwnedRecord ipv6 = Classified(test::EtherFrame(test::kMacB, test::kMacA, 0x86DD));
  Packet p2(*ipv6, 0, 0, 0);
  EXPECT_EQ(p2.GetSrcLogicalAddr(), nullptr);

  OwnedRecord plainDecnet = Classified(test::EtherFrame(test::kMacB, test::kMacA, 0x6003));
  ASSERT_TRUE(TaxonIsA(plainDecnet->protocol, 5000));
  Packet p3(*plainDecnet, 0, 0, 0);
  EXPECT_EQ(p3.GetSrcLogicalAddr(), nullptr);
  EXPECT_EQ(p3.GetDestLogicalAddr(), nullptr);
}

// --- Port texts -------------------------------------------------------------------------------------

// TCP or UDP over IP with an IP header of `headerWords` 32-bit words, ports at its end.
Bytes TransportFrame(std::uint8_t protocol, std::uint8_t headerWords, std::uint16_t fragment = 0) {
  Bytes f = test::IpFrame({10, 1, 2, 3}, {10, 4, 5, 6});
  f.resize(80);
  f[14] = static_cast<std::uint8_t>(0x40 | headerWords);
  Put(f, 20, {static_cast<std::uint8_t>(fragment >> 8), static_cast<std::uint8_t>(fragment)});
  f[23] = protocol;
  const std::size_t ports = 14 + headerWords * 4u;
  Put(f, ports, {0x1F, 0x90, 0x00, 0x50});  // 8080 -> 80
  return f;
}

Bytes IpxFrame(TaxonId family) {
  Bytes f;
  std::size_t header = 14;
  if (family == 3250) {
    f = test::EtherFrame(test::kMacB, test::kMacA, 0x8137);
  } else if (family == 3000) {
    f = test::EtherFrame(test::kMacB, test::kMacA, 60);
    Put(f, 14, {0xFF, 0xFF});
  } else {  // 3500
    f = test::LlcFrame(0xE0, 0xE0);
    header = 17;
    Put(f, 17, {0xFF, 0xFF});
  }
  Put(f, header + 16, {0x04, 0x53});
  Put(f, header + 28, {0x40, 0x05});
  return f;
}

Bytes PhaseTwoDatagram(std::uint8_t srcSocket, std::uint8_t dstSocket) {
  Bytes f = test::DdpSnapFrame(0x1000, 0x20, 0x3000, 0x40);
  Put(f, 32, {dstSocket, srcSocket});
  return f;
}

TEST_F(PacketValuesTest, PortTexts) {
  struct Case {
    const char* name;
    Bytes frame;
    long held;
    const char* source;  // "" empty
    const char* dest;
  };
  Bytes longDdp = test::DdpLongFrame(0x1000, 0x20, 0x3000, 0x40);
  Put(longDdp, 27, {6, 254});
  Bytes shortDdp = test::DdpShortFrame(0x21, 0x42);
  Put(shortDdp, 19, {4, 129});
  Bytes tcpSnap = IpSnapFrame();
  tcpSnap.resize(60);
  tcpSnap[31] = 6;
  Put(tcpSnap, 42, {0x00, 0x16, 0xC0, 0x01});
  const Case cases[] = {
      {"TCP, 24-byte IP header", TransportFrame(6, 6), -1, "8080", "80"},
      {"UDP, 20-byte IP header", TransportFrame(17, 5), -1, "8080", "80"},
      {"TCP, source port only captured", TransportFrame(6, 6), 40, "8080", ""},
      {"TCP, ports not captured", TransportFrame(6, 6), 39, "", ""},
      {"ICMP has no ports", TransportFrame(1, 5), -1, "", ""},
      {"later fragment", TransportFrame(6, 5, 0x00B9), -1, "", ""},
      {"first fragment with more to come", TransportFrame(6, 5, 0x2000), -1, "8080", "80"},
      {"header length below 20", TransportFrame(6, 4), -1, "", ""},
      {"TCP over SNAP", tcpSnap, -1, "22", "49153"},
      {"IPX over Type 2", IpxFrame(3250), -1, "0x4005", "0x0453"},
      {"IPX raw 802.3", IpxFrame(3000), -1, "0x4005", "0x0453"},
      {"IPX over 802.2", IpxFrame(3500), -1, "0x4005", "0x0453"},
      {"IPX cut before the source socket", IpxFrame(3250), 43, "", "0x0453"},
      {"AppleTalk phase 2", PhaseTwoDatagram(253, 2), -1, "253", "2"},
      {"long DDP", longDdp, -1, "254", "6"},
      {"short DDP", shortDdp, -1, "129", "4"},
      {"IPv6", test::EtherFrame(test::kMacB, test::kMacA, 0x86DD), -1, "", ""},
      {"ARP has no port family", ArpFrame(), -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedRecord whole = Classified(c.frame);
    OwnedRecord record(c.frame, whole->flags, whole->protocol, c.held);
    Packet p(*record, 0, 0, 0);
    std::string text = "old";
    EXPECT_EQ(p.GetSrcPortText(text), *c.source != '\0');
    EXPECT_EQ(text, c.source);
    EXPECT_EQ(p.GetDestPortText(text), *c.dest != '\0');
    EXPECT_EQ(text, c.dest);
  }
  // Without a tree id there is no text.
  OwnedRecord noId(TransportFrame(6, 5), 0, 0);
  Packet p(*noId, 0, 0, 0);
  std::string text;
  EXPECT_FALSE(p.GetSrcPortText(text));
}

// The Ethernet fixture's real frames: every value stays inside the held bytes, at every cut.
TEST_F(PacketValuesTest, RealFramesAtEveryLengthStayInsideTheirBytes) {
  const zx::testing::PcapCapture capture = test::ReadEthernetFixture();
  ASSERT_TRUE(capture.error.empty()) << capture.error;
  ASSERT_FALSE(capture.frames.empty());
  std::string text;
  std::size_t withAddress = 0;
  for (const Bytes& frame : capture.frames) {
    const OwnedRecord whole = Classified(frame);
    const std::size_t longest = std::min<std::size_t>(frame.size(), 64);
    for (std::size_t held = 1; held <= longest; ++held) {
      // OwnedRecord keeps exactly the held bytes: a read past them is caught by the sanitizer.
      OwnedRecord record(frame, whole->flags, whole->protocol, static_cast<long>(held));
      Packet p(*record, 0, 0, 0);
      p.GetProtocol();
      p.GetSrcPhysAddr();
      p.GetDestPhysAddr();
      if (p.GetSrcLogicalAddr() != nullptr && held == longest) ++withAddress;
      p.GetDestLogicalAddr();
      p.GetSrcPortText(text);
      p.GetDestPortText(text);
    }
  }
  EXPECT_GT(withAddress, 0u);
}

}  // namespace
}  // namespace zx
