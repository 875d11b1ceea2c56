#pragma once
// The base of the plug-ins that watch traffic for findings (the attack detectors and the session
// watchers): on the framework's base (which announces, shows the About box and keeps the summary
// counts, each a 64-bit count under its own entry name, set to 0 and pushed by message 8 even
// when it was 0), it adds the way a finding is reported: by the action bits of the packet block
// (2 the log, 4 the pager, 8 e-mail), with the text cleaned of control characters first; and
// where the IP header and the session payload of a frame lie.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/framework/PlugInBase.h"
#include "plugins/watchkit/SessionPayload.h"

namespace zxp {

class WatchPlugIn : public PlugInBase {
 public:
  // Every count of a watcher is pushed by a reset, whatever the description's reset policy.
  explicit WatchPlugIn(const PlugInDescription& description);

 protected:
  // Reports `text` by the action bits: 2 the log (time-stamped), 4 the pager, 8 e-mail with
  // `subject` and `mailBody` (the text itself when empty). Control characters are removed from
  // the text before it goes anywhere; a "%s" in `mailBody` stands for the cleaned text.
  void Report(std::uint16_t actions, std::string_view text, const char* subject, std::string_view mailBody = {});

  std::string IpName(const std::uint8_t* address) { return NameOf(address, zx::PlugInAddressType::kIp); }

  // The session payload of the packet (see FindSessionPayload) with its IP header where
  // `framing` puts it.
  std::optional<SessionPayload> FindPayload(const zx::PacketRecord& record, IpFraming framing, Transport transport) {
    return FindSessionPayload(record, IpHeaderOffset(record, framing), transport);
  }
};

// True for phase 3 (one packet) of messages 5 and 6, with a packet.
inline bool IsPacketPhase(const zx::PlugInApplyParams* params) {
  return params != nullptr && params->phase == zx::PlugInPhasePacket && params->record != nullptr;
}

}  // namespace zxp
