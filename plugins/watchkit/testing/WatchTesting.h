#pragma once
// Test support for the detectors and session watchers: frames built the way the wire carries
// them (Ethernet type 2, 802.3 with SNAP, Token Ring with SNAP after an optional routing field)
// holding IP with TCP or UDP, packet records of them, the protocol tree's ancestry of the ids
// these plug-ins use for the fake host, and a loaded plug-in on a fake host with one call per
// message.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/PacketRecord.h"
#include "plugins/framework/testing/FakeHost.h"
#include "plugins/framework/testing/FakeSettingsKey.h"
#include "platform/testing/ByteFields.h"

namespace zxp::testing {

using Ip4 = std::array<std::uint8_t, 4>;
using Bytes = std::vector<std::uint8_t>;

enum class Medium { kEthernet, kSnap, kTokenRing };

struct FrameSpec {
  Medium medium = Medium::kEthernet;
  std::uint8_t routing = 0;  // Token Ring: length of the routing field (0: none)
  Ip4 source = {10, 0, 0, 1};
  Ip4 destination = {10, 0, 0, 2};
  std::uint8_t transport = 6;  // IP protocol: 6 TCP, 17 UDP, 1 ICMP
  std::uint16_t sourcePort = 40000;
  std::uint16_t destinationPort = 80;
  std::uint8_t tcpFlags = 0x18;
  std::uint32_t sequence = 1000;
  std::uint32_t ack = 2000;
  std::uint16_t fragment = 0;  // IP flags and fragment offset word
  std::string payload{};
  std::optional<std::uint16_t> totalLength{};  // the IP total length field; default: what follows
  std::uint8_t ipHeaderWords = 5;
  std::uint8_t tcpOptionWords = 0;  // TCP options (no-operation bytes) after the 20-byte header
};

using zw::test::PutBE16;
using zw::test::PutBE32;

// The IP datagram of the spec: header (with options of zeros beyond 5 words), TCP (20 bytes) or
// UDP (8 bytes) header, payload.
inline Bytes IpDatagram(const FrameSpec& spec) {
  const std::size_t ipLength = std::size_t{4} * spec.ipHeaderWords;
  const std::size_t transportLength =
      spec.transport == 6 ? 20 + std::size_t{4} * spec.tcpOptionWords : spec.transport == 17 ? 8 : 0;
  Bytes ip(ipLength + transportLength, 0);
  ip.insert(ip.end(), spec.payload.begin(), spec.payload.end());
  ip[0] = static_cast<std::uint8_t>(0x40 | spec.ipHeaderWords);
  PutBE16(ip, 2, spec.totalLength.value_or(static_cast<std::uint16_t>(ip.size())));
  PutBE16(ip, 6, spec.fragment);
  ip[8] = 64;
  ip[9] = spec.transport;
  std::copy(spec.source.begin(), spec.source.end(), ip.begin() + 12);
  std::copy(spec.destination.begin(), spec.destination.end(), ip.begin() + 16);
  if (transportLength != 0) {
    PutBE16(ip, ipLength, spec.sourcePort);
    PutBE16(ip, ipLength + 2, spec.destinationPort);
  }
  if (spec.transport == 6) {
    PutBE32(ip, ipLength + 4, spec.sequence);
    PutBE32(ip, ipLength + 8, spec.ack);
    ip[ipLength + 12] = static_cast<std::uint8_t>((5 + spec.tcpOptionWords) << 4);
    std::fill_n(ip.begin() + static_cast<std::ptrdiff_t>(ipLength + 20), 4 * spec.tcpOptionWords, 0x01);
    ip[ipLength + 13] = spec.tcpFlags;
  } else if (spec.transport == 17) {
    PutBE16(ip, ipLength + 4, static_cast<std::uint16_t>(8 + spec.payload.size()));
  }
  return ip;
}

// The whole frame: link header(s), then the datagram; Ethernet frames padded to 60 bytes.
inline Bytes Frame(const FrameSpec& spec) {
  static constexpr std::uint8_t kSnapIp[] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  const Bytes ip = IpDatagram(spec);
  Bytes frame;
  switch (spec.medium) {
    case Medium::kEthernet:
      frame = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
      break;
    case Medium::kSnap: {
      frame = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0, 0};
      PutBE16(frame, 12, static_cast<std::uint16_t>(8 + ip.size()));
      frame.insert(frame.end(), std::begin(kSnapIp), std::end(kSnapIp));
      break;
    }
    case Medium::kTokenRing: {
      // Access control, frame control (LLC), destination, source (routing bit when routed).
      frame = {0x10, 0x40, 0x40, 0, 0, 0, 0, 2, 0x40, 0, 0, 0, 0, 1};
      if (spec.routing != 0) {
        frame[8] |= 0x80;
        Bytes rif(spec.routing, 0);
        rif[0] = static_cast<std::uint8_t>(spec.routing & 0x1F);
        frame.insert(frame.end(), rif.begin(), rif.end());
      }
      frame.insert(frame.end(), std::begin(kSnapIp), std::end(kSnapIp));
      break;
    }
  }
  frame.insert(frame.end(), ip.begin(), ip.end());
  if (spec.medium != Medium::kTokenRing && frame.size() < 60) frame.resize(60, 0);
  return frame;
}

