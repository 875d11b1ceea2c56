// The Token Ring edition's decode scripts on tests/data/golden_f/tokenring.pcap (made by
// build_fixtures.py beside it): MAC frames of ring management (monitor present, soft and monitor
// error reports, beacon, claim token, ring purge, duplicate address test, a routed report) and
// LLC frames with and without a routing information field carrying IP, IPX, NetBIOS, SNA, ARP and
// AppleTalk. No Token Ring can be reached from this machine, so the frames are crafted byte by
// byte and read back by tshark when made.
//
// The edition is switched to Token Ring for every test and restored afterwards, so the decode
// starts at "Token Main" and ends with "Token Dump". Frames are stored as the Token Ring receive
// path stores them: the record length counts the four check-sequence bytes (held as zeros) and a
// frame whose source address carries the routing indicator has status 0x08.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/tests/GoldenSupport.h"

namespace zx::golden {
namespace {

fs::path FixtureData(const std::string& name) { return fs::path(ZW_TEST_DATA_DIR) / "golden_f" / name; }

constexpr std::uint8_t kStatusRouted = 0x08;

// The frames of a Token Ring trace held as the receive path holds them.
class TokenRingFrames {
 public:
  bool Load(const fs::path& file, std::string& error) {
    auto trace = zw::ReadTrace(file, error);
    if (!trace) return false;
    if (trace->linkType != zw::kLinkTypeTokenRing) {
      error = "not a Token Ring trace";
      return false;
    }
    std::uint64_t size = 1u << 20;
    for (const auto& f : trace->frames) size += f.bytes.size() + 64;
    buffer_.SetBufferSize(size);
    for (const zw::TraceFrame& f : trace->frames) {
      const zw::ByteView frame(f.bytes.data(), f.bytes.size());
      PacketRecord header = ReceivedHeader(
          frame, std::max<std::uint32_t>(f.originalLength, std::uint32_t(f.bytes.size())), f.timeNs, trace->linkType);
      std::uint8_t source = 0;
      if (frame.TryU8(8, source) && (source & 0x80) != 0) header.flags |= kStatusRouted;
      Bytes held = f.bytes;
      if (header.sliceLength == 0) held.resize(header.length, 0);
      if (!buffer_.Append(header, held, kFilterMatchAny)) {
        error = "the capture buffer refused a frame";
        return false;
      }
      frames_.push_back(f.bytes);
    }
    return true;
  }
  std::size_t Count() const { return frames_.size(); }
  const Bytes& Frame(std::size_t i) const { return frames_.at(i); }
  const PacketRecord& Record(std::size_t i) const { return *buffer_.GetRecord(static_cast<std::uint32_t>(i)); }
  std::unique_ptr<Packet> At(std::size_t i) const {
    return std::make_unique<Packet>(Record(i), static_cast<std::int32_t>(i), kFilterMatchAny, std::uint16_t{0});
  }

 private:
  CaptureBuffer buffer_;
  std::vector<Bytes> frames_;
};

class GoldenTokenRingTest : public GoldenFixture {
 protected:
  void SetUp() override {
    previous_ = &CurrentEdition();
    SelectEdition(TokenRingEdition());
    GoldenFixture::SetUp();
    std::string error;
    ASSERT_TRUE(frames_.Load(FixtureData("tokenring.pcap"), error)) << error;
    ASSERT_EQ(frames_.Count(), 17u);
  }
  void TearDown() override {
    GoldenFixture::TearDown();
    SelectEdition(*previous_);
  }
  std::string Text(std::size_t frameNumber) { return DecodeText(*frames_.At(frameNumber - 1)); }
  std::vector<std::string> All() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < frames_.Count(); ++i) texts.push_back(DecodeText(*frames_.At(i)));
    return texts;
  }

  TokenRingFrames frames_;

 private:
  const Edition* previous_ = nullptr;
};

// --- Sections -------------------------------------------------------------------------------------

struct SectionCase {
  int frame;
  std::vector<std::string> sections;  // after "Packet" and "Token Ring"
};

