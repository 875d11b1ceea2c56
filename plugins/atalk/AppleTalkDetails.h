#pragma once
// ATALK, the AppleTalk details plug-in: a one-line summary of AARP (who asks for which node, who
// answers or probes), NBP (the name looked up), ATP (transaction, bitmap or sequence) and ASP
// (transaction, sequence, session) packets for the packet list; counts of AARP requests,
// responses, probes and requests still unanswered, and of AppleTalk multicasts.

#include <cstdint>
#include <string>

#include "plugins/framework/PlugInBase.h"

namespace zxp {

// Protocol ids: the AppleTalk families (phase 2 behind SNAP, DDP at 22; short and long DDP over
// Ethernet type 2; AARP behind SNAP, at 22, and over Ethernet type 2) and the packets described.
inline constexpr std::uint16_t kTaxonAppleTalkPhase2 = 7100, kTaxonShortDdp = 7300, kTaxonLongDdp = 7500;
inline constexpr std::uint16_t kTaxonAarp = 400, kTaxonEthernetAarp = 450;
inline constexpr std::uint16_t kTaxonAarpRequest = 401, kTaxonAarpResponse = 402, kTaxonAarpProbe = 403;
inline constexpr std::uint16_t kTaxonEthernetAarpRequest = 451, kTaxonEthernetAarpResponse = 452,
                               kTaxonEthernetAarpProbe = 453;

// Summary entries, in summary order.
enum AppleTalkCounter : std::size_t { kAarpRequest, kAarpResponse, kAarpProbe, kAtalkMulticast, kAarpUnanswered };

class AppleTalkDetails final : public PlugInBase {
 public:
  AppleTalkDetails();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;

  // The packet-list text of a packet (empty when there is none).
  std::string Describe(const zx::PacketRecord& record);

 private:
  // The packet's family root index (0-4 in the order above), or -1.
  std::int32_t Family(const zx::PacketRecord& record);
};

}  // namespace zxp