// A packet record (header + held bytes) for `frame`: the record's length is the frame's, and
// with a non-zero `slice` only that many bytes are held.
inline Bytes Record(std::uint16_t protocol, const Bytes& frame, std::uint16_t slice = 0) {
  zx::PacketRecord header{};
  header.protocol = protocol;
  header.length = static_cast<std::uint16_t>(frame.size());
  header.sliceLength = slice;
  const std::size_t held = header.HeldLength();
  Bytes bytes(sizeof header + held, 0);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, frame.data(), std::min(held, frame.size()));
  return bytes;
}

// The protocol tree's parents of the ids these plug-ins ask about, Ethernet edition (SNAP below
// IEEE 802.3, root 1). TokenRingParents() moves SNAP IP below the Token Ring root 4.
inline std::map<std::uint16_t, std::uint16_t> EthernetParents() {
  std::map<std::uint16_t, std::uint16_t> parents = {{1000, 2}, {2000, 1}, {1400, 1000}, {1500, 1000},
                                                    {1100, 1000}, {2400, 2000}, {2500, 2000}};
  for (std::uint16_t service = 1; service <= 40; ++service) {
    parents[static_cast<std::uint16_t>(1400 + service)] = 1400;
    parents[static_cast<std::uint16_t>(1500 + service)] = 1500;
    parents[static_cast<std::uint16_t>(2400 + service)] = 2400;
    parents[static_cast<std::uint16_t>(2500 + service)] = 2500;
  }
  return parents;
}
inline std::map<std::uint16_t, std::uint16_t> TokenRingParents() {
  auto parents = EthernetParents();
  parents[2000] = 4;
  return parents;
}

// One plug-in of type P, loaded on a fake host with the Ethernet edition's tree.
template <typename P>
class Loaded {
 public:
  Loaded() {
    host.parents = EthernetParents();
    char name[zx::kPlugInTextSize] = {};
    zx::PlugInLoadParams params{};
    params.version = 2;
    params.name = name;
    loadResult = plugin.Dispatch(zx::PlugInMsgLoad, &params);
    loaded = params;
    loadedName = name;
  }

  std::int32_t Packet(const Bytes& record, std::uint16_t actions = zx::PlugInActions::kLog, std::int32_t number = 0) {
    zx::PlugInPacketParams params{};
    params.record = reinterpret_cast<const zx::PacketRecord*>(record.data());
    params.number = number;
    params.actions = actions;
    return plugin.Dispatch(zx::PlugInMsgProcessPacket, &params);
  }
  // Message 4: the result, the text in `text`.
  std::int32_t Text(const Bytes& record, std::string& text) {
    char buffer[zx::kPlugInTextSize] = {};
    zx::PlugInTextParams params{reinterpret_cast<const zx::PacketRecord*>(record.data()), 0, buffer};
    const std::int32_t result = plugin.Dispatch(zx::PlugInMsgGetPacketText, &params);
    text = buffer;
    return result;
  }
  std::string TextOf(const Bytes& record) {
    std::string text;
    Text(record, text);
    return text;
  }
  // Message 5 or 6 in phase 3 for one packet.
  std::int32_t Phase(std::uint16_t message, const Bytes& record, std::uint16_t actions = zx::PlugInActions::kLog) {
    zx::PlugInApplyParams params{};
    params.record = reinterpret_cast<const zx::PacketRecord*>(record.data());
    params.phase = zx::PlugInPhasePacket;
    params.actions = message == zx::PlugInMsgApply ? actions : 0;
    return plugin.Dispatch(message, &params);
  }
  std::int32_t Apply(const Bytes& record, std::uint16_t actions = zx::PlugInActions::kLog) {
    return Phase(zx::PlugInMsgApply, record, actions);
  }
  std::int32_t Select(const Bytes& record) { return Phase(zx::PlugInMsgSelect, record); }
  // Messages 5 and 6 in phases 1 and 2 (no packet).
  std::int32_t BareApplyPhases(std::uint16_t message) {
    zx::PlugInApplyParams params{};
    params.phase = zx::PlugInPhaseBegin;
    const std::int32_t begin = plugin.Dispatch(message, &params);
    params.phase = zx::PlugInPhaseEnd;
    const std::int32_t end = plugin.Dispatch(message, &params);
    return begin != 0 ? begin : end;
  }

  std::vector<std::string> Logged() const {
    std::vector<std::string> texts;
    for (const auto& line : host.logLines) texts.push_back(line.text);
    return texts;
  }
  void ClearFindings() {
    host.logLines.clear();
    host.pages.clear();
    host.mails.clear();
    host.summaryWrites.clear();
  }
  // The last 64-bit value written for summary entry `name` (nothing when never written).
  std::optional<std::uint64_t> Summary(const std::string& name) const {
    std::optional<std::uint64_t> value;
    for (const auto& write : host.summaryWrites) {
      if (write.name == name && write.value && write.value->size() == 8) {
        std::uint64_t v = 0;
        std::memcpy(&v, write.value->data(), 8);
        value = v;
      }
    }
    return value;
  }

  FakeHost host;
  P plugin;
  std::int32_t loadResult = -1;
  zx::PlugInLoadParams loaded{};
  std::string loadedName;
};

}  // namespace zxp::testing
