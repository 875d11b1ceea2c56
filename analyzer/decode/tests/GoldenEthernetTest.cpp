// The shipped Ethernet decode scripts on real captured traffic: the protocol tree's fixture
// (live IPv4/IPv6 sessions plus crafted frames of other families) and the decode fixture
// (decode.pcap: live ARP, ICMP with options, time stamps and errors, IGMP v2/v3, DNS, NetBIOS name
// and datagram service, spanning tree BPDUs and POP3/SMTP/FTP/HTTP sessions, made by
// make_decode_fixture.sh).
//
// For each fixture:
// - the plain decode text of every frame equals its golden text (ZW_UPDATE_GOLDENS=1 rewrites
//   the golden file; a text with a "no decode" or "decode stopped" line is never written);
// - the values our text shows for the fields of the fixture's cases table agree with tshark's
//   (skipped without tshark; a field the installed tshark does not know is left out); a field
//   that one side shows and the other does not is a failure unless it is one of the documented
//   differences below;
// - the text of a frame does not depend on the frame decoded before it;
// - every frame cut short (at every length up to 128 bytes, then every 7th) decodes to a
//   bounded text ending in the slicing note;
// - the rich text is balanced, carries the same words as the plain text, and escapes braces
//   and backslashes that come from the frame;
// - the plug-ins' decode text is the plain text, and asks the user nothing.
// A fault of the scripts that these tests find and that is not mended yet is listed in
// kKnownFaults: its frame's text is not blessed into the golden file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/tests/GoldenSupport.h"

namespace zx::golden {
namespace {

struct Fixture {
  const char* name;
  fs::path (*trace)();
  const char* golden;  // file in tests/data/golden
  const char* cases;   // file in tests/data/golden
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

const Fixture kFixtures[] = {
    {"ethernet", EthernetFixture, "ethernet.golden", "ethernet.cases"},
    {"decode", [] { return GoldenData("decode.pcap"); }, "decode.golden", "decode.cases"},
};

// Faults of the scripts found by these tests and not mended yet: the frame's text is not
// blessed into the golden file, and the cross-check expects the wrong value there (and fails
// once it is right, so that the entry is removed and the golden text made).
struct KnownFault {
  const char* fixture;
  std::size_t frame;  // from 1
  const char* section;
  const char* label;
  const char* what;
};

const std::vector<KnownFault> kKnownFaults = {};

std::map<std::size_t, std::string> NotBlessed(const char* fixture) {
  std::map<std::size_t, std::string> frames;
  for (const KnownFault& f : kKnownFaults) {
    if (std::string_view(f.fixture) == fixture) frames[f.frame - 1] = f.what;
  }
  return frames;
}

const KnownFault* FindKnownFault(const char* fixture, std::size_t frame, const FieldCase& c) {
  for (const KnownFault& f : kKnownFaults) {
    if (std::string_view(f.fixture) == fixture && f.frame == frame && c.section == f.section && c.label == f.label) {
      return &f;
    }
  }
  return nullptr;
}

// Lines that mark a decode that went wrong, whatever the frame.

// The plain text a rich decode text (without prologue) stands for: line breaks from "\par",
// style runs and other control words dropped, escaped characters and \uN? restored.
std::string PlainFromRich(std::string_view rtf) {
  std::string out;
  for (std::size_t i = 0; i < rtf.size();) {
    const char c = rtf[i];
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= rtf.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char next = rtf[i + 1];
    if (!std::isalpha(static_cast<unsigned char>(next))) {
      out.push_back(next);
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
    const std::string word(rtf.substr(i + 1, j - i - 1));
    const std::size_t numberStart = j;
    if (j < rtf.size() && rtf[j] == '-') ++j;
    while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j]))) ++j;
    const std::string number(rtf.substr(numberStart, j - numberStart));
    if (j < rtf.size() && rtf[j] == ' ') ++j;
    if (word == "par") {
      out.push_back('\n');
    } else if (word == "u" && !number.empty()) {
      auto cp = static_cast<std::uint32_t>(static_cast<std::uint16_t>(std::stoi(number)));
      if (j < rtf.size() && rtf[j] == '?') ++j;
      if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
      } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      }
    }
    i = j;
  }
  return out;
}

class GoldenEthernetTest : public GoldenFixture, public ::testing::WithParamInterface<Fixture> {
 protected:
  void SetUp() override {
    GoldenFixture::SetUp();
    frames_ = LoadOrFail(GetParam().trace());
    ASSERT_TRUE(frames_);
    ASSERT_GT(frames_->Count(), 0u);
  }
  std::unique_ptr<StoredFrames> frames_;
};

TEST_P(GoldenEthernetTest, TextsMatchTheGoldenFile) {
  const std::vector<std::string> texts = DecodeAll(*frames_);
  bool broken = false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const char* mark : kBrokenMarks) {
      if (texts[i].find(mark) != std::string::npos) {
        ADD_FAILURE() << "frame " << i + 1 << " has \"" << mark << "\":\n" << texts[i];
        broken = true;
      }
    }
  }
  if (broken && UpdatingGoldens()) FAIL() << "golden file not written: some frames do not decode";
  CheckGoldenTexts(GoldenData(GetParam().golden), texts, NotBlessed(GetParam().name));
}

