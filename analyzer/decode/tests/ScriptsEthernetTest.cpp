// The shipped decode scripts of the Ethernet edition run over the protocol tree's Ethernet
// fixture (real traffic and crafted frames of many families) and over a few frames built here
// for protocols the fixture lacks. Every frame must decode from "Ether Main" without a missing
// script, a bound being hit, or (with tracing on) an operation the engine does not know, and
// each protocol's section line must appear for the frames that carry it. The scripts' own
// form is checked too: the rules whose breach makes a decoder silently empty.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderChooser.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "platform/TraceFile.h"

namespace zx {
namespace {

using testing::DecodeFixture;
using testing::TestPacket;
using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path kScripts = ZW_DECODES_SOURCE_DIR;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a CR LF text, without their line ends.
std::vector<std::string> SplitText(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::filesystem::path> ShippedScripts() {
  std::vector<std::filesystem::path> scripts;
  for (const auto& entry : std::filesystem::directory_iterator(kScripts)) {
    if (entry.path().extension() == ".TXT") scripts.push_back(entry.path());
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

// A frame stored as the receive path stores it: four zero check-sequence bytes held and
// counted, the 802.3 flag when the word at 12 is a length.
struct StoredFrame {
  explicit StoredFrame(const Bytes& frame) {
    Bytes held = frame;
    held.resize(frame.size() + 4, 0);
    std::uint8_t flags = 0;
    if (frame.size() >= 14 && (frame[12] << 8 | frame[13]) <= 1500) flags = PacketRecord::kFlagIeee8023;
    packet = std::make_unique<TestPacket>(held, static_cast<std::uint16_t>(held.size()), 0, flags);
  }
  std::unique_ptr<TestPacket> packet;
};

class ScriptsEthernetTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    for (const auto& script : ShippedScripts()) {
      std::filesystem::copy_file(script, Decodes() / script.filename());
    }
    names_ = std::make_unique<NmTab>();
    ASSERT_TRUE(names_->Open(kScripts.parent_path() / "config" / "ZX.NAM"));
    SetGlobalNameTable(names_.get());
  }
  void TearDown() override {
    SetGlobalNameTable(nullptr);
    names_.reset();
    DecodeFixture::TearDown();
  }

  static std::string DecodePlain(const Bytes& frame, std::string_view entry = "Ether Main") {
    StoredFrame stored(frame);
    DecodedPacket decoded(**stored.packet, entry, false, false);
    return decoded.Text();
  }

  // The faults that must never show in a shipped decode.
  static void ExpectClean(const std::string& text, const std::string& what) {
    for (std::string_view bad : {"***** no decode", "***** decode stopped", "Unknown Decode Operator",
                                 "no global", "LSTS: looping", "DIVG:"}) {
      EXPECT_EQ(text.find(bad), std::string::npos) << what << " shows \"" << bad << "\":\n" << text;
    }
  }

  static bool HasSection(const std::string& text, std::string_view title) {
    return text.find("----- " + std::string(title) + " -----") != std::string::npos;
  }

  std::unique_ptr<NmTab> names_;
};

std::vector<Bytes> FixtureFrames() {
  std::string error;
  const auto trace = zw::ReadTrace(
      kScripts.parent_path().parent_path() / "analyzer/base/tests/data/prototree/ethernet.pcap", error);
  EXPECT_TRUE(trace.has_value()) << error;
  std::vector<Bytes> frames;
  if (trace) {
    for (const auto& f : trace->frames) frames.push_back(f.bytes);
  }
  return frames;
}

// ---------------------------------------------------------------------------------------------
// The scripts' own form.

TEST(ScriptsFormTest, LinesEndInCrLfAndNoHeaderHidesWhereTheIndexerFindsIt) {
  const auto scripts = ShippedScripts();
  ASSERT_FALSE(scripts.empty());
  for (const auto& script : scripts) {
    const std::string text = ReadAll(script);
    const std::string name = script.filename().string();
    ASSERT_FALSE(text.empty()) << name;
    // The operation reader drops a line's rest up to the next CR: LF-only lines lose lines.
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << ": LF without CR at byte " << i;
    }
    // A header on the first line is never indexed.
    EXPECT_NE(text.rfind("DCod", 0), 0u) << name;
    EXPECT_NE(text.rfind("STR#", 0), 0u) << name;
    // The indexer takes the byte after any ";" as a line start: a header word there is a
    // phantom decoder or table.
    for (std::size_t i = text.find(';'); i != std::string::npos; i = text.find(';', i + 1)) {
      const std::string_view after = std::string_view(text).substr(i + 1, 4);
      EXPECT_NE(after, "DCod") << name << " at byte " << i;
      EXPECT_NE(after, "STR#") << name << " at byte " << i;
    }
  }
}

// A decoder or table defined twice is silently taken from the first file in name order.
TEST(ScriptsFormTest, NoDecoderOrTableIsDefinedTwice) {
  std::map<std::string, std::string> seen;  // lower-case name (tables with "_STR") -> file
  for (const auto& script : ShippedScripts()) {
    const std::string text = ReadAll(script);
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
      const std::string_view rest = std::string_view(text).substr(at + 2);
      const bool decoder = rest.substr(0, 4) == "DCod";
      if (!decoder && rest.substr(0, 4) != "STR#") continue;
      const std::size_t semi = rest.find(';');
      ASSERT_NE(semi, std::string_view::npos) << script.filename();
      std::string name(rest.substr(4, semi - 4));
      name.erase(0, name.find_first_not_of(" \t"));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
      });
      if (!decoder) name += "_str";
      const auto [it, added] = seen.emplace(name, script.filename().string());
      EXPECT_TRUE(added) << "\"" << name << "\" in " << it->second << " and " << script.filename();
    }
  }
  EXPECT_GT(seen.size(), 150u);
}

