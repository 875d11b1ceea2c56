#pragma once
// LAND, the land attack plug-in: reports packets whose IP source equals their destination (the
// land attack), counts them in the summary entry "Land Attacks", marks them in the packet list,
// and applies and selects them. IP over Ethernet type 2 and IP behind SNAP (Ethernet 802.3 or
// Token Ring, after the routing field) are both watched.

#include <cstddef>
#include <cstdint>

#include "plugins/watchkit/WatchPlugIn.h"

namespace zxp {

inline constexpr std::uint16_t kLandTaxonIpEthernet = 1000;
inline constexpr std::uint16_t kLandTaxonIpSnap = 2000;

class Land final : public WatchPlugIn {
 public:
  Land();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
  std::int32_t OnSelect(zx::PlugInApplyParams* params) override;

  std::uint64_t AttackCount() const { return Count(0); }

 private:
  // The frame offset of the IP addresses' header when the packet is a land packet; 0 otherwise.
  std::size_t LandHeader(const zx::PacketRecord* record);
  void ReportLand(const zx::PacketRecord& record, std::size_t ipHeader, std::uint16_t actions);
};

}  // namespace zxp