TEST_P(GoldenEthernetTest, TextDoesNotDependOnThePreviousFrame) {
  // Registers and the condition flag carry over from one frame to the next; the scripts set
  // what they test, so every frame decodes to the same text when the frames go backwards, and
  // when the frame before it was cut off halfway (its decode stopped in the middle).
  const std::vector<std::string> forward = DecodeAll(*frames_);
  const std::size_t n = frames_->Count();
  for (std::size_t i = n; i-- > 0;) {
    const std::string text = DecodeText(*frames_->At(i));
    EXPECT_TRUE(text == forward[i]) << "frame " << i + 1 << " after frame " << i + 2 << " differs at "
                                    << FirstDifference(forward[i], text);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t before = (i + n - 1) % n;
    const Bytes& cut = frames_->Frame(before);
    const std::size_t held = std::max<std::size_t>(1, cut.size() / 2);
    zx::testing::TestPacket half(Bytes(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(held)),
                                 frames_->Record(before).length, static_cast<std::uint16_t>(held),
                                 frames_->Record(before).flags, PacketRecord::kFlag2Sliced);
    DecodeText(*half);
    const std::string text = DecodeText(*frames_->At(i));
    EXPECT_TRUE(text == forward[i]) << "frame " << i + 1 << " after half of frame " << before + 1 << " differs at "
                                    << FirstDifference(forward[i], text);
  }
}

TEST_P(GoldenEthernetTest, TruncatedFramesDecodeToTheSlicingNote) {
  // Up to 128 bytes every length, then every 7th: the sanitizer run stays short.
  ExpectCutFramesEndInTheSlicingNote(*frames_, [](Packet& p) { return DecodeText(p); }, 128, 64u * 1024u);
}

