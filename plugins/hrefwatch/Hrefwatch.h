#pragma once
// hrefwatch, the web URL plug-in: reports each web address requested with HTTP GET ("http://",
// the server's name, the path, " from " and the client's name), shows the path in the packet
// list, counts every HTTP packet it inspects into "Web URLs", and applies and selects GET
// requests. HTTP and HTTP proxy traffic, over TCP and UDP, behind Ethernet type 2 and SNAP.

#include <cstdint>
#include <optional>

#include "plugins/watchkit/WatchPlugIn.h"

namespace zxp {

class Hrefwatch final : public WatchPlugIn {
 public:
  Hrefwatch();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
  std::int32_t OnSelect(zx::PlugInApplyParams* params) override;

  std::uint64_t UrlCount() const { return Count(0); }

 private:
  // The payload of an HTTP packet (the protocol id itself is compared, not its ancestors).
  std::optional<SessionPayload> Payload(const zx::PacketRecord* record);
  std::int32_t GetAnswer(const zx::PlugInApplyParams* params);
};

}  // namespace zxp
