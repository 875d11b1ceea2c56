// The packet stream's address, protocol and port values checked frame by frame against tshark,
// an independent dissector, on the protocol tree's Ethernet fixture (real traffic and crafted
// frames of many families) followed by a few frames built here for what the fixture lacks (IP
// options, IP fragments, AARP responses, distinct DDP sockets, DECnet stations outside the
// routing layer). The frames are stored in a capture buffer as the receive path
// stores them: the record length counts the four check-sequence bytes the adapter does not
// deliver (held as zeros), the 802.3 flag is set when the word at 12 is a length, and the
// protocol is the tree's id (the roots, below 10, kept as none).
//
// The rules of these values differ from tshark on purpose in places; only what both sides
// define is compared, and every case where just one side has a value must be one of the
// documented differences below, so that a value going missing on our side is still caught.
// The test is skipped when tshark is not installed.

#include <gtest/gtest.h>

#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/filters/tests/FilterTestFrames.h"
#include "analyzer/capture/tests/TraceTestSupport.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TsharkFields.h"

namespace zx {
namespace {

using test::Bytes;

// --- tshark's side ------------------------------------------------------------------------------

// The fields asked of tshark, in column order. Only the first occurrence of each is taken, so
// the outer headers are the ones compared.
constexpr const char* kFields[] = {
    "frame.number", "frame.cap_len", "frame.protocols", "eth.src", "eth.dst", "eth.type", "eth.len",
    "llc.dsap", "llc.ssap", "llc.oui", "llc.type", "llc.apple_atalk_pid", "llc.cisco_pid",
    "ip.src", "ip.dst", "arp.src.proto_ipv4", "tcp.srcport", "tcp.dstport", "udp.srcport", "udp.dstport",
    "ipx.src.socket", "ipx.dst.socket", "idp.src.socket", "idp.dst.socket",
    "ddp.src.net", "ddp.src.node", "ddp.dst.net", "ddp.dst.node", "ddp.src_socket", "ddp.dst_socket",
    "llap.src", "llap.dst", "aarp.opcode", "aarp.src.proto_id", "aarp.dst.proto_id",
    "_ws.col.Source", "_ws.col.Destination",
};

// One frame as tshark reports it: field name -> text (empty when tshark has no value).
struct TsharkFrame {
  std::map<std::string, std::string> fields;

