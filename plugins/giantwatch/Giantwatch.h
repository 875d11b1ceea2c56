#pragma once
// giantwatch, the oversize IP plug-in: reports IP datagrams whose fragments add up to more than
// 65535 bytes (the "ping of death"), counts them in the summary entry "Oversize IP", marks them
// in the packet list, and applies and selects them.

#include <cstdint>
#include <optional>

#include "plugins/watchkit/WatchPlugIn.h"

namespace zxp {

// IP over Ethernet type 2 (IP header at frame offset 14).
inline constexpr std::uint16_t kGiantTaxonIp = 1000;

class Giantwatch final : public WatchPlugIn {
 public:
  Giantwatch();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
  std::int32_t OnSelect(zx::PlugInApplyParams* params) override;

  std::uint64_t OversizeCount() const { return Count(0); }

 private:
  // Whether the packet is an oversize IP fragment; nothing for a packet that is not IP over
  // Ethernet type 2, is sliced or is too short to tell.
  std::optional<bool> Oversize(const zx::PacketRecord* record);
  void ReportOversize(const zx::PacketRecord& record, std::uint16_t actions);
};

}  // namespace zxp
