#include "analyzer/decode/OpsAddress.h"

#include <cstdint>
#include <memory>

#include "analyzer/decode/DecodeText.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/decode/OperationSets.h"
#include "analyzer/decode/OpsCommon.h"
#include "analyzer/base/MediaSpec.h"

namespace zx {

namespace {

constexpr std::uint32_t kNameOnly = 0x40000000u;     // leave out the address
constexpr std::uint32_t kAddressOnly = 0x80000000u;  // leave out the name

using ops::Flags;

// Fills `bytes` from the read position; a byte the data does not hold stays 0.
template <std::size_t N>
void ReadBlock(Packet& packet, std::uint8_t (&bytes)[N]) {
  for (std::uint8_t& b : bytes) {
    const int c = packet.ReadByte();
    b = c < 0 ? 0 : static_cast<std::uint8_t>(c);
  }
}

// One byte; 0xFF when the data holds none.
std::uint8_t ReadSingle(Packet& packet) {
  const int c = packet.ReadByte();
  return c < 0 ? 0xFF : static_cast<std::uint8_t>(c);
}

const NTI* Lookup(const MediaSpec& value) {
  NmTab* table = GlobalNameTable();
  return table != nullptr ? table->LookupAddress(&value) : nullptr;
}

// The named-address form of IPLG, ETHR and TRNG.
void WriteNamedAddress(const dcData& line, const MediaSpec& value, std::string& out) {
  bool wrote = false;
  if ((Flags(line) & kNameOnly) == 0) {
    value.Write(out, kAllComponents);
    wrote = true;
  }
  if ((Flags(line) & kAddressOnly) == 0) {
    if (const NTI* entry = Lookup(value)) {
      if (wrote) out += ' ';
      AppendEscapedText(out, entry->Name());
      wrote = true;
    }
  }
  if (!wrote) value.Write(out, kAllComponents);
}

void WriteAppleTalk(const ATAddr& address, std::string& out) {
  address.Write(out, kAllComponents);
  if (const NTI* entry = Lookup(address)) {
    out += "  ";
    AppendEscapedText(out, entry->Name());
  }
}

ATAddr MakeATAddr(std::uint16_t net, std::uint8_t node) {
  ATAddr address({}, 0x03);
  address.net = net;
  address.node = node;
  return address;
}

}  // namespace

void dcOpIPLG::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  IPAddr address({}, 0x0F);
  ReadBlock(packet, address.bytes);
  WriteNamedAddress(line, address, out);
}

void dcOpETHR::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  EtherAddr address({}, 0x3F);
  ReadBlock(packet, address.bytes);
  WriteNamedAddress(line, address, out);
}

void dcOpTRNG::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  TokenAddr address({}, 0x3F);
  ReadBlock(packet, address.bytes);
  // The routing indicator of a source address.
  if (line.val == 1) address.bytes[0] &= 0x7F;
  WriteNamedAddress(line, address, out);
}

void dcOpIPV6::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  for (int i = 0; i < 8; ++i) {
    if (i > 0) out += ':';
    AppendHex(out, ReadDecodeWord(packet), 4);
  }
}

void dcOpATLG::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  ReadSingle(packet);  // passed over
  const std::uint8_t high = ReadSingle(packet);
  const std::uint8_t low = ReadSingle(packet);
  const std::uint8_t node = ReadSingle(packet);
  WriteAppleTalk(MakeATAddr(static_cast<std::uint16_t>(high << 8 | low), node), out);
}

void dcOpAT03::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  const std::uint8_t high = ReadSingle(packet);
  const std::uint8_t low = ReadSingle(packet);
  const std::uint8_t node = ReadSingle(packet);
  WriteAppleTalk(MakeATAddr(static_cast<std::uint16_t>(high << 8 | low), node), out);
}

void dcOpAT01::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  std::size_t back = 0;
  switch (line.val & 3) {
    case 1: back = 4; break;
    case 2: back = 3; break;
    default: break;
  }
  // The network word lies before the node, in bytes already passed: read it first and come
  // back. A word that would start before the data reads as network 0.
  const std::size_t nodePos = packet.ReadPosition();
  std::uint16_t net = 0;
  if (back != 0 && nodePos >= back) {
    packet.SeekRead(nodePos - back);
    const int high = packet.ReadByte();
    const int low = packet.ReadByte();
    if (high >= 0 && low >= 0) net = static_cast<std::uint16_t>(high << 8 | low);
    packet.SeekRead(nodePos);
  }
  const std::uint8_t node = ReadSingle(packet);

  AppendDec(out, node);
  if ((Flags(line) & kAddressOnly) == 0) {
    if (const NTI* entry = Lookup(MakeATAddr(net, node))) {
      out += ' ';
      AppendEscapedText(out, entry->Name());
    }
  }
}

void dcOpPRTO::execute(dcData& line, Packet& packet, std::string& out) const {
  EmitLabel(line, out);
  EmitDataPrefix(line, out);
  dcState& state = DecodeState();
  std::int32_t& target = state.g[line.gIndex & 31];
  const NTI* entry = nullptr;
  switch (line.val) {
    case 9:
      state.flg = false;
      return;
    case 2: {
      LsapProto value({}, 0x01);
      value.sap = ReadSingle(packet);
      target = value.sap;
      value.Write(out, kAllComponents);
      entry = Lookup(value);
      break;
    }
    case 3: {
      SnapProto value({}, 0x1F);
      ReadBlock(packet, value.bytes);
      target = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.bytes[1]) << 24 |
                                         static_cast<std::uint32_t>(value.bytes[2]) << 16 |
                                         static_cast<std::uint32_t>(value.bytes[3]) << 8 | value.bytes[4]);
      value.Write(out, kAllComponents);
      entry = Lookup(value);
      break;
    }
    default: {
      EtherProto value({}, 0x03);
      ReadBlock(packet, value.bytes);
      target = static_cast<std::int32_t>(value.bytes[0] << 8 | value.bytes[1]);
      value.Write(out, kAllComponents);
      entry = Lookup(value);
      break;
    }
  }
  if (entry != nullptr) {
    out += "  ";
    AppendEscapedText(out, entry->Name());
  }
  state.flg = entry != nullptr;
}

void RegisterAddressOperations(OperationRegistrar& registrar) {
  registrar.Add("IPLG", std::make_unique<dcOpIPLG>());
  registrar.Add("IPV6", std::make_unique<dcOpIPV6>());
  registrar.Add("ETHR", std::make_unique<dcOpETHR>());
  registrar.Add("TRNG", std::make_unique<dcOpTRNG>());
  registrar.Add("ATLG", std::make_unique<dcOpATLG>());
  registrar.Add("AT03", std::make_unique<dcOpAT03>());
  registrar.Add("AT01", std::make_unique<dcOpAT01>());
  registrar.Add("PRTO", std::make_unique<dcOpPRTO>());
}

}  // namespace zx
