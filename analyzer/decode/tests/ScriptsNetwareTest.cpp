// The NetWare, AppleTalk and IPv6 decode scripts through "Ether Main", on the fixture
// tests/data/golden_f/netware.pcap made by build_fixtures.py beside it: IPX in its four framings
// carrying NCP, SAP, RIP, SPX and NetBIOS; AARP, EtherTalk with short and long DDP, DDP over
// SNAP carrying NBP, ATP, RTMP, ZIP and AEP; IPv6 frames of the protocol tree's live capture
// (hop-by-hop options with MLD reports, neighbour discovery, echo, TCP) and four crafted IPv6
// frames (destination options, fragment header, router advertisement, port unreachable). IPX
// and AppleTalk cannot be produced on this machine; those frames are crafted byte by byte and
// read back by tshark when made.
//
// - every frame decodes without a broken mark, with the sections of its protocols in order;
// - fields show the frame's values (a table of frame, section, label, occurrence, value);
// - the texts equal the golden file (ZW_UPDATE_GOLDENS=1 rewrites it);
// - mapped fields agree with tshark (skipped without tshark);
// - a frame's text does not depend on the frame decoded before it;
// - every frame cut short at every length decodes to a bounded text ending in the slicing note;
// - the rich text is balanced;
// - an IPX socket no decoder claims offers the IPX decoders and the choice is remembered.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecoderChooser.h"
#include "analyzer/decode/MarkDict.h"
#include "analyzer/decode/tests/GoldenSupport.h"

