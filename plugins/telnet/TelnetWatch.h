#pragma once
// TELNET, the Telnet plug-in: shows the text of Telnet sessions in the packet list, the Telnet
// commands (the byte 255 and the two bytes after it) left out and every byte outside 32-126
// shown as ".". Telnet behind Ethernet type 2 and behind SNAP (after a Token Ring frame's
// routing field).

#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/watchkit/WatchPlugIn.h"

namespace zxp {

inline constexpr std::uint16_t kTelnetTaxonEthernet = 1401;
inline constexpr std::uint16_t kTelnetTaxonSnap = 2401;

// The shown text of a Telnet payload: its first 255 bytes, Telnet commands skipped, bytes
// outside 32-126 as ".".
std::string TelnetText(std::string_view payload);

class TelnetWatch final : public WatchPlugIn {
 public:
  TelnetWatch();

  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
};

}  // namespace zxp