  std::optional<std::string> Get(const std::string& name) const {
    auto it = fields.find(name);
    if (it == fields.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  bool Has(const std::string& name) const { return Get(name).has_value(); }
  // Whether tshark's protocol stack for the frame has this layer.
  bool HasLayer(const std::string& layer) const {
    std::istringstream in(Get("frame.protocols").value_or(""));
    for (std::string part; std::getline(in, part, ':');) {
      if (part == layer) return true;
    }
    return false;
  }
  long Number(const std::string& name) const {
    const auto text = Get(name);
    return text ? std::strtol(text->c_str(), nullptr, 0) : -1;
  }
};

std::vector<TsharkFrame> RunTshark(const std::filesystem::path& trace) {
  // No name resolution, fixed Source and Destination columns whatever the user's profile, and
  // no reassembly of IP fragments (each fragment is dissected as it stands).
  std::vector<TsharkFrame> frames;
  for (auto& row : zw::test::TsharkFieldRows(
           "-n -o 'gui.column.format:\"Source\",\"%s\",\"Destination\",\"%d\"' -o ip.defragment:FALSE", trace,
           std::vector<std::string>(std::begin(kFields), std::end(kFields)))) {
    TsharkFrame frame;
    frame.fields = std::move(row);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// --- Our side -----------------------------------------------------------------------------------

// Frames the fixture lacks.
std::vector<Bytes> BuiltFrames() {
  using test::EtherFrame;
  using test::kMacA;
  using test::kMacB;
  using test::Put;
  std::vector<Bytes> frames;
  // TCP behind a 24-byte IP header (four option bytes): the ports follow the options.
  Bytes f = EtherFrame(kMacB, kMacA, 0x0800);
  Put(f, 14, {0x46, 0x00, 0x00, 0x2c, 0x00, 0x01, 0x40, 0x00, 64, 6, 0, 0, 192, 168, 1, 5, 192, 168, 1, 9, 1, 1, 1, 0});
  Put(f, 38, {0x04, 0xd2, 0x16, 0x2e, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x02, 0x10, 0x00, 0, 0, 0, 0});
  frames.push_back(f);
  // The first fragment of a UDP datagram (more fragments follow): it has the ports.
  f = EtherFrame(kMacB, kMacA, 0x0800);
  Put(f, 14, {0x45, 0x00, 0x00, 0x24, 0x00, 0x02, 0x20, 0x00, 64, 17, 0, 0, 10, 1, 1, 1, 10, 1, 1, 2});
  Put(f, 34, {0x14, 0xe9, 0x00, 0x35, 0x00, 0x64, 0, 0});
  frames.push_back(f);
  // A later fragment of it: where ports would be there is data.
  f = EtherFrame(kMacB, kMacA, 0x0800);
  Put(f, 14, {0x45, 0x00, 0x00, 0x24, 0x00, 0x02, 0x00, 0xb9, 64, 17, 0, 0, 10, 1, 1, 1, 10, 1, 1, 2});
  Put(f, 34, {0x11, 0x11, 0x22, 0x22});
  frames.push_back(f);
  // UDP behind a 28-byte IP header in an 802.3 SNAP frame.
  f = EtherFrame(kMacB, kMacA, 52, 66);
  Put(f, 14, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00});
  Put(f, 22, {0x47, 0x00, 0x00, 0x2c, 0x00, 0x03, 0x00, 0x00, 64, 17, 0, 0, 172, 16, 0, 1, 172, 16, 0, 2});
  Put(f, 42, {1, 1, 1, 1, 1, 1, 1, 0});
  Put(f, 50, {0x07, 0xd0, 0x0b, 0xb8, 0x00, 0x10, 0, 0});
  frames.push_back(f);
  // AARP responses (function 2) from 4660.86 to 17185.101, over Type 2 and in a SNAP frame.
  f = EtherFrame(kMacB, kMacA, 0x80F3);
  Put(f, 14, {0x00, 0x01, 0x80, 0x9B, 6, 4, 0x00, 0x02});
  Put(f, 22, kMacA);
  Put(f, 28, {0x00, 0x12, 0x34, 0x56});
  Put(f, 32, kMacB);
  Put(f, 38, {0x00, 0x43, 0x21, 0x65});
  frames.push_back(f);
  f = EtherFrame(kMacB, kMacA, 36);
  Put(f, 14, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x80, 0xF3});
  Put(f, 22, {0x00, 0x01, 0x80, 0x9B, 6, 4, 0x00, 0x02});
  Put(f, 30, kMacA);
  Put(f, 36, {0x00, 0x12, 0x34, 0x56});
  Put(f, 40, kMacB);
  Put(f, 46, {0x00, 0x43, 0x21, 0x65});
  frames.push_back(f);
  // Long DDP over LocalTalk bridging, 772.17 socket 129 to 258.34 socket 4 (an echo request).
  f = EtherFrame(kMacB, kMacA, 0x809B);
  Put(f, 14, {0x22, 0x11, 0x02, 0x00, 0x11, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x22, 0x11, 4, 0x81, 4, 1, 0, 0, 0});
  frames.push_back(f);
  // AppleTalk phase 2, 65281.32 socket 253 to 65280.16 socket 2 (an echo request).
  f = EtherFrame(kMacB, kMacA, 25);
  Put(f, 14, {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x07, 0x80, 0x9B});
  Put(f, 22, {0x00, 0x11, 0x00, 0x00, 0xff, 0x00, 0xff, 0x01, 0x10, 0x20, 2, 253, 4, 1, 0, 0, 0});
  frames.push_back(f);
  // LAT between two DECnet stations, 1.10 to 1.11.
  f = EtherFrame({0xAA, 0x00, 0x04, 0x00, 0x0b, 0x04}, {0xAA, 0x00, 0x04, 0x00, 0x0a, 0x04}, 0x6004);
  Put(f, 14, {0x02, 0x01});
  frames.push_back(f);
  return frames;
}

// The receive path's record for a delivered frame: the check sequence counted and held as zeros.
struct ReceivedFrame {
  PacketRecord header{};
  Bytes held;
};

ReceivedFrame AsReceived(const Bytes& frame) {
  ReceivedFrame r;
  r.held = frame;
  r.held.resize(frame.size() + 4, 0);
  r.header.length = static_cast<std::uint16_t>(r.held.size());
  std::uint16_t word = 0;
  if (zw::ByteView(frame.data(), frame.size()).TryBE16(12, word) && word <= 1500) {
    r.header.flags = PacketRecord::kFlagIeee8023;
  }
  const TaxonId id = GetPacketTaxonId(zw::ByteView(r.held.data(), r.held.size()));
  r.header.protocol = id < 10 ? TaxonId{0} : id;
  return r;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

// A station address as tshark writes it.
std::optional<std::string> StationText(const AddrSpec* value) {
  if (value == nullptr) return std::nullopt;
  EXPECT_EQ(value->TypeCode(), kMediaEtherAddr);
  const auto& a = static_cast<const EtherAddr&>(*value);
  char text[24];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3],
                a.bytes[4], a.bytes[5]);
  return text;
}

// A network-layer address as tshark writes it: IP dotted, AppleTalk net.node and DECnet
// area.node in decimal.
std::optional<std::string> NetworkText(const AddrSpec* value) {
  if (value == nullptr) return std::nullopt;
  char text[24];
  switch (value->TypeCode()) {
    case kMediaIPAddr: {
      const auto& a = static_cast<const IPAddr&>(*value);
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]);
      return text;
    }
    case kMediaATAddr: {
      const auto& a = static_cast<const ATAddr&>(*value);
      std::snprintf(text, sizeof text, "%u.%u", a.net, a.node);
      return text;
    }
    case kMediaDECAddr: {
      const auto& a = static_cast<const DECAddr&>(*value);
      std::snprintf(text, sizeof text, "%u.%u", a.area, a.node);
      return text;
    }
    default:
      ADD_FAILURE() << "unexpected logical address kind " << value->TypeCode();
      return std::nullopt;
  }
}

// An AARP protocol address ("00ff0010": pad, net, node) as net.node.
std::optional<std::string> AarpText(const std::optional<std::string>& id) {
  if (!id || id->size() != 8) return std::nullopt;
  const unsigned long raw = std::strtoul(id->c_str(), nullptr, 16);
  return std::to_string(raw >> 8 & 0xFFFF) + "." + std::to_string(raw & 0xFF);
}

// tshark's network-layer address of one direction, from whichever layer defines one.
std::optional<std::string> TsharkNetwork(const TsharkFrame& t, bool source) {
  const std::string side = source ? "src" : "dst";
  if (auto ip = t.Get("ip." + side)) return ip;
  if (source) {
    if (auto arp = t.Get("arp.src.proto_ipv4")) return arp;
  }
  if (t.Has("ddp." + side + ".node")) {
    return t.Get("ddp." + side + ".net").value_or("0") + "." + *t.Get("ddp." + side + ".node");
  }
  // Short DDP has no addresses of its own: the LocalTalk nodes on net 0.
  if (t.HasLayer("ddp") && t.Has("llap." + side)) return "0." + *t.Get("llap." + side);
  if (t.HasLayer("aarp")) {
    // The target of an AARP request or probe is the address asked about, not the receiver:
    // the rules give a destination only for a response (function 2).
    if (!source && t.Number("aarp.opcode") != 2) return std::nullopt;
    return AarpText(t.Get(source ? "aarp.src.proto_id" : "aarp.dst.proto_id"));
  }
  // tshark names DECnet stations (area.node) in its address columns for routing-layer frames.
  if (t.HasLayer("dec_dna")) {
    const auto column = t.Get(source ? "_ws.col.Source" : "_ws.col.Destination");
    if (column && column->find(':') == std::string::npos) return column;
  }
  return std::nullopt;
}

// Our port text of one direction; none when empty.
std::optional<std::string> PortText(const Packet& p, bool source) {
  std::string text = "stale";
  const bool has = source ? p.GetSrcPortText(text) : p.GetDestPortText(text);
  EXPECT_EQ(has, !text.empty());
  if (!has) return std::nullopt;
  return text;
}

// tshark's port or socket text of one direction.
std::optional<std::string> TsharkPort(const TsharkFrame& t, bool source) {
  const std::string side = source ? "src" : "dst";
  for (const std::string& field : {"tcp." + side + "port", "udp." + side + "port", "ipx." + side + ".socket",
                                   "idp." + side + ".socket", "ddp." + side + "_socket"}) {
    if (auto value = t.Get(field)) return value;
  }
  return std::nullopt;
}

// --- The documented differences -----------------------------------------------------------------

// Where tshark has a network-layer address and the rules define none.
const char* OnlyTsharkNetworkReason(TaxonId id, const TsharkFrame&) {
  // The address families are IP, ARP, AppleTalk and DECnet in their listed framings; RARP and
  // ARP or RARP in an 802.3 SNAP frame are not among them (tshark gives the ARP sender).
  if (TaxonIsA(id, 510) || TaxonIsA(id, 520) || TaxonIsA(id, 530)) return "RARP or ARP over SNAP: no family";
  // A VLAN tag moves the network header by four bytes; tagged frames are no family.
  if (TaxonIsA(id, 8100)) return "VLAN-tagged: no family";
  return nullptr;
}

// Where the rules give a network-layer address and tshark has none.
const char* OnlyOursNetworkReason(TaxonId id, const TsharkFrame& t) {
  // The rules take the DECnet address from the station address of every DECnet-family frame
  // (LAT, MOP, ...); tshark shows it only for the routing layer.
  if ((TaxonIsA(id, 5000) || TaxonIsA(id, 5200)) && !t.HasLayer("dec_dna")) return "DECnet outside the routing layer";
  return nullptr;
}

// Where tshark has a port and the rules give no text.
const char* OnlyTsharkPortReason(TaxonId id, const TsharkFrame&) {
  // No port text is defined for IPv6.
  if (TaxonIsA(id, 8300)) return "IPv6: no port text";
  if (TaxonIsA(id, 8100)) return "VLAN-tagged: no family";
  // IPX in an 802.3 SNAP frame is not among the socket families.
  if (TaxonIsA(id, 3750)) return "IPX over SNAP: no family";
  return nullptr;
}

// Where the rules give a port text and tshark has none.
const char* OnlyOursPortReason(TaxonId id, const TsharkFrame& t) {
  const bool ipx = TaxonIsA(id, 3000) || TaxonIsA(id, 3500);
  const long length = t.Number("eth.len");
  const long header = 30 + (t.HasLayer("llc") ? 3 : 0);
  if (ipx && length >= 0 && (length < header || 14 + length > t.Number("frame.cap_len"))) {
    // tshark reads an 802.3 payload only as far as its length field says, and gives up on a
    // length that runs past the frame; the crafted frames have lengths of 10 and 11, and 1500
    // in a 60-byte frame, so tshark has no IPX header there. The rules read the socket words
    // wherever the held bytes have them.
    return "IPX header cut by the 802.3 length field";
  }
  return nullptr;
}

class PacketTsharkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitTaxons()); }

  void SetUp() override {
    if (!test::HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const zx::testing::PcapCapture fixture = test::ReadEthernetFixture();
    ASSERT_TRUE(fixture.error.empty()) << fixture.error;
    ASSERT_FALSE(fixture.frames.empty());
    frames_ = fixture.frames;
    for (Bytes& f : BuiltFrames()) frames_.push_back(std::move(f));

    // Both sides read the same file: the fixture's frames, then the built ones.
    zw::Trace trace;
    trace.linkType = zw::kLinkTypeEthernet;
    for (const Bytes& f : frames_) {
      trace.frames.push_back({std::uint64_t(trace.frames.size()) * 1'000'000'000, std::uint32_t(f.size()), f});
    }
    const std::filesystem::path file = folder_ / "frames.pcap";
    const std::vector<std::uint8_t> bytes = zw::WritePcap(trace);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);

    tshark_ = RunTshark(file);
    ASSERT_EQ(tshark_.size(), frames_.size()) << "tshark read a different number of frames";
    for (std::size_t i = 0; i < tshark_.size(); ++i) ASSERT_EQ(tshark_[i].Number("frame.number"), long(i + 1));
  }

  zw::test::TestFolder folder_;
  std::vector<Bytes> frames_;
  std::vector<TsharkFrame> tshark_;
};

// --- Addresses and ports ------------------------------------------------------------------------

TEST_F(PacketTsharkTest, AddressesAndPortsAgreeWithTshark) {
  CaptureBuffer buffer;
  buffer.SetBufferSize(4u << 20);
  for (const Bytes& frame : frames_) {
    const ReceivedFrame r = AsReceived(frame);
    ASSERT_TRUE(buffer.Append(r.header, r.held, kFilterMatchAny));
  }
  ASSERT_EQ(buffer.PacketCount(), frames_.size());

  // One row per value: what it is, how our side and tshark's side give it, and the documented
  // differences where only one side has it.
  using OurValue = std::optional<std::string> (*)(Packet&);
  using TheirValue = std::optional<std::string> (*)(const TsharkFrame&);
  using Reason = const char* (*)(TaxonId, const TsharkFrame&);
  struct Check {
    const char* what;
    OurValue ours;
    TheirValue theirs;
    Reason onlyTheirs;  // null: one side alone never has it
    Reason onlyOurs;
  };
  const Check checks[] = {
      {"source station", [](Packet& p) { return StationText(p.GetSrcPhysAddr()); },
       [](const TsharkFrame& t) { return t.Get("eth.src"); }, nullptr, nullptr},
      {"destination station", [](Packet& p) { return StationText(p.GetDestPhysAddr()); },
       [](const TsharkFrame& t) { return t.Get("eth.dst"); }, nullptr, nullptr},
      {"source logical", [](Packet& p) { return NetworkText(p.GetSrcLogicalAddr()); },
       [](const TsharkFrame& t) { return TsharkNetwork(t, true); }, OnlyTsharkNetworkReason, OnlyOursNetworkReason},
      {"destination logical", [](Packet& p) { return NetworkText(p.GetDestLogicalAddr()); },
       [](const TsharkFrame& t) { return TsharkNetwork(t, false); }, OnlyTsharkNetworkReason, OnlyOursNetworkReason},
      {"source port", [](Packet& p) { return PortText(p, true); },
       [](const TsharkFrame& t) { return TsharkPort(t, true); }, OnlyTsharkPortReason, OnlyOursPortReason},
      {"destination port", [](Packet& p) { return PortText(p, false); },
       [](const TsharkFrame& t) { return TsharkPort(t, false); }, OnlyTsharkPortReason, OnlyOursPortReason},
  };

  std::map<std::string, int> compared;
  std::set<std::string> reasonsUsed;
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const PacketRecord& record = *buffer.GetRecord(i);
    const TsharkFrame& t = tshark_[i];
    Packet p(record, static_cast<std::int32_t>(i), buffer.FilterResult(i), buffer.SummaryWord(i));
    for (const Check& check : checks) {
      SCOPED_TRACE(std::string("frame ") + std::to_string(i + 1) + " (" + t.Get("frame.protocols").value_or("") +
                   ", id " + std::to_string(record.protocol) + "): " + check.what);
      const std::optional<std::string> ours = check.ours(p);
      const std::optional<std::string> theirs = check.theirs(t);
      if (ours && theirs) {
        EXPECT_EQ(*ours, *theirs);
        ++compared[check.what];
      } else if (theirs) {
        const char* reason = check.onlyTheirs ? check.onlyTheirs(record.protocol, t) : nullptr;
        EXPECT_NE(reason, nullptr) << "tshark has " << *theirs << ", we have none";
        if (reason) reasonsUsed.insert(reason);
      } else if (ours) {
        const char* reason = check.onlyOurs ? check.onlyOurs(record.protocol, t) : nullptr;
        EXPECT_NE(reason, nullptr) << "we have " << *ours << ", tshark has none";
        if (reason) reasonsUsed.insert(reason);
      }
    }
  }
  // Every kind of value was really compared on the fixture, not skipped throughout.
  EXPECT_EQ(compared["source station"], int(frames_.size()));
  EXPECT_EQ(compared["destination station"], int(frames_.size()));
  EXPECT_GT(compared["source logical"], 100);
  EXPECT_GT(compared["destination logical"], 100);
  EXPECT_GT(compared["source port"], 100);
  EXPECT_GT(compared["destination port"], 100);
  for (const std::string& reason : reasonsUsed) std::printf("  only one side: %s\n", reason.c_str());
}

