#pragma once
// NETWARE, the NetWare details plug-in: a one-line summary of IPX packets for the packet list
// (SPX sequence numbers, RIP routes, SAP queries and answers, NCP requests and replies), counts
// of RIP, SAP and NCP requests still waiting for their answer, and the select and apply answers
// for the NetWare packets.

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/framework/PlugInBase.h"

namespace zxp {

// The IPX roots of the protocol tree, one per encapsulation.
inline constexpr std::uint16_t kTaxonIpxRaw8023 = 3000;  // IPX header at 14
inline constexpr std::uint16_t kTaxonIpxEthernet = 3250;  // at 14
inline constexpr std::uint16_t kTaxonIpxLsap = 3500;      // at 17, behind the 802.2 header
inline constexpr std::uint16_t kTaxonIpxSnap = 3750;      // at 22, behind the SNAP header

// Summary entries (plain counts).
enum NetwareCounter : std::size_t { kNwRipUnanswered, kNwSapUnanswered, kNwNcpUnanswered };

class NetwareDetails final : public PlugInBase {
 public:
  NetwareDetails();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
  std::int32_t OnSelect(zx::PlugInApplyParams* params) override;

  // Where a packet's IPX header lies and what it is within its family.
  struct Place {
    std::size_t ipx;       // frame offset of the IPX header
    std::uint16_t member;  // the packet's id minus its family root
  };
  std::optional<Place> Locate(const zx::PacketRecord& record);
  // The packet-list text of a NetWare packet (empty when there is none).
  static std::string Describe(const zx::PacketRecord& record, const Place& place);

 private:
  std::int32_t Matches(const zx::PlugInApplyParams* params);
};

}  // namespace zxp