const std::vector<SectionCase>& SectionCases() {
  static const std::vector<SectionCase> cases = {
      {1, {"Token Ring MAC"}},
      {2, {"Token Ring MAC"}},
      {3, {"Token Ring MAC"}},
      {4, {"Token Ring MAC"}},
      {5, {"Token Ring MAC"}},
      {6, {"Token Ring MAC"}},
      {7, {"Token Ring MAC"}},
      {8, {"Token Ring MAC"}},
      {9, {"Routing Information", "Token Ring MAC"}},
      {10, {"802.2 LLC", "SNAP", "IP", "TCP", "HTTP"}},
      {11, {"Routing Information", "802.2 LLC", "SNAP", "IP", "UDP", "DNS"}},
      {12, {"Routing Information", "802.2 LLC", "IPX", "SAP"}},
      {13, {"Routing Information", "802.2 LLC", "Data"}},
      {14, {"802.2 LLC", "Data"}},
      {15, {"802.2 LLC", "SNAP", "ARP"}},
      {16, {"802.2 LLC", "SNAP", "DDP", "AEP", "Data"}},
      {17, {"Routing Information", "802.2 LLC", "SNAP", "DDP", "AEP", "Data"}},
  };
  return cases;
}

TEST_F(GoldenTokenRingTest, EveryFrameDecodesFromTokenMainWithTheSectionsOfItsProtocols) {
  SetDecodeTrace(true);
  for (std::size_t i = 0; i < frames_.Count(); ++i) {
    const std::string traced = DecodeText(*frames_.At(i));
    for (const char* mark : kBrokenMarks) {
      EXPECT_EQ(traced.find(mark), std::string::npos) << "frame " << i + 1 << " traced has \"" << mark << "\"";
    }
  }
  SetDecodeTrace(false);
  for (const SectionCase& c : SectionCases()) {
    std::vector<std::string> expected = {"Packet", "Token Ring"};
    expected.insert(expected.end(), c.sections.begin(), c.sections.end());
    const std::string text = Text(static_cast<std::size_t>(c.frame));
    EXPECT_EQ(Join(SectionsOf(text)), Join(expected)) << "frame " << c.frame << ":\n" << text;
    EXPECT_TRUE(text.starts_with("----- Packet -----\n")) << text;
  }
}

// --- Field values -----------------------------------------------------------------------------------


const std::vector<FieldValueCase> kFieldValues = {
    {1, "Packet", "Status", 1, "0x00"},
    {1, "Token Ring", "Access Control", 1, "0x18"},
    {1, "Token Ring", "Token Bit", 1, "1  frame"},
    {1, "Token Ring", "Monitor Bit", 1, "1"},
    {1, "Token Ring", "Frame Type", 1, "0  MAC"},
    {1, "Token Ring", "Attention Code", 1, "5  active monitor present"},
    {1, "Token Ring", "Destination", 1, "ff:ff:ff:ff:ff:ff  broadcast"},
    {1, "Token Ring MAC", "Vector Identifier", 1, "0x05  Active Monitor Present"},
    {1, "Token Ring MAC", "Subvector", 1, "0x02  Upstream Neighbor's Address"},
    {1, "Token Ring MAC", "Address", 1, "40:00:00:00:0c:03"},
    {1, "Token Ring MAC", "Subvector", 2, "0x0b  Physical Drop Number"},
    {1, "Token Ring MAC", "Drop Number", 1, "0x00000000"},
    {3, "Token Ring", "Destination", 1, "c0:00:00:00:00:08  functional"},
    {3, "Token Ring MAC", "Destination Class", 1, "0x6  Ring Error Monitor"},
    {3, "Token Ring MAC", "Vector Identifier", 1, "0x29  Report Soft Error"},
    {3, "Token Ring MAC", "Line Errors", 1, "2"},
    {3, "Token Ring MAC", "Burst Errors", 1, "1"},
    {3, "Token Ring MAC", "Frame-Copied Errors", 1, "3"},
    {3, "Token Ring MAC", "Lost Frame Errors", 1, "1"},
    {4, "Token Ring MAC", "Error Code", 1, "0x0002  duplicate monitor"},
    {5, "Token Ring MAC", "Beacon Type", 1, "0x0002  signal loss"},
    {8, "Token Ring MAC", "Vector Length", 1, "4"},
    {9, "Packet", "Status", 1, "0x08  Routed"},
    {9, "Token Ring", "Source", 1, "40:00:00:00:0a:01  routed"},
    {9, "Routing Information", "Routing Control", 1, "0x06b0"},
    {9, "Routing Information", "Length", 1, "6"},
    {9, "Routing Information", "Direction", 1, "1  backward"},
    {9, "Routing Information", "Largest Frame", 1, "3  4472"},
    {9, "Routing Information", "Ring Number", 1, "0x1"},
    {9, "Routing Information", "Ring Number", 2, "0x2"},
    {9, "Routing Information", "Bridge Number", 2, "0xa"},
    {9, "Token Ring MAC", "Burst Errors", 1, "2"},
    {9, "Token Ring MAC", "Token Errors", 1, "1"},
    {10, "Token Ring", "Frame Type", 1, "1  LLC"},
    {10, "Token Ring", "Source", 1, "40:00:00:00:0a:01"},
    {11, "Token Ring", "User Priority", 1, "1"},
    {11, "Routing Information", "Broadcast Indicator", 1, "0  specifically routed"},
    {11, "Routing Information", "Ring Number", 3, "0x3"},
    {11, "IP", "Source", 1, "10.231.7.1"},
    {12, "Routing Information", "Broadcast Indicator", 1, "4  all-routes explorer"},
    {12, "Routing Information", "Length", 1, "2"},
    {12, "SAP", "Server Type", 1, "0x0004  File Server"},
    {13, "Token Ring", "Destination", 1, "c0:00:00:00:00:80  functional"},
    // The DDP checksum is found past the routing information field.
    {16, "DDP", "Checksum", 1, "0x2bc2"},
    {17, "DDP", "Checksum", 1, "0xbecc  incorrect, should be 0xbfcd"},
};