namespace zx::golden {
// Named apart from the other golden tests, which share the same helper names.
namespace netware {
namespace {

fs::path FixtureData(const std::string& name) { return fs::path(ZW_TEST_DATA_DIR) / "golden_f" / name; }


// A value made comparable by the cases table's normaliser; "ipv6" (an address in any of its
// written forms, taken as its first blank-separated word) is handled here, the others by the
// golden harness.
std::optional<std::string> NormaliseValue(const std::string& normaliser, const std::string& value, bool ours) {
  if (normaliser != "ipv6") return Normalise(normaliser, value, ours);
  const std::string trimmed = Trim(value);
  const std::string word = trimmed.substr(0, trimmed.find(' '));
  in6_addr address{};
  if (word.empty() || inet_pton(AF_INET6, word.c_str(), &address) != 1) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

class ScriptsNetwareTest : public GoldenFixture {
 protected:
  void SetUp() override {
    GoldenFixture::SetUp();
    frames_ = LoadOrFail(FixtureData("netware.pcap"));
    ASSERT_TRUE(frames_);
    ASSERT_EQ(frames_->Count(), 43u);
  }
  std::string Text(std::size_t frameNumber) { return DecodeText(*frames_->At(frameNumber - 1)); }

  std::unique_ptr<StoredFrames> frames_;
};

// --- The scripts themselves ---------------------------------------------------------------------------

// Every branch of the NetWare, AppleTalk, IPv6 and Token Ring scripts names a decoder the index
// holds, and every table line a table: a misspelt name would silently end the decode there.
TEST_F(ScriptsNetwareTest, EveryBranchNamesADecoderAndEveryTableLineATable) {
  const std::set<std::string> branches = {"TEQU", "TCMP", "TNEQ", "TGTE", "TLTE", "TBIT",
                                          "TTST", "TLSE", "TNXT", "TSUB"};
  const std::set<std::string> tableLines = {"CST#", "TST#", "WHOA", "MARK"};
  int checked = 0;
  for (const char* file : {"IPX.TXT", "APPLTALK.TXT", "IPV6.TXT", "TOKEN.TXT"}) {
    const std::string text = ReadFile(ShippedDecodes() / file);
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_EQ(text.front(), '*') << file << ": a header on the first line would not be indexed";
    EXPECT_EQ(text.find(";DCod"), std::string::npos) << file;
    EXPECT_EQ(text.find(";STR#"), std::string::npos) << file;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      EXPECT_TRUE(line.ends_with("\r")) << file << " line " << number << ": lines end in CR LF";
      if (line.size() < 5) continue;
      const std::string mnemonic = line.substr(0, 4);
      const bool branch = branches.contains(mnemonic);
      if (!branch && !tableLines.contains(mnemonic)) continue;
      // The label follows the four numbers and runs to the ";".
      std::istringstream fields(line.substr(4));
      std::string number1, number2, number3, number4, label;
      fields >> number1 >> number2 >> number3 >> number4;
      std::getline(fields, label, ';');
      label = Trim(label);
      ASSERT_FALSE(label.empty()) << file << " line " << number;
      if (branch) {
        EXPECT_TRUE(Decode(label).HasFile()) << file << " line " << number << ": no decoder \"" << label << "\"";
      } else {
        EXPECT_TRUE(StrInd(label).HasFile()) << file << " line " << number << ": no table \"" << label << "\"";
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

// --- Sections -------------------------------------------------------------------------------------

struct SectionCase {
  int frame;
  std::vector<std::string> sections;  // after "Packet"
};

const std::vector<SectionCase>& SectionCases() {
  static const std::vector<SectionCase> cases = {
      {1, {"802.3", "IPX", "NCP", "Data", "Frame Remainder"}},
      {2, {"802.3", "IPX", "NCP", "Data", "Frame Remainder"}},
      {3, {"802.3", "IPX", "NCP", "Data", "Frame Remainder"}},
      {4, {"Ethernet II", "IPX", "SAP", "Frame Remainder"}},
      {5, {"Ethernet II", "IPX", "SAP"}},
      {6, {"802.3", "802.2 LLC", "IPX", "IPX RIP", "Frame Remainder"}},
      {7, {"802.3", "802.2 LLC", "IPX", "IPX RIP"}},
      {8, {"802.3", "802.2 LLC", "SNAP", "IPX", "SPX"}},
      {9, {"802.3", "802.2 LLC", "SNAP", "IPX", "SPX", "Data"}},
      {10, {"Ethernet II", "IPX", "Data"}},
      {11, {"Ethernet II", "IPX", "Data", "Frame Remainder"}},
      {12, {"802.3", "802.2 LLC", "SNAP", "AARP", "Frame Remainder"}},
      {13, {"802.3", "802.2 LLC", "SNAP", "AARP", "Frame Remainder"}},
      {14, {"802.3", "802.2 LLC", "SNAP", "AARP", "Frame Remainder"}},
      {15, {"802.3", "802.2 LLC", "SNAP", "DDP", "NBP", "Frame Remainder"}},
      {16, {"802.3", "802.2 LLC", "SNAP", "DDP", "NBP"}},
      {17, {"802.3", "802.2 LLC", "SNAP", "DDP", "ATP", "Data", "Frame Remainder"}},
      {18, {"802.3", "802.2 LLC", "SNAP", "DDP", "ATP", "Data", "Frame Remainder"}},
      {19, {"802.3", "802.2 LLC", "SNAP", "DDP", "RTMP", "Frame Remainder"}},
      {20, {"802.3", "802.2 LLC", "SNAP", "DDP", "RTMP", "Frame Remainder"}},
      {21, {"802.3", "802.2 LLC", "SNAP", "DDP", "ZIP", "Frame Remainder"}},
      {22, {"802.3", "802.2 LLC", "SNAP", "DDP", "ZIP", "Frame Remainder"}},
      {23, {"802.3", "802.2 LLC", "SNAP", "DDP", "ZIP", "Frame Remainder"}},
      {24, {"802.3", "802.2 LLC", "SNAP", "DDP", "ZIP"}},
      {25, {"802.3", "802.2 LLC", "SNAP", "DDP", "AEP", "Data", "Frame Remainder"}},
      {26, {"802.3", "802.2 LLC", "SNAP", "DDP", "AEP", "Data", "Frame Remainder"}},
      {27, {"Ethernet II", "EtherTalk", "DDP", "NBP", "Frame Remainder"}},
      {28, {"Ethernet II", "EtherTalk", "DDP", "AEP", "Data", "Frame Remainder"}},
      {29, {"Ethernet II", "IPv6", "IPv6 Hop-by-Hop Options", "ICMPv6"}},
      {30, {"Ethernet II", "IPv6", "ICMPv6"}},
      {31, {"Ethernet II", "IPv6", "ICMPv6"}},
      {32, {"Ethernet II", "IPv6", "ICMPv6"}},
      {33, {"Ethernet II", "IPv6", "ICMPv6", "Data"}},
      {34, {"Ethernet II", "IPv6", "ICMPv6", "Data"}},
      {35, {"Ethernet II", "IPv6", "TCP", "TCP Options"}},
      {36, {"Ethernet II", "IPv6", "TCP", "TCP Options"}},
      {37, {"Ethernet II", "IPv6", "TCP", "TCP Options", "HTTP"}},
      {38, {"Ethernet II", "IPv6", "TCP", "TCP Options", "HTTP"}},
      {39, {"Ethernet II", "IPv6", "ICMPv6"}},
      {40, {"Ethernet II", "IPv6", "IPv6 Destination Options", "UDP", "DNS"}},
      {41, {"Ethernet II", "IPv6", "IPv6 Fragment", "Data"}},
      {42, {"Ethernet II", "IPv6", "ICMPv6"}},
      {43, {"Ethernet II", "IPv6", "ICMPv6", "ICMPv6 Quoted Packet", "IPv6", "UDP", "DNS"}},
  };
  return cases;
}

TEST_F(ScriptsNetwareTest, EveryFrameDecodesWithTheSectionsOfItsProtocols) {
  SetDecodeTrace(true);
  for (std::size_t i = 0; i < frames_->Count(); ++i) {
    const std::string traced = DecodeText(*frames_->At(i));
    for (const char* mark : kBrokenMarks) {
      EXPECT_EQ(traced.find(mark), std::string::npos) << "frame " << i + 1 << " traced has \"" << mark << "\"";
    }
  }
  SetDecodeTrace(false);
  for (const SectionCase& c : SectionCases()) {
    std::vector<std::string> expected = {"Packet"};
    expected.insert(expected.end(), c.sections.begin(), c.sections.end());
    const std::string text = Text(static_cast<std::size_t>(c.frame));
    EXPECT_EQ(Join(SectionsOf(text)), Join(expected)) << "frame " << c.frame << ":\n" << text;
    for (const char* mark : kBrokenMarks) EXPECT_EQ(text.find(mark), std::string::npos) << text;
  }
}

// --- Field values -----------------------------------------------------------------------------------


const std::vector<FieldValueCase> kFieldValues = {
    // NetWare
    {1, "IPX", "Checksum", 1, "0xffff  not used"},
    {1, "IPX", "Source Socket", 1, "0x4003  dynamic"},
    {2, "NCP", "Function Code", 1, "33  Negotiate Buffer Size"},
    {2, "NCP", "Connection Number", 1, "5"},
    {3, "NCP", "Completion Code", 1, "0  OK"},
    {4, "SAP", "Server Type", 1, "0x0004  File Server"},
    {5, "SAP", "Server Name", 1, "FS1"},
    {5, "SAP", "Socket", 1, "0x0451  NCP"},
    {5, "SAP", "Server Type", 2, "0x0007  Print Server"},
    {5, "SAP", "Server Name", 2, "PRINTQ"},
    {5, "SAP", "Intermediate Networks", 2, "2"},
    {6, "IPX RIP", "Network", 1, "0xffffffff  all networks"},
    {7, "IPX RIP", "Network", 2, "0x00000020"},
    {7, "IPX RIP", "Ticks", 2, "7"},
    {8, "SPX", "Connection Control", 1, "0xc0  System Packet  Send Ack"},
    {9, "SPX", "Dest Connection ID", 1, "0x5678"},
    {10, "IPX", "Packet Type", 1, "0x14  NetBIOS Broadcast"},
    {11, "IPX", "Transport Control", 1, "3  hops"},
    {11, "IPX", "Destination Socket", 1, "0x0002  Echo"},
    // AppleTalk
    {12, "AARP", "Function", 1, "1  Request"},
    {13, "AARP", "Sender AppleTalk Address", 1, "65280.32"},
    {14, "AARP", "Function", 1, "3  Probe"},
    {15, "DDP", "Checksum", 1, "0x0e17"},
    {16, "DDP", "Checksum", 1, "0x0050  incorrect, should be 0x0151"},
    {16, "DDP", "Hop Count", 1, "1"},
    {16, "NBP", "Function", 1, "3  Lookup Reply"},
    {16, "NBP", "Object", 1, "Office Printer"},
    {17, "ATP", "Function", 1, "1  Transaction Request"},
    {17, "ATP", "Exactly Once", 1, "1"},
    {18, "ATP", "Sequence Number", 1, "0"},
    {18, "ATP", "End of Message", 1, "1"},
    {19, "RTMP", "Function", 1, "1  Request"},
    {20, "RTMP", "Distance", 1, "0  extended"},
    {20, "RTMP", "Range End", 1, "65295"},
    {20, "RTMP", "Network", 2, "16"},
    {20, "RTMP", "Distance", 2, "2"},
    {21, "ZIP", "Function", 1, "1  Query"},
    {22, "ZIP", "Zone", 1, "Engineering"},
    {23, "ZIP", "Function", 1, "5  GetNetInfo Request"},
    {23, "ZIP", "Zone", 1, "Engineering"},
    {24, "ZIP", "Flags", 1, "0x20  Only One Zone"},
    {24, "ZIP", "Network End", 1, "65295"},
    {24, "ZIP", "Multicast Address", 1, "0x09000700004c"},
    {26, "AEP", "Function", 1, "2  Reply"},
    {27, "EtherTalk", "LLAP Type", 1, "0x01  short DDP"},
    {27, "DDP", "Length", 1, "26"},
    {27, "NBP", "Type", 1, "AFPServer"},
    {28, "DDP", "Destination Network", 1, "5"},
    // IPv6
    {29, "IPv6 Hop-by-Hop Options", "Option", 1, "5  Router Alert"},
    {29, "ICMPv6", "Type", 1, "143  Multicast Listener Report v2"},
    {29, "ICMPv6", "Multicast Address", 2, "ff02:0000:0000:0000:0000:0001:ff00:0002"},
    {31, "ICMPv6", "Link-Layer Address", 1, "fe:96:bc:17:af:3f"},
    {32, "ICMPv6", "Flags", 1, "0x60000000  Solicited  Override"},
    {33, "ICMPv6", "Identifier", 1, "0x298c"},
    {35, "TCP", "Header Length", 1, "40"},
    {35, "TCP", "Destination Port", 1, "80  http"},
    {40, "IPv6", "Traffic Class", 1, "0x28"},
    {40, "IPv6", "DSCP", 1, "10"},
    {40, "IPv6", "Flow Label", 1, "0x12345"},
    {40, "IPv6 Destination Options", "Option", 1, "1  PadN"},
    {40, "UDP", "Destination Port", 1, "53  domain"},
    {41, "IPv6 Fragment", "More Fragments", 1, "1  more follow"},
    {41, "IPv6 Fragment", "Identification", 1, "0x0000abcd"},
    {42, "ICMPv6", "Flags", 1, "0x40  Other"},
    {42, "ICMPv6", "Router Lifetime", 1, "1800"},
    {42, "ICMPv6", "Option", 1, "1  Source Link-Layer Address"},
    {42, "ICMPv6", "Option", 2, "5  MTU"},
    {42, "ICMPv6", "MTU", 1, "1500"},
    {42, "ICMPv6", "Option", 3, "3  Prefix Information"},
    {42, "ICMPv6", "Flags", 2, "0xc0  On-Link  Autonomous"},
    {42, "ICMPv6", "Prefix", 1, "fd00:007a:0000:0000:0000:0000:0000:0000"},
    {43, "ICMPv6", "Type", 1, "1  Destination Unreachable"},
    {43, "ICMPv6", "Code", 1, "4  port unreachable"},
    {43, "IPv6", "Source Address", 2, "fd00:007a:0000:0000:0000:0000:0000:0001"},
    {43, "UDP", "Source Port", 1, "5353  mdns"},
};

TEST_F(ScriptsNetwareTest, FieldsShowTheValuesOfTheFrame) {
  ExpectFieldValues(kFieldValues, [this](std::size_t frame) { return Text(frame); });
}

// --- An IPX socket no decoder claims ---------------------------------------------------------------

// Picks one candidate and records what it was offered.
class PickingChooser : public DecoderChooser {
 public:
  explicit PickingChooser(std::string pick) : pick_(std::move(pick)) {}
  std::optional<int> Choose(const std::vector<std::string>& candidates, int) override {
    offered = candidates;
    const auto it = std::find(candidates.begin(), candidates.end(), pick_);
    if (it == candidates.end()) return std::nullopt;
    return static_cast<int>(it - candidates.begin());
  }
  std::vector<std::string> offered;

 private:
  std::string pick_;
};

TEST_F(ScriptsNetwareTest, UnknownSocketOffersTheIpxDecodersAndRemembersTheChoice) {
  // Frame 11 is an IPX echo to socket 0x0002, which no decoder claims.
  GlobalMarkDict().Clear();
  EXPECT_EQ(Join(SectionsOf(Text(11))), "Packet, Ethernet II, IPX, Data, Frame Remainder");

  PickingChooser chooser("NCP");
  SetDecoderChooser(&chooser);
  DecodeState().queryUnknownTypes = true;  // asked for this one decode, as the packet window does
  auto packet = frames_->At(10);
  packet->Rewind();
  const DecodedPacket asked(*packet, "Ether Main", false, false);
  SetDecoderChooser(nullptr);
  EXPECT_EQ(Join(chooser.offered), "SPX, NCP, SAP, IPX RIP, Data");
  EXPECT_EQ(asked.Summary(), "NCP");
  EXPECT_EQ(Join(SectionsOf(asked.Text())), "Packet, Ethernet II, IPX, NCP, Frame Remainder") << asked.Text();

  // Later decodes, which do not ask, apply the choice remembered for socket 0x0002.
  EXPECT_EQ(Join(SectionsOf(Text(11))), "Packet, Ethernet II, IPX, NCP, Frame Remainder");
  GlobalMarkDict().Clear();
}

// --- Golden texts, independence, truncation, rich text ---------------------------------------------

TEST_F(ScriptsNetwareTest, TextsMatchTheGoldenFile) {
  const std::vector<std::string> texts = DecodeAll(*frames_);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const char* mark : kBrokenMarks) {
      ASSERT_EQ(texts[i].find(mark), std::string::npos) << "frame " << i + 1 << ":\n" << texts[i];
    }
  }
  CheckGoldenTexts(FixtureData("netware.golden"), texts);
}

TEST_F(ScriptsNetwareTest, TextDoesNotDependOnThePreviousFrame) {
  ExpectIndependentOfThePreviousFrame(*frames_, DecodeAll(*frames_), [](Packet& p) { return DecodeText(p); });
}

TEST_F(ScriptsNetwareTest, TruncatedFramesDecodeToTheSlicingNote) {
  ExpectCutFramesEndInTheSlicingNote(*frames_, [](Packet& p) { return DecodeText(p); }, SIZE_MAX, 32u * 1024u);
}

TEST_F(ScriptsNetwareTest, RichTextIsBalanced) {
  for (std::size_t i = 0; i < frames_->Count(); ++i) {
    const std::string rich = DecodeText(*frames_->At(i), true, true);
    EXPECT_TRUE(RtfBalanced(rich)) << "frame " << i + 1;
  }
}

// --- tshark -----------------------------------------------------------------------------------------

// Fields that one side shows and the other does not, on purpose: section and label of the case,
// a text our decode of the frame holds, whether only we show the field, and why.
struct Difference {
  const char* section;
  const char* label;
  const char* ourTextHolds;
  bool onlyOurs;
  const char* reason;
};

const Difference kDifferences[] = {
    {"NCP", "Function Code", "Service Reply", false,
     "tshark copies the function code of the matching request into a reply; the reply does not carry it"},
    {"ATP", "Bitmap", "Transaction Response", false,
     "tshark calls the sequence number of a response its bitmap; we show it as Sequence Number"},
    {"ATP", "Sequence Number", "Transaction Request", false,
     "tshark calls the bitmap of a request by the same field as a response's sequence number"},
    {"IPv6 Hop-by-Hop Options", "Option", "----- IPv6 Destination Options -----", false,
     "tshark uses one option field for both options headers"},
    {"IPv6 Destination Options", "Option", "----- IPv6 Hop-by-Hop Options -----", false,
     "tshark uses one option field for both options headers"},
    {"ZIP", "Network Start", "5  GetNetInfo Request", true, "tshark leaves out the empty network range of a request"},
    {"ZIP", "Network End", "5  GetNetInfo Request", true, "tshark leaves out the empty network range of a request"},
    {"ICMPv6", "Flags", "134  Router Advertisement", true,
     "tshark keeps a router advertisement's flags in another field than a neighbour advertisement's"},
};

TEST_F(ScriptsNetwareTest, FieldsAgreeWithTshark) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  const CasesTable table = ReadCasesTable(FixtureData("netware.cases"));
  for (const std::string& e : table.errors) ADD_FAILURE() << e;
  ASSERT_FALSE(table.cases.empty());
  std::vector<std::string> fields;
  const std::vector<FieldCase> cases = ComparableCases(table, fields);
  const auto theirs = RunTsharkFields(FixtureData("netware.pcap"), fields);
  ASSERT_EQ(theirs.size(), frames_->Count());
  std::map<int, int> compared;
  for (std::size_t i = 0; i < frames_->Count(); ++i) {
    const std::string text = DecodeText(*frames_->At(i));
    const std::vector<DecodeField> ours = ParseDecodeFields(text);
    const std::string& protocols = theirs[i].at("frame.protocols");
    for (const FieldCase& c : cases) {
      SCOPED_TRACE("frame " + std::to_string(i + 1) + " (" + protocols + "): " + c.section + " / " + c.label +
                   " vs " + c.tsharkField);
      const auto ourValue = FindField(ours, c.section, c.label);
      const std::string& theirValue = theirs[i].at(c.tsharkField);
      const auto a = ourValue ? NormaliseValue(c.normaliser, *ourValue, true) : std::nullopt;
      const auto b = NormaliseValue(c.normaliser, theirValue, false);
      if (a && b) {
        EXPECT_EQ(*a, *b) << "ours: \"" << *ourValue << "\", tshark: \"" << theirValue << "\"";
        ++compared[c.line];
        continue;
      }
      if (!a && !b) continue;
      const bool onlyOurs = a.has_value();
      const bool documented = std::any_of(std::begin(kDifferences), std::end(kDifferences), [&](const Difference& d) {
        return c.section == d.section && c.label == d.label && d.onlyOurs == onlyOurs &&
               text.find(d.ourTextHolds) != std::string::npos;
      });
      EXPECT_TRUE(documented) << (onlyOurs ? "only we show \"" + *ourValue + "\""
                                           : "only tshark shows \"" + theirValue + "\"")
                              << "\n" << text;
    }
  }
  for (const FieldCase& c : cases) {
    EXPECT_GT(compared[c.line], 0) << "netware.cases line " << c.line << " was never compared";
  }
}

}  // namespace
}  // namespace netware
}  // namespace zx::golden