// The default name file reads back exactly as written: every line an entry of the intended
// kind and value (a mistyped keyword or value would silently become a wildcard Ethernet entry).
TEST(ScriptsFormTest, DefaultNameFileReadsBackLineForLine) {
  const auto path = kScripts.parent_path() / "config" / "ZX.NAM";
  const std::string text = ReadAll(path);
  std::multiset<std::string> expected;
  for (const auto& line : SplitText(text)) {
    if (line.empty() || line[0] == '#') continue;
    expected.insert(line);
  }
  NmTab names;
  ASSERT_TRUE(names.Open(path));
  std::multiset<std::string> written;
  for (std::size_t i = 0; i < names.Count(); ++i) {
    std::string line;
    names.At(i)->Write(line);
    written.insert(line);
  }
  EXPECT_EQ(written, expected);
  EXPECT_FALSE(names.IsModified());
}

// Every decoder a script branches to or calls, and every table it names, exists in the
// shipped set; a typo there would silently end the decode.
TEST_F(ScriptsEthernetTest, EveryBranchTargetAndTableIsDefined) {
  const std::set<std::string> branches = {"TNXT", "TEQU", "TCMP", "TNEQ", "TGTE", "TLTE",
                                          "TBIT", "TTST", "TLSE", "TSUB"};
  const std::set<std::string> tables = {"CST#", "TST#", "WHOA", "MARK"};
  int checked = 0;
  for (const auto& script : ShippedScripts()) {
    for (const auto& line : SplitText(ReadAll(script))) {
      if (line.size() < 5) continue;
      const std::string mnemonic = line.substr(0, 4);
      const bool branch = branches.count(mnemonic) != 0;
      if (!branch && tables.count(mnemonic) == 0) continue;
      // The label follows the four numbers and runs to the ";".
      std::size_t pos = 4;
      for (int field = 0; field < 4; ++field) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t;", pos);
      }
      pos = line.find_first_not_of(" \t", pos);
      const std::size_t semi = line.find(';', pos);
      ASSERT_NE(semi, std::string::npos) << script.filename() << ": " << line;
      const std::string target = line.substr(pos, semi - pos);
      if (branch) {
        Decode decode(target);
        EXPECT_TRUE(decode.HasFile()) << script.filename() << ": no decoder \"" << target << "\" in " << line;
      } else {
        StrInd table(target);
        EXPECT_TRUE(table.HasFile()) << script.filename() << ": no table \"" << target << "\"";
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

// The entry and dump decoders the program looks up by name, and the decoder lists of the
// decoder choice, which must name decoders that exist.
TEST_F(ScriptsEthernetTest, EntryDecodersExistAndChoiceTablesNameDecoders) {
  for (std::string_view name : {"Ether Main", "Ether Dump", "Ether Generic", "Ether Send Main"}) {
    Decode decode(name);
    EXPECT_TRUE(decode.HasFile()) << name;
  }
  for (std::string_view table : {"TCP Decoders", "UDP Decoders"}) {
    StrInd entries(table);
    int count = 0;
    for (std::string entry = entries.NextEntry(); !entry.empty(); entry = entries.NextEntry()) {
      Decode decode(entry);
      EXPECT_TRUE(decode.HasFile()) << table << " lists \"" << entry << "\"";
      ++count;
    }
    EXPECT_GT(count, 2) << table;
  }
}

// ---------------------------------------------------------------------------------------------
// The fixture, frame by frame.

TEST_F(ScriptsEthernetTest, EveryFixtureFrameDecodesCleanlyWithAndWithoutTrace) {
  const auto frames = FixtureFrames();
  ASSERT_GT(frames.size(), 150u);
  // ZW_SHOW_DECODES=1 prints every frame's text (=rtf: the rich text too), for reviewing.
  const bool show = std::getenv("ZW_SHOW_DECODES") != nullptr;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string what = "frame " + std::to_string(i + 1);
    const std::string text = DecodePlain(frames[i]);
    if (show) {
      std::cout << "=== " << what << "\n" << text << "\n";
      if (std::string_view(std::getenv("ZW_SHOW_DECODES")) == "rtf") {
        StoredFrame stored(frames[i]);
        std::cout << DecodedPacket(**stored.packet, "Ether Main", true, true).Text() << "\n";
      }
    }
    ExpectClean(text, what);
    EXPECT_TRUE(HasSection(text, "Packet")) << what;
  }
  SetDecodeTrace(true);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ExpectClean(DecodePlain(frames[i]), "traced frame " + std::to_string(i + 1));
  }
  SetDecodeTrace(false);
}

// Frame number (from 1) -> the section lines its decode must show, in order.
struct SectionCase {
  int frame;
  std::vector<std::string_view> sections;
};

TEST_F(ScriptsEthernetTest, FixtureFramesShowTheSectionsOfTheirProtocols) {
  const std::vector<SectionCase> cases = {
      {7, {"Ethernet II", "ARP"}},
      {9, {"Ethernet II", "IP", "ICMP", "Data"}},
      {15, {"Ethernet II", "IP", "TCP", "TCP Options"}},
      {18, {"Ethernet II", "IP", "TCP", "HTTP"}},
      {22, {"Ethernet II", "IP", "TCP", "HTTP"}},
      {51, {"Ethernet II", "IP", "UDP", "DNS"}},
      {59, {"Ethernet II", "IP", "UDP", "Data"}},
      {67, {"Ethernet II", "IP", "TCP", "FTP"}},
      {88, {"Ethernet II", "IP", "TCP", "SMTP"}},
      {112, {"Ethernet II", "IP", "TCP", "Telnet"}},
      {133, {"Ethernet II", "IP", "TCP", "NNTP"}},
      {145, {"802.3", "802.2 LLC", "Data", "Frame Remainder"}},
      {150, {"802.3", "802.2 LLC", "Data"}},
      {167, {"802.3", "802.2 LLC", "Data"}},
      {169, {"802.3", "802.2 LLC", "SNAP", "IP", "UDP", "DNS"}},
      {170, {"802.3", "802.2 LLC", "SNAP", "IP", "TCP", "Telnet"}},
      {171, {"802.3", "802.2 LLC", "SNAP", "IP", "TCP", "HTTP"}},
      {172, {"802.3", "802.2 LLC", "SNAP", "IP", "ICMP"}},
      {173, {"802.3", "802.2 LLC", "SNAP", "ARP"}},
      {177, {"Ethernet II", "Data"}},
      {179, {"Ethernet II", "802.1Q VLAN", "IP", "UDP", "DNS"}},
      {194, {"Ethernet II", "IP", "UDP", "NBNS"}},
  };
  const auto frames = FixtureFrames();
  for (const auto& c : cases) {
    ASSERT_LE(static_cast<std::size_t>(c.frame), frames.size());
    const std::string text = DecodePlain(frames[static_cast<std::size_t>(c.frame - 1)]);
    std::size_t at = 0;
    for (std::string_view title : c.sections) {
      const std::size_t found = text.find("----- " + std::string(title) + " -----", at);
      EXPECT_NE(found, std::string::npos) << "frame " << c.frame << " lacks " << title << " (in order):\n" << text;
      if (found != std::string::npos) at = found;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Frames built here for what the fixture lacks.

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v >> 16));
  Put16(b, static_cast<std::uint16_t>(v));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::uint16_t InternetChecksum(const Bytes& b, std::size_t from, std::size_t count) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count; i += 2) {
    sum += static_cast<std::uint32_t>(b[from + i] << 8 | (i + 1 < count ? b[from + i + 1] : 0));
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

Bytes Ether(std::uint16_t type) {
  Bytes f = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02, 0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};
  Put16(f, type);
  return f;
}

// An IPv4 datagram in an Ethernet II frame, header checksum right, fragment word as given.
Bytes Ipv4Frame(std::uint8_t protocol, const Bytes& payload, const Bytes& options = {},
                std::uint16_t fragment = 0x4000, std::uint32_t dst = 0x0a000002) {
  Bytes f = Ether(0x0800);
  const std::size_t ip = f.size();
  const std::size_t headerLength = 20 + options.size();
  f.push_back(static_cast<std::uint8_t>(0x40 | headerLength / 4));
  f.push_back(0);
  Put16(f, static_cast<std::uint16_t>(headerLength + payload.size()));
  Put16(f, 0x1234);
  Put16(f, fragment);
  f.push_back(64);
  f.push_back(protocol);
  Put16(f, 0);
  Put32(f, 0x0a000001);
  Put32(f, dst);
  Append(f, options);
  const std::uint16_t sum = InternetChecksum(f, ip, headerLength);
  f[ip + 10] = static_cast<std::uint8_t>(sum >> 8);
  f[ip + 11] = static_cast<std::uint8_t>(sum);
  Append(f, payload);
  return f;
}

Bytes Udp(std::uint16_t sport, std::uint16_t dport, const Bytes& data) {
  Bytes u;
  Put16(u, sport);
  Put16(u, dport);
  Put16(u, static_cast<std::uint16_t>(8 + data.size()));
  Put16(u, 0);
  Append(u, data);
  return u;
}

Bytes Tcp(std::uint16_t sport, std::uint16_t dport, std::uint16_t flags, const Bytes& data, const Bytes& options = {}) {
  Bytes t;
  Put16(t, sport);
  Put16(t, dport);
  Put32(t, 1000);
  Put32(t, 2000);
  Put16(t, static_cast<std::uint16_t>((20 + options.size()) / 4 << 12 | flags));
  Put16(t, 512);
  Put16(t, 0);
  Put16(t, 0);
  Append(t, options);
  Append(t, data);
  return t;
}

// A NetBIOS name in first-level encoding with its length byte and the root label.
Bytes NetbiosName(std::string_view name, std::uint8_t suffix) {
  Bytes b = {0x20};
  std::string padded(name);
  padded.resize(15, ' ');
  padded.push_back(static_cast<char>(suffix));
  for (char c : padded) {
    const auto v = static_cast<std::uint8_t>(c);
    b.push_back(static_cast<std::uint8_t>('A' + (v >> 4)));
    b.push_back(static_cast<std::uint8_t>('A' + (v & 0x0F)));
  }
  b.push_back(0);
  return b;
}

// "  Label:" padded to the value column, then the value.
std::string Field(std::string_view label, std::string_view value, int indent = 2) {
  std::string line(static_cast<std::size_t>(indent), ' ');
  line.append(label);
  line.resize(std::max<std::size_t>(line.size(), 28), ' ');
  line.append(value);
  return line;
}

// One row of a dump: two blanks, the characters, blanks up to column 20, the hex bytes.
std::string DumpRow(std::string_view chars, std::string_view hex) {
  std::string row = "  ";
  row.append(chars);
  row.resize(std::max<std::size_t>(row.size(), 20), ' ');
  row.append(hex);
  return row;
}

struct CraftedCase {
  std::string name;
  Bytes frame;
  std::vector<std::string> lines;  // in order, each a whole line of the text
};

std::vector<CraftedCase> CraftedCases() {
  std::vector<CraftedCase> cases;
  // IGMPv2 report with the router alert option.
  {
    Bytes igmp = {0x16, 0x00, 0x00, 0x00, 224, 0, 0, 251};
    const std::uint16_t sum = InternetChecksum(igmp, 0, igmp.size());
    igmp[2] = static_cast<std::uint8_t>(sum >> 8);
    igmp[3] = static_cast<std::uint8_t>(sum);
    cases.push_back({"IGMPv2 report with router alert",
                     Ipv4Frame(2, igmp, {0x94, 0x04, 0x00, 0x00}, 0, 0xe00000fb),
                     {"----- IP -----", Field("Header Length:", "24"), "----- IP Options -----",
                      Field("Option:", "148  Router Alert"), Field("Length:", "4", 4),
                      Field("Value:", "0  Router shall examine packet", 4), "----- IGMP -----",
                      Field("Type:", "0x16  Version 2 Membership Report"), Field("Max Response Time:", "0"),
                      Field("Group Address:", "224.0.0.251 mDNS")}});
  }
  // IGMPv3 report: one record with two sources.
  {
    Bytes igmp = {0x22, 0, 0, 0, 0, 0, 0, 1, 0x04, 0, 0, 2, 239, 1, 2, 3, 10, 0, 0, 7, 10, 0, 0, 8};
    cases.push_back({"IGMPv3 report",
                     Ipv4Frame(2, igmp, {}, 0, 0xe0000016),
                     {"----- IGMP -----", Field("Type:", "0x22  Version 3 Membership Report"),
                      Field("Number of Records:", "1"), Field("Record Type:", "4  Change To Exclude Mode"),
                      Field("Number of Sources:", "2", 4), Field("Multicast Address:", "239.1.2.3", 4),
                      Field("Source Address:", "10.0.0.7", 4), Field("Source Address:", "10.0.0.8", 4)}});
  }
  // IGMPv3 query for one group with one source.
  {
    Bytes igmp = {0x11, 100, 0, 0, 239, 1, 2, 3, 0x0a, 125, 0, 1, 10, 0, 0, 9};
    cases.push_back({"IGMPv3 query",
                     Ipv4Frame(2, igmp, {}, 0, 0xef010203),
                     {Field("Type:", "0x11  Membership Query"), Field("Max Response Time:", "100"),
                      Field("Group Address:", "239.1.2.3"), Field("Suppress Router Side:", "1"),
                      Field("Robustness Variable:", "2"), Field("Query Interval Code:", "125"),
                      Field("Number of Sources:", "1"), Field("Source Address:", "10.0.0.9", 4)}});
  }
  // NetBIOS name registration answered: one address entry.
  {
    Bytes nbns = {0x40, 0x01, 0x85, 0x00, 0, 0, 0, 1, 0, 0, 0, 0};
    Append(nbns, NetbiosName("ALPHA", 0x20));
    Append(nbns, {0, 0x20, 0, 1, 0, 0, 0x01, 0x2c, 0, 6, 0x60, 0x00, 10, 0, 0, 1});
    cases.push_back({"NBNS positive registration response",
                     Ipv4Frame(17, Udp(137, 137, nbns)),
                     {"----- NBNS -----", Field("Response:", "1  Response", 4), Field("Opcode:", "0  Query", 4),
                      Field("Authoritative:", "1", 4), Field("Answer RRs:", "1"),
                      Field("Answer:", "ALPHA<20>"), Field("Type:", "32  NB", 4),
                      Field("Time To Live:", "300", 4), Field("Name Flags:", "0x6000  Unique", 4),
                      Field("Address:", "10.0.0.1", 4)}});
  }
  // Record route (three slots, two used) and an ICMP timestamp request.
  {
    Bytes icmp = {13, 0, 0, 0, 0x12, 0x34, 0, 1, 0x05, 0x26, 0x5b, 0xff, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint16_t sum = InternetChecksum(icmp, 0, icmp.size());
    icmp[2] = static_cast<std::uint8_t>(sum >> 8);
    icmp[3] = static_cast<std::uint8_t>(sum);
    const Bytes rr = {0x07, 15, 12, 10, 0, 0, 1, 10, 0, 0, 2, 0, 0, 0, 0, 0x00};
    cases.push_back({"record route and ICMP timestamp",
                     Ipv4Frame(1, icmp, rr),
                     {Field("Option:", "7  Record Route"), Field("Length:", "15", 4), Field("Pointer:", "12", 4),
                      Field("Address:", "10.0.0.1", 4), Field("Address:", "10.0.0.2", 4),
                      Field("Address:", "0.0.0.0", 4), Field("Option:", "0  End of Option List"),
                      "----- ICMP -----", Field("Type:", "13  Timestamp Request"), Field("Identifier:", "4660"),
                      Field("Originate Time Stamp:", "0x05265bff 23:59:59.999")}});
  }
  // ICMP port unreachable quoting a UDP datagram.
  {
    Bytes quoted = Ipv4Frame(17, Udp(4000, 53, {}));
    quoted.erase(quoted.begin(), quoted.begin() + 14);
    Bytes icmp = {3, 3, 0, 0, 0, 0, 0, 0};
    Append(icmp, quoted);
    cases.push_back({"ICMP port unreachable",
                     Ipv4Frame(1, icmp),
                     {Field("Type:", "3  Destination Unreachable"), Field("Code:", "3  Port Unreachable"),
                      "----- ICMP Quoted Datagram -----", Field("Protocol:", "17"), Field("Source Port:", "4000"),
                      Field("Destination Port:", "53"), Field("Length:", "8"), Field("Checksum:", "0x0000")}});
  }
  // DNS response: a CNAME and an address, names compressed.
  {
    Bytes dns = {0xbe, 0xef, 0x81, 0x80, 0, 1, 0, 2, 0, 1, 0, 1};
    Append(dns, {3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 1, 0, 1});
    Append(dns, {0xc0, 0x0c, 0, 5, 0, 1, 0, 0, 0x0e, 0x10, 0, 6, 3, 'w', 'e', 'b', 0xc0, 0x10});
    Append(dns, {0xc0, 0x2d, 0, 1, 0, 1, 0, 0, 0x0e, 0x10, 0, 4, 93, 184, 216, 34});
    Append(dns, {0xc0, 0x10, 0, 6, 0, 1, 0, 0, 0, 60, 0, 26, 2, 'n', 's', 0xc0, 0x10, 0, 0, 0, 0, 7, 0, 0, 0, 1,
                 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4});
    Append(dns, {0, 0, 16, 0, 1, 0, 0, 0, 0, 0, 7, 2, 'h', 'i', 3, 'y', 'o', 'u'});
    cases.push_back({"DNS response",
                     Ipv4Frame(17, Udp(53, 40000, dns)),
                     {"----- DNS -----", Field("Transaction ID:", "0xbeef"), Field("Response:", "1  Response", 4),
                      Field("Recursion Available:", "1", 4), Field("Answer RRs:", "2"),
                      Field("Query:", "www.example.com"), Field("Type:", "1  A", 4),
                      Field("Answer:", "[pointer 0xc]"), Field("Type:", "5  CNAME", 4),
                      Field("Time To Live:", "3600", 4), Field("Canonical Name:", "web.[pointer 0x10]", 4),
                      Field("Answer:", "[pointer 0x2d]"), Field("Address:", "93.184.216.34", 4),
                      Field("Authority:", "[pointer 0x10]"), Field("Type:", "6  SOA", 4),
                      Field("Primary Name Server:", "ns.[pointer 0x10]", 4), Field("Responsible Mailbox:", "<Root>", 4),
                      Field("Serial Number:", "7", 4), Field("Minimum TTL:", "4", 4), Field("Additional:", "<Root>"),
                      Field("Type:", "16  TXT", 4), Field("Text:", "hi", 4), Field("Text:", "you", 4)}});
  }
  // POP3 reply, FTP command with SACK option, Telnet with an escaped FF.
  cases.push_back({"POP3 reply",
                   Ipv4Frame(6, Tcp(110, 40001, 0x18, Text("+OK ready\r\n"))),
                   {"----- POP3 -----", "  Reply:", DumpRow("+OK ready..", "2b 4f 4b 20 72 65 61 64 79 0d 0a ")}});
  cases.push_back({"FTP command and SACK",
                   Ipv4Frame(6, Tcp(40002, 21, 0x18, Text("USER anonymous\r\nPASS x\r\n"),
                                    {1, 1, 5, 10, 0, 0, 0, 1, 0, 0, 0, 9})),
                   {Field("Flags:", "0x2  Don't Fragment"), Field("Header Length:", "32"), Field("Flags:", "0x18  PSH  ACK"),
                    Field("Option:", "5  SACK"), Field("Left Edge:", "1", 4), Field("Right Edge:", "9", 4),
                    "----- FTP -----", "  Command:", DumpRow("USER anonymous..", "55 53 45 52 20 61 6e 6f 6e 79 6d 6f 75 73 0d 0a "),
                    "  Command:", DumpRow("PASS x..", "50 41 53 53 20 78 0d 0a ")}});
  cases.push_back({"Telnet commands and data",
                   Ipv4Frame(6, Tcp(23, 40003, 0x18, {0xff, 0xfb, 0x01, 'h', 'i', 0xff, 0xff, '!', 0xff, 0xf1})),
                   {"----- Telnet -----", Field("Command:", "251  WILL"), Field("Option:", "1  Echo", 4), "  Data:",
                    DumpRow("hi..!", "68 69 ff ff 21 "), Field("Command:", "241  NOP")}});
  // NetBIOS datagram between two names.
  {
    Bytes dgm = {0x11, 0x02, 0x00, 0x07, 10, 0, 0, 1, 0, 138, 0, 72, 0, 0};
    Append(dgm, NetbiosName("ALPHA", 0x00));
    Append(dgm, NetbiosName("WORKGROUP", 0x20));
    Append(dgm, Text("smb"));
    cases.push_back({"NetBIOS datagram",
                     Ipv4Frame(17, Udp(138, 138, dgm)),
                     {"----- NBDGM -----", Field("Message Type:", "0x11  Direct Group Datagram"),
                      Field("First Fragment:", "1", 4), Field("Source IP:", "10.0.0.1"),
                      Field("Source Name:", "ALPHA<00>"), Field("Destination Name:", "WORKGROUP<20>"),
                      "----- Data -----", DumpRow("smb", "73 6d 62 ")}});
  }
  // An unknown UDP port shows exactly the datagram's data; a later fragment shows data only.
  cases.push_back({"unknown UDP port",
                   Ipv4Frame(17, Udp(7000, 7001, Text("abc"))),
                   {"----- UDP -----", Field("Length:", "11"), "----- Data -----", DumpRow("abc", "61 62 63 ")}});
  // The DS byte split into its parts, and a header checksum left stale by changing it.
  {
    Bytes f = Ipv4Frame(17, Udp(7000, 7001, Text("d")));
    const unsigned stored = static_cast<unsigned>(f[24] << 8 | f[25]);
    f[15] = 0xb9;
    Bytes zeroed = f;
    zeroed[24] = zeroed[25] = 0;
    const unsigned correct = InternetChecksum(zeroed, 14, 20);
    char checksum[64];
    std::snprintf(checksum, sizeof checksum, "0x%04x  incorrect, should be 0x%04x", stored, correct);
    cases.push_back({"DS field and stale header checksum", f,
                     {Field("Differentiated Services:", "0xb9"), Field("DSCP:", "46", 4), Field("ECN:", "1", 4),
                      Field("Header Checksum:", checksum)}});
  }
  cases.push_back({"first fragment",
                   Ipv4Frame(17, Udp(7000, 7001, Text("abc")), {}, 0x2000),
                   {Field("Flags:", "0x1  More Fragments"), Field("Fragment Offset:", "0"), "----- UDP -----"}});
  {
    Bytes dns = {0, 29, 0x00, 0x07, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    Append(dns, {7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'o', 'r', 'g', 0, 0, 0x0f, 0, 1});
    cases.push_back({"DNS over TCP",
                     Ipv4Frame(6, Tcp(40004, 53, 0x18, dns)),
                     {"----- DNS -----", Field("Length:", "29"), Field("Transaction ID:", "0x0007"),
                      Field("Query:", "example.org"), Field("Type:", "15  MX", 4)}});
  }
  cases.push_back({"later fragment",
                   Ipv4Frame(6, Text("zz"), {}, 0x0010),
                   {Field("Fragment Offset:", "16"), Field("In Bytes:", "128", 4), "----- Data -----", DumpRow("zz", "7a 7a ")}});
  return cases;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); ; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST_F(ScriptsEthernetTest, CraftedFramesShowTheirFields) {
  for (const auto& c : CraftedCases()) {
    const std::string text = DecodePlain(c.frame);
    ExpectClean(text, c.name);
    const auto lines = SplitLines(text);
    auto at = lines.begin();
    for (const auto& expected : c.lines) {
      const auto hit = std::find(at, lines.end(), expected);
      EXPECT_NE(hit, lines.end()) << c.name << ": no line \"" << expected << "\" (in order) in:\n" << text;
      if (hit != lines.end()) at = hit + 1;
    }
  }
  SetDecodeTrace(true);
  for (const auto& c : CraftedCases()) ExpectClean(DecodePlain(c.frame), "traced " + c.name);
  SetDecodeTrace(false);
}

// Frames typed into the send editor carry no check sequence: the last bytes are real and must
// show; a frame too short for its header still gives what it has.
TEST_F(ScriptsEthernetTest, SendEditorFramesShowTheirLastBytes) {
  Bytes arp = Ether(0x0806);
  Append(arp, {0, 1, 8, 0, 6, 4, 0, 2, 2, 0, 0, 0, 0x0a, 1, 10, 0, 0, 1, 2, 0, 0, 0, 0x0b, 2, 10, 0, 0, 2});
  TestPacket typed(arp);
  const std::string text = DecodedPacket(*typed, "Ether Send Main", false, false).Text();
  ExpectClean(text, "typed ARP");
  EXPECT_EQ(text.find("----- Packet -----"), std::string::npos) << text;
  EXPECT_NE(text.find(Field("Opcode:", "2  Reply")), std::string::npos) << text;
  EXPECT_NE(text.find(Field("Target IP Address:", "10.0.0.2")), std::string::npos) << text;

  Bytes tail = Ether(0x88b5);
  Append(tail, Text("xyz"));
  TestPacket unknown(tail);
  const std::string dump = DecodedPacket(*unknown, "Ether Send Main", false, false).Text();
  ExpectClean(dump, "typed unknown type");
  EXPECT_NE(dump.find("\n" + DumpRow("xyz", "78 79 7a ")), std::string::npos) << dump;

  TestPacket tiny(Bytes{1, 2, 3, 4, 5, 6, 7});
  ExpectClean(DecodedPacket(*tiny, "Ether Send Main", false, false).Text(), "typed 7 bytes");
}

TEST_F(ScriptsEthernetTest, GenericViewDumpsTheWholeFrameAfterTheRecordHeader) {
  const Bytes frame = Ipv4Frame(17, Udp(1, 2, Text("q")));
  const std::string text = DecodePlain(frame, "Ether Generic");
  ExpectClean(text, "generic");
  EXPECT_EQ(text.rfind("----- Packet -----", 0), 0u) << text;
  EXPECT_NE(text.find("----- Raw Frame -----"), std::string::npos) << text;
  EXPECT_EQ(text.find("----- IP -----"), std::string::npos) << text;
  // The dump ends with the datagram's last byte, not the check sequence.
  EXPECT_NE(text.find("\n" + DumpRow("..........q", "00 02 00 01 00 02 00 09 00 00 71 ")), std::string::npos) << text;
}

// Sliced short at every length, the frames of each protocol still decode without a bound being
// hit: every loop of the scripts ends when the data does.
TEST_F(ScriptsEthernetTest, FramesSlicedAtEveryLengthDecodeCleanly) {
  std::vector<Bytes> frames;
  for (const auto& c : CraftedCases()) frames.push_back(c.frame);
  const auto fixture = FixtureFrames();
  // ZW_SLICE_ALL_FRAMES=1 takes every fixture frame (slow under the sanitizers).
  if (std::getenv("ZW_SLICE_ALL_FRAMES") != nullptr) {
    frames.insert(frames.end(), fixture.begin(), fixture.end());
  } else {
    for (int n : {7, 9, 15, 18, 51, 52, 67, 112, 145, 169, 173, 179, 194}) {
      if (static_cast<std::size_t>(n) <= fixture.size()) frames.push_back(fixture[static_cast<std::size_t>(n - 1)]);
    }
  }
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Bytes held = frames[f];
    held.resize(held.size() + 4, 0);
    for (std::size_t slice = 1; slice < held.size(); ++slice) {
      TestPacket packet(Bytes(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(slice)),
                        static_cast<std::uint16_t>(held.size()), static_cast<std::uint16_t>(slice), 0,
                        PacketRecord::kFlag2Sliced);
      const std::string text = DecodedPacket(*packet, "Ether Main", false, false).Text();
      ExpectClean(text, "frame " + std::to_string(f) + " sliced to " + std::to_string(slice));
      EXPECT_NE(text.find("Packet slicing prevents further decode."), std::string::npos);
    }
  }
}

// An unknown port offers the decoder list of its transport; the choice is remembered under the
// smaller port, so later segments of the conversation (either direction) get the same decoder
// without asking, and the summary names it. Without a choice the data is shown as data.
class ChooseByName : public DecoderChooser {
 public:
  explicit ChooseByName(std::string name) : name_(std::move(name)) {}
  std::optional<int> Choose(const std::vector<std::string>& candidates, int) override {
    offered = candidates;
    ++asked;
    const auto it = std::find(candidates.begin(), candidates.end(), name_);
    if (it == candidates.end()) return std::nullopt;
    return static_cast<int>(it - candidates.begin());
  }
  std::vector<std::string> offered;
  int asked = 0;

 private:
  std::string name_;
};

TEST_F(ScriptsEthernetTest, UnknownPortsOfferTheTransportsDecodersAndRememberTheChoice) {
  const Bytes request = Ipv4Frame(6, Tcp(40100, 8888, 0x18, Text("GET / HTTP/1.0\r\n\r\n")));
  const Bytes reply = Ipv4Frame(6, Tcp(8888, 40100, 0x18, Text("HTTP/1.0 200 OK\r\n\r\n")));

  std::string text = DecodePlain(request);
  EXPECT_NE(text.find("----- Data -----"), std::string::npos) << text;

  ChooseByName chooser("HTTP");
  SetDecoderChooser(&chooser);
  {
    StoredFrame stored(request);
    DecodeState().queryUnknownTypes = true;
    DecodedPacket decoded(**stored.packet, "Ether Main", false, false);
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_NE(std::find(chooser.offered.begin(), chooser.offered.end(), "FTP"), chooser.offered.end());
    EXPECT_NE(decoded.Text().find("----- HTTP -----"), std::string::npos) << decoded.Text();
    EXPECT_NE(decoded.Text().find("  Request:"), std::string::npos) << decoded.Text();
    EXPECT_EQ(decoded.Summary(), "HTTP");
  }
  SetDecoderChooser(nullptr);
  {
    StoredFrame stored(reply);
    DecodedPacket decoded(**stored.packet, "Ether Main", false, false);
    ExpectClean(decoded.Text(), "remembered reply");
    EXPECT_NE(decoded.Text().find("----- HTTP -----"), std::string::npos) << decoded.Text();
    EXPECT_NE(decoded.Text().find("  Response:"), std::string::npos) << decoded.Text();
    EXPECT_EQ(decoded.Summary(), "HTTP");
  }
  // UDP has its own list: an unknown UDP port is not answered by the TCP choice.
  text = DecodePlain(Ipv4Frame(17, Udp(40100, 8888, Text("x"))));
  EXPECT_NE(text.find("----- Data -----"), std::string::npos) << text;
}

// A segment of many short lines, and a frame full of DNS questions, show every item: the
// loops run in blocks, so no bound of the engine cuts them.
TEST_F(ScriptsEthernetTest, LongListsShowEveryItem) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += "a\r\n";
  const std::string text = DecodePlain(Ipv4Frame(6, Tcp(80, 40200, 0x18, Text(body))));
  ExpectClean(text, "300 lines");
  std::size_t lines = 0;
  for (std::size_t at = text.find("\n  Response:\n"); at != std::string::npos; at = text.find("\n  Response:\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 300u);
  EXPECT_EQ(text.find("----- Frame Remainder -----"), std::string::npos) << text;

  // A full frame of the smallest DNS questions (the root, 5 bytes each).
  Bytes dns = {0x00, 0x01, 0x01, 0x00, 0x01, 0x22, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 290; ++i) Append(dns, {0, 0, 1, 0, 1});
  const std::string questions = DecodePlain(Ipv4Frame(17, Udp(40300, 53, dns)));
  ExpectClean(questions, "290 questions");
  std::size_t count = 0;
  for (const auto& line : SplitLines(questions)) count += line == Field("Query:", "<Root>") ? 1 : 0;
  EXPECT_EQ(count, 290u);

  // A name of 400 one-letter labels.
  Bytes longName = {0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    Append(longName, {1, 'a'});
    expected += i == 0 ? "a" : ".a";
  }
  Append(longName, {0, 0, 1, 0, 1});
  const std::string name = DecodePlain(Ipv4Frame(17, Udp(40301, 53, longName)));
  ExpectClean(name, "400 labels");
  EXPECT_NE(name.find("\n" + Field("Query:", expected) + "\n" + Field("Type:", "1  A", 4)), std::string::npos) << name;
}

// Random bytes behind every header that dispatches to a decoder of its own (seeded, so a
// failure repeats): each decode stays within the engine's bounds and shows no fault text.
TEST_F(ScriptsEthernetTest, RandomPayloadsBehindEachHeaderDecodeCleanly) {
  std::mt19937 random(20261214);
  auto bytes = [&](std::size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(random() & 0xFF);
    return b;
  };
  for (int round = 0; round < 100; ++round) {
    const std::size_t n = 1 + random() % 1200;
    std::vector<std::pair<std::string, Bytes>> frames = {
        {"DNS", Ipv4Frame(17, Udp(40400, 53, bytes(n)))},
        {"NBNS", Ipv4Frame(17, Udp(137, 137, bytes(n)))},
        {"NBDGM", Ipv4Frame(17, Udp(138, 138, bytes(n)))},
        {"FTP", Ipv4Frame(6, Tcp(40401, 21, 0x18, bytes(n)))},
        {"Telnet", Ipv4Frame(6, Tcp(23, 40402, 0x18, bytes(n)))},
        {"HTTP", Ipv4Frame(6, Tcp(80, 40403, 0x18, bytes(n)))},
        {"TCP options", Ipv4Frame(6, Tcp(40404, 40405, 0x02, bytes(8), bytes(40)))},
        {"IP options", Ipv4Frame(17, Udp(1, 2, bytes(4)), bytes(40))},
        {"ICMP", Ipv4Frame(1, bytes(n))},
        {"IGMP", Ipv4Frame(2, bytes(n % 64 + 1))},
        {"ARP", [&] { Bytes f = Ether(0x0806); Append(f, bytes(n % 64)); return f; }()},
        {"LLC", [&] { Bytes f = Ether(static_cast<std::uint16_t>(n % 1500)); Append(f, bytes(n)); return f; }()},
    };
    // A header length field of any value.
    frames.push_back({"IP header length", Ipv4Frame(17, bytes(n))});
    frames.back().second[14] = static_cast<std::uint8_t>(0x40 | (random() & 0x0F));
    for (const auto& [what, frame] : frames) {
      ExpectClean(DecodePlain(frame), what + " round " + std::to_string(round));
    }
  }
}

}  // namespace
}  // namespace zx
