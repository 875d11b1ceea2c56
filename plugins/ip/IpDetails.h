#pragma once
// IP, the IP details plug-in: a one-line summary of ARP and RARP packets (who asks for whom, who
// answers what), of DNS queries (the name asked for) and of other TCP segments (sequence and
// acknowledgement numbers) for the packet list; counts of ARP and RARP requests, responses and
// requests still unanswered, and of TCP segments with SYN, FIN and RST.

#include <cstdint>
#include <string>

#include "plugins/framework/PlugInBase.h"

namespace zxp {

// Protocol ids: ARP and RARP over Ethernet type 2 (ARP at 14) and behind SNAP (at 22); TCP over
// IP (IP header at 14) and behind SNAP (at 22); DNS over TCP and UDP.
inline constexpr std::uint16_t kTaxonArpRequest = 501, kTaxonArpResponse = 502;
inline constexpr std::uint16_t kTaxonRarpRequest = 513, kTaxonRarpResponse = 514;
inline constexpr std::uint16_t kTaxonSnapArpRequest = 521, kTaxonSnapArpResponse = 522;
inline constexpr std::uint16_t kTaxonSnapRarpRequest = 533, kTaxonSnapRarpResponse = 534;
inline constexpr std::uint16_t kTaxonTcp = 1400, kTaxonSnapTcp = 2400;
inline constexpr std::uint16_t kTaxonDnsTcp = 1413, kTaxonDnsUdp = 1513;
inline constexpr std::uint16_t kTaxonSnapDnsTcp = 2413, kTaxonSnapDnsUdp = 2513;

// Summary entries, in summary order.
enum IpCounter : std::size_t {
  kArpRequests, kArpResponses, kArpsUnanswered, kTcpSyns, kTcpFins, kTcpRsts,
  kRarpRequests, kRarpResponses, kRarpsUnanswered,
};

class IpDetails final : public PlugInBase {
 public:
  IpDetails();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;

  // The packet-list text of a packet (empty when there is none).
  std::string Describe(const zx::PacketRecord& record);

 private:
  // The frame offset of the IP header of a TCP segment; 0 when the packet is not TCP.
  std::size_t TcpIpHeader(const zx::PacketRecord& record);
  std::string ArpText(const zx::PacketRecord& record, std::size_t arp);
};

}  // namespace zxp
