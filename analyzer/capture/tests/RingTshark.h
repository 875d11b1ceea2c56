#pragma once
// Token Ring packets checked against tshark's reading of the same trace: station addresses,
// routing, frame type, the LLC header's place, network addresses, ports and the protocol family.
// Used by the trace reader tests and by the replayed ring captured through vaned. The caller
// selects the Token Ring edition first.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "platform/testing/TsharkFields.h"

namespace zx::test {

using TsharkRow = std::map<std::string, std::string>;

// tshark's fields of every frame of a Token Ring trace (empty when tshark is missing).
inline std::vector<TsharkRow> RingTsharkRows(const std::filesystem::path& trace) {
  return zw::test::TsharkFieldRows("", trace,
                                   {"frame.protocols", "tr.frame_type", "tr.src", "tr.dst", "tr.sr", "tr.rif_bytes",
                                    "llc.dsap", "ip.src", "ip.dst", "udp.srcport", "udp.dstport", "ipx.src.socket",
                                    "ipx.dst.socket"});
}

// The tree of the Token Ring edition, for family tests.
inline const TaxonTree& RingTaxonTree() {
  static TaxonTree tree;
  static const bool ok = tree.Load(BuiltInTaxonResources(), Medium::TokenRing);
  EXPECT_TRUE(ok);
  return tree;
}

inline std::optional<std::string> ValueText(const MediaSpec* value) {
  if (value == nullptr) return std::nullopt;
  return FormatMediaSpec(*value);
}

// tshark's first source address is the field as it lies in the frame; the station's address
// leaves out the routing indicator.
inline std::string WithoutRoutingIndicator(std::string address) {
  if (address.size() >= 2) {
    const unsigned first = std::stoul(address.substr(0, 2), nullptr, 16) & 0x7Fu;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", first);
    address.replace(0, 2, hex);
  }
  return address;
}

// Whether tshark's protocol stack holds this layer.
inline bool HasLayer(const TsharkRow& t, const std::string& layer) {
  const std::string stack = ":" + t.at("frame.protocols") + ":";
  return stack.find(":" + layer + ":") != std::string::npos;
}

// One of our records (as the receive path or a reader made it, with its Taxon id) against
// tshark's row of the same frame.
inline void ExpectRingRecordAgreesWithTshark(const PacketRecord& record, const TsharkRow& t) {
  const FrameRules& rules = FrameRulesFor(Medium::TokenRing);
  const zw::ByteView frame(record.Bytes(), record.HeldLength());
  Packet p(record, 0, 0, 0);
  // Station addresses and routing.
  EXPECT_EQ(ValueText(p.GetSrcPhysAddr()), WithoutRoutingIndicator(t.at("tr.src")));
  EXPECT_EQ(ValueText(p.GetDestPhysAddr()), t.at("tr.dst"));
  EXPECT_EQ((record.flags & 0x08) != 0, t.at("tr.sr") == "1");
  EXPECT_EQ(std::to_string(rules.RoutingLength(frame)), t.at("tr.rif_bytes").empty() ? "0" : t.at("tr.rif_bytes"));
  EXPECT_EQ(rules.IsMacFrame(frame), t.at("tr.frame_type") == "0");
  if (!t.at("llc.dsap").empty()) {
    char dsap[8];
    std::snprintf(dsap, sizeof dsap, "0x%02x", frame.data()[rules.LlcStart(frame)]);
    EXPECT_EQ(dsap, t.at("llc.dsap"));
  }
  // Network addresses and ports where tshark finds them.
  auto ours = [](bool ok, const std::string& text) { return ok ? std::optional<std::string>(text) : std::nullopt; };
  if (!t.at("ip.src").empty()) {
    EXPECT_EQ(ValueText(p.GetSrcLogicalAddr()), t.at("ip.src"));
    EXPECT_EQ(ValueText(p.GetDestLogicalAddr()), t.at("ip.dst"));
  }
  std::string port;
  if (!t.at("udp.srcport").empty()) {
    EXPECT_EQ(ours(p.GetSrcPortText(port), port), t.at("udp.srcport"));
    EXPECT_EQ(ours(p.GetDestPortText(port), port), t.at("udp.dstport"));
  }
  if (!t.at("ipx.src.socket").empty()) {
    EXPECT_EQ(ours(p.GetSrcPortText(port), port), t.at("ipx.src.socket"));
    EXPECT_EQ(ours(p.GetDestPortText(port), port), t.at("ipx.dst.socket"));
  }
  // The protocol family: the layer tshark names and the node of the Token Ring tree for it.
  static const struct {
    const char* layer;
    TaxonId family;
  } kFamilies[] = {{"trmac", 100}, {"ip", 2000}, {"ipx", 3500}, {"netbios", 6000}, {"ddp", 7100}, {"arp", 520}};
  bool named = false;
  for (const auto& f : kFamilies) {
    if (!HasLayer(t, f.layer)) continue;
    named = true;
    EXPECT_TRUE(RingTaxonTree().IsA(record.protocol, f.family))
        << "tshark: " << t.at("frame.protocols") << ", ours: " << record.protocol;
  }
  EXPECT_TRUE(named) << "a frame of a kind the check does not know: " << t.at("frame.protocols");
}

// Every record against tshark's reading of `trace`, in order. False (with a skip message to give)
// when tshark is not there.
template <typename RecordAt>
bool ExpectRingTraceAgreesWithTshark(const std::filesystem::path& trace, std::size_t count, RecordAt recordAt) {
  const std::vector<TsharkRow> rows = RingTsharkRows(trace);
  if (rows.empty()) return false;
  EXPECT_EQ(rows.size(), count);
  for (std::size_t i = 0; i < rows.size() && i < count; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1) + " of " + trace.filename().string());
    ExpectRingRecordAgreesWithTshark(recordAt(i), rows[i]);
  }
  return true;
}

}  // namespace zx::test