// --- Protocol values ----------------------------------------------------------------------------

// tshark's SNAP type word: the ethertype, or the organisation's own protocol id.
std::optional<long> TsharkSnapType(const TsharkFrame& t) {
  for (const char* field : {"llc.type", "llc.apple_atalk_pid", "llc.cisco_pid"}) {
    if (t.Has(field)) return t.Number(field);
  }
  return std::nullopt;
}

TEST_F(PacketTsharkTest, ProtocolValuesAgreeWithTshark) {
  int ether = 0, lsap = 0, snap = 0;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    const TsharkFrame& t = tshark_[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1) + " (" + t.Get("frame.protocols").value_or("") + ")");
    const ReceivedFrame r = AsReceived(frames_[i]);

    // As stored: a tree id is the protocol.
    test::OwnedRecord stored(r.held, r.header.flags, r.header.protocol);
    Packet asStored(*stored, 0, kFilterMatchAny, kSummaryNotAsked);
    const ProtocolSpec* value = asStored.GetProtocol();
    ASSERT_NE(value, nullptr);
    if (r.header.protocol != 0) {
      ASSERT_EQ(value->TypeCode(), kMediaTaxonProto);
      EXPECT_EQ(static_cast<const TaxonProto&>(*value).id, r.header.protocol);
    }

    // Without a tree id, as for a frame the tree does not know: the frame's own protocol word.
    test::OwnedRecord raw(r.held, r.header.flags, 0);
    Packet p(*raw, 0, kFilterMatchAny, kSummaryNotAsked);
    value = p.GetProtocol();
    ASSERT_NE(value, nullptr);
    if ((r.header.flags & PacketRecord::kFlagIeee8023) == 0) {
      ASSERT_EQ(value->TypeCode(), kMediaEtherProto);
      const auto& type = static_cast<const EtherProto&>(*value);
      // tshark takes the words 1501-1535 as neither a length nor a type; above 1500 the rules
      // take every word as a type.
      if (!t.Has("eth.type")) continue;
      EXPECT_EQ(Hex(unsigned(type.bytes[0] << 8 | type.bytes[1]), 4), *t.Get("eth.type"));
      ++ether;
      continue;
    }
    // tshark decodes raw 802.3 IPX (FF FF after the length) without an LLC header, so it has
    // no SAPs to compare with.
    if (!t.Has("llc.dsap")) continue;
    const long dsap = t.Number("llc.dsap"), ssap = t.Number("llc.ssap");
    if (dsap == 0xAA && ssap == 0xAA) {
      ASSERT_EQ(value->TypeCode(), kMediaSnapProto);
      const auto& s = static_cast<const SnapProto&>(*value);
      EXPECT_EQ(long(s.bytes[0] << 16 | s.bytes[1] << 8 | s.bytes[2]), t.Number("llc.oui"));
      if (const auto type = TsharkSnapType(t)) {
        EXPECT_EQ(long(s.bytes[3] << 8 | s.bytes[4]), *type);
      }
      ++snap;
    } else {
      ASSERT_EQ(value->TypeCode(), kMediaLsapProto);
      // The SSAP names the protocol when the DSAP is the null, a group or the global SAP.
      const bool bySsap = dsap == 0x00 || dsap == 0x05 || dsap == 0xAA || dsap == 0xF5 || dsap == 0xFF;
      EXPECT_EQ(long(static_cast<const LsapProto&>(*value).sap), bySsap ? ssap : dsap);
      ++lsap;
    }
  }
  EXPECT_GT(ether, 100);
  EXPECT_GT(lsap, 5);
  EXPECT_GT(snap, 10);
}

}  // namespace
}  // namespace zx