TEST_P(GoldenEthernetTest, RichTextIsBalancedAndSaysWhatThePlainTextSays) {
  for (std::size_t i = 0; i < frames_->Count(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    auto packet = frames_->At(i);
    const std::string plain = DecodeText(*packet);
    const std::string framed = DecodeText(*packet, true, true);
    ASSERT_TRUE(framed.starts_with(GetRtfHeader()));
    ASSERT_TRUE(framed.ends_with(GetRtfTrailer()));
    EXPECT_TRUE(RtfBalanced(framed));
    const std::string rich = DecodeText(*packet, true, false);
    EXPECT_EQ(framed, std::string(GetRtfHeader()) + rich + std::string(GetRtfTrailer()));
    EXPECT_EQ(PlainFromRich(rich), plain);
  }
}

TEST_P(GoldenEthernetTest, PluginTextIsThePlainTextAndAsksNothing) {
  // The plug-ins' entry point decodes from the same main decoder in plain text; unknown ports
  // end in a decoder choice, which a plug-in's request never asks about.
  PutPrefInt("Decode", "QueryUnknownTypes", 1);
  for (std::size_t i = 0; i < frames_->Count(); ++i) {
    auto packet = frames_->At(i);
    const std::string plain = DecodeText(*packet);
    std::string text = "stale";
    ASSERT_TRUE(DecodePacketTextForPlugin(*packet, text)) << "frame " << i + 1;
    EXPECT_TRUE(text == plain) << "frame " << i + 1 << " differs at " << FirstDifference(plain, text);
  }
  EXPECT_TRUE(sink_.shown().empty()) << sink_.shown().front().text;
}

// --- The tshark cross-check ---------------------------------------------------------------------

// Where one side shows a mapped field and the other does not, on purpose: the case's section
// and label, a test on tshark's frame protocols ("eth:ethertype:ip:udp:dns") and the reason.
struct Difference {
  const char* section;
  const char* label;
  const char* protocolsContain;  // tshark's frame.protocols holds this text
  bool onlyOurs;                  // true: we show it, tshark does not; false: the other way
  const char* reason;
};

// A label "*" stands for every field of the section.
const Difference kDifferences[] = {
    {"IP", "Version", ":ipv6", false, "tshark gives an IPv6 header an ip.version as well"},
    {"UDP", "*", ":icmp:ip:udp", false,
     "the first UDP header tshark has in an ICMP error is the quoted one; ours is in the ICMP Quoted Datagram "
     "section"},
    {"IPX", "*", "eth:ipx", true,
     "tshark reads a raw 802.3 payload only as far as its length field says (10, and 1500 in a 60-byte frame, "
     "in the crafted frames), so it has no IPX header there"},
    {"Ethernet II", "Type", "eth:data", true, "a type word of 1501-1535 is neither a length nor a type to tshark"},
};

const Difference* FindDifference(const FieldCase& c, const std::string& protocols, bool onlyOurs) {
  for (const Difference& d : kDifferences) {
    if (c.section == d.section && (std::string_view(d.label) == "*" || c.label == d.label) &&
        d.onlyOurs == onlyOurs && protocols.find(d.protocolsContain) != std::string::npos) {
      return &d;
    }
  }
  return nullptr;
}

TEST_P(GoldenEthernetTest, FieldsAgreeWithTshark) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  const CasesTable table = ReadCasesTable(GoldenData(GetParam().cases));
  for (const std::string& e : table.errors) ADD_FAILURE() << e;
  ASSERT_FALSE(table.cases.empty());
  const std::string version = TsharkVersion();
  if (version != table.tsharkVersion) {
    std::printf("  note: cases checked with tshark %s, this is tshark %s\n", table.tsharkVersion.c_str(),
                version.c_str());
  }

  // Only the fields this tshark knows are compared.
  std::vector<std::string> fields;
  const std::vector<FieldCase> cases = ComparableCases(table, fields);
  const auto theirs = RunTsharkFields(GetParam().trace(), fields);
  ASSERT_EQ(theirs.size(), frames_->Count()) << "tshark read a different number of frames";

  std::map<int, int> compared;  // cases-table line -> frames compared
  std::set<std::string> reasonsUsed;
  for (std::size_t i = 0; i < frames_->Count(); ++i) {
    const std::string text = DecodeText(*frames_->At(i));
    const std::vector<DecodeField> ours = ParseDecodeFields(text);
    const std::string& protocols = theirs[i].at("frame.protocols");
    for (const FieldCase& c : cases) {
      SCOPED_TRACE("frame " + std::to_string(i + 1) + " (" + protocols + "): " + c.section + " / " + c.label +
                   " vs " + c.tsharkField);
      const auto ourValue = FindField(ours, c.section, c.label);
      const std::string& theirValue = theirs[i].at(c.tsharkField);
      const auto a = ourValue ? Normalise(c.normaliser, *ourValue, true) : std::nullopt;
      const auto b = Normalise(c.normaliser, theirValue, false);
      if (ourValue && !a) ADD_FAILURE() << "our value \"" << *ourValue << "\" is not " << c.normaliser;
      if (!theirValue.empty() && !b) ADD_FAILURE() << "tshark's value \"" << theirValue << "\" is not " << c.normaliser;
      const KnownFault* fault = FindKnownFault(GetParam().name, i + 1, c);
      if (fault) {
        EXPECT_TRUE(a && b && *a != *b) << "known fault gone? remove it from kKnownFaults: " << fault->what;
        if (a && b && *a != *b) std::printf("  known script fault, frame %zu: %s\n", i + 1, fault->what);
        ++compared[c.line];
      } else if (a && b) {
        EXPECT_EQ(*a, *b) << "ours: \"" << *ourValue << "\", tshark: \"" << theirValue << "\"";
        ++compared[c.line];
      } else if (b) {
        const Difference* d = FindDifference(c, protocols, false);
        EXPECT_NE(d, nullptr) << "tshark has " << theirValue << ", our decode has no such field\n" << text;
        if (d) reasonsUsed.insert(d->reason);
      } else if (a) {
        const Difference* d = FindDifference(c, protocols, true);
        EXPECT_NE(d, nullptr) << "we show " << *ourValue << ", tshark has no value";
        if (d) reasonsUsed.insert(d->reason);
      }
    }
  }
  // Every row of the table was really compared somewhere in the fixture.
  for (const FieldCase& c : cases) {
    EXPECT_GT(compared[c.line], 0) << GetParam().cases << " line " << c.line << " (" << c.section << " / " << c.label
                                   << ") was never compared";
  }
  for (const std::string& reason : reasonsUsed) std::printf("  only one side: %s\n", reason.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenEthernetTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& p) { return std::string(p.param.name); });

// --- Braces and backslashes from the frame ----------------------------------------------------------

class GoldenRichTextTest : public GoldenFixture {};

TEST_F(GoldenRichTextTest, PacketBracesAndBackslashesAreEscaped) {
  // A UDP datagram to a port no decoder claims, its data "{\}" and text around it; the data
  // bytes reach the text through the data decoder's character column.
  Bytes frame = {0x5a, 0xc0, 0xb9, 0x21, 0x01, 0x13, 0x3a, 0x83, 0x51, 0x4c, 0x5f, 0x25, 0x08, 0x00,
                 0x45, 0x00, 0x00, 0x24, 0x12, 0x34, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00,
                 10,   231,  9,    1,    10,   231,  9,    2,
                 0x9c, 0x41, 0x27, 0x0f, 0x00, 0x10, 0x00, 0x00};
  for (char c : std::string("{x}\\y{{")) frame.push_back(static_cast<std::uint8_t>(c));
  frame.push_back(0x21);
  frame.resize(60, 0);
  Bytes held = frame;
  held.resize(frame.size() + 4, 0);
  zx::testing::TestPacket packet(held);
  const std::string plain = DecodeText(*packet);
  ASSERT_NE(plain.find("{x}\\y{{"), std::string::npos) << plain;
  const std::string rich = DecodeText(*packet, true, true);
  EXPECT_TRUE(RtfBalanced(rich));
  EXPECT_NE(rich.find("\\{x\\}\\\\y\\{\\{"), std::string::npos) << rich;
  EXPECT_EQ(PlainFromRich(DecodeText(*packet, true, false)), plain);
}

}  // namespace
}  // namespace zx::golden