TEST_F(GoldenTokenRingTest, FieldsShowTheValuesOfTheFrame) {
  ExpectFieldValues(kFieldValues, [this](std::size_t frame) { return Text(frame); });
}

// --- The other entry decoders -------------------------------------------------------------------------

TEST_F(GoldenTokenRingTest, SendMainDecodesATypedFrameWithoutRecordOrCheckSequence) {
  // A frame typed into the send editor: its record length is the byte count, nothing follows
  // the frame, so its last bytes are frame data and are shown.
  const Bytes& frame = frames_.Frame(9);  // LLC, SNAP, IP, TCP with 18 bytes of HTTP
  zx::testing::TestPacket typed(frame);
  typed->Rewind();
  const std::string text = DecodedPacket(*typed, DecoderNamesFor(CurrentEdition()).sendMain, false, false).Text();
  EXPECT_TRUE(text.starts_with("----- Token Ring -----\n")) << text;
  EXPECT_EQ(Join(SectionsOf(text)), "Token Ring, 802.2 LLC, SNAP, IP, TCP, HTTP") << text;
  EXPECT_TRUE(text.ends_with("2e 30 0d 0a \n  ..                0d 0a ")) << "the request's last bytes are not shown:\n"
                                                                         << text;
}

TEST_F(GoldenTokenRingTest, GenericShowsTheRecordAndTheFrameWithoutItsCheckSequence) {
  auto packet = frames_.At(7);  // duplicate address test, 18 bytes
  const std::string text = DecodeText(*packet, false, false, DecoderNamesFor(CurrentEdition()).generic);
  EXPECT_EQ(Join(SectionsOf(text)), "Packet, Raw Frame") << text;
  EXPECT_NE(text.find("10 00 40 00 00 00 0a 01 40 00 00 00 0a 01 00 04 "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n  ..                00 07 ")) << "check sequence shown or frame cut:\n" << text;
}

TEST_F(GoldenTokenRingTest, EntryNamesComeFromTheEdition) {
  const DecoderNames& names = DecoderNamesFor(CurrentEdition());
  EXPECT_EQ(names.main, "Token Main");
  EXPECT_EQ(names.dump, "Token Dump");
  // A frame whose protocol no decoder claims ends in the dump decoder's remainder.
  zx::testing::TestPacket odd(Bytes{0x10, 0x40, 0x40, 0, 0, 0, 0x0b, 0x02, 0x40, 0, 0, 0, 0x0a, 0x01,
                                    0x5a, 0x5a, 0x03, 0xde, 0xad, 0, 0, 0, 0});
  const std::string text = DecodeText(*odd);
  EXPECT_EQ(Join(SectionsOf(text)), "Packet, Token Ring, 802.2 LLC, Data") << text;
  EXPECT_NE(text.find("de ad "), std::string::npos) << text;
}

// --- Golden texts, independence, truncation, rich text ---------------------------------------------

TEST_F(GoldenTokenRingTest, TextsMatchTheGoldenFile) {
  const std::vector<std::string> texts = All();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const char* mark : kBrokenMarks) {
      ASSERT_EQ(texts[i].find(mark), std::string::npos) << "frame " << i + 1 << ":\n" << texts[i];
    }
  }
  CheckGoldenTexts(FixtureData("tokenring.golden"), texts);
}

TEST_F(GoldenTokenRingTest, TextDoesNotDependOnThePreviousFrame) {
  ExpectIndependentOfThePreviousFrame(frames_, All(), [](Packet& p) { return DecodeText(p); });
}

TEST_F(GoldenTokenRingTest, TruncatedFramesDecodeToTheSlicingNote) {
  ExpectCutFramesEndInTheSlicingNote(frames_, [](Packet& p) { return DecodeText(p); }, SIZE_MAX, 32u * 1024u);
}

TEST_F(GoldenTokenRingTest, RichTextIsBalanced) {
  for (std::size_t i = 0; i < frames_.Count(); ++i) {
    EXPECT_TRUE(RtfBalanced(DecodeText(*frames_.At(i), true, true))) << "frame " << i + 1;
  }
}

// --- tshark -----------------------------------------------------------------------------------------

// The cases table's normalisers, plus "tr-source": a source address, whose first bit on the ring
// is the routing information indicator and not part of the address. tshark keeps that bit in
// its source address; our decode shows the address without it (and says "routed" instead).
std::optional<std::string> SourceNormalise(const std::string& normaliser, const std::string& value, bool ours) {
  if (normaliser != "tr-source") return Normalise(normaliser, value, ours);
  auto mac = Normalise("mac", value, ours);
  if (!mac) return mac;
  const unsigned first = static_cast<unsigned>(std::stoul(mac->substr(0, 2), nullptr, 16)) & 0x7Fu;
  static const char kHex[] = "0123456789abcdef";
  (*mac)[0] = kHex[first >> 4];
  (*mac)[1] = kHex[first & 0xF];
  return mac;
}

TEST_F(GoldenTokenRingTest, FieldsAgreeWithTshark) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  const CasesTable table = ReadCasesTable(FixtureData("tokenring.cases"));
  for (const std::string& e : table.errors) ADD_FAILURE() << e;
  ASSERT_FALSE(table.cases.empty());
  std::vector<std::string> fields;
  const std::vector<FieldCase> cases = ComparableCases(table, fields);
  const auto theirs = RunTsharkFields(FixtureData("tokenring.pcap"), fields);
  ASSERT_EQ(theirs.size(), frames_.Count());
  std::map<int, int> compared;
  for (std::size_t i = 0; i < frames_.Count(); ++i) {
    const std::string text = DecodeText(*frames_.At(i));
    const std::vector<DecodeField> ours = ParseDecodeFields(text);
    for (const FieldCase& c : cases) {
      SCOPED_TRACE("frame " + std::to_string(i + 1) + ": " + c.section + " / " + c.label + " vs " + c.tsharkField);
      const auto ourValue = FindField(ours, c.section, c.label);
      const std::string& theirValue = theirs[i].at(c.tsharkField);
      const auto a = ourValue ? SourceNormalise(c.normaliser, *ourValue, true) : std::nullopt;
      const auto b = SourceNormalise(c.normaliser, theirValue, false);
      if (a && b) {
        EXPECT_EQ(*a, *b) << "ours: \"" << *ourValue << "\", tshark: \"" << theirValue << "\"";
        ++compared[c.line];
      } else {
        // No differences are expected on this fixture: a field shown by one side only fails.
        EXPECT_EQ(a.has_value(), b.has_value()) << "ours: \"" << ourValue.value_or("") << "\", tshark: \""
                                                << theirValue << "\"\n" << text;
      }
    }
  }
  for (const FieldCase& c : cases) {
    EXPECT_GT(compared[c.line], 0) << "tokenring.cases line " << c.line << " was never compared";
  }
}

}  // namespace
}  // namespace zx::golden
