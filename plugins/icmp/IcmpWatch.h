#pragma once
// ICMP, the ICMP plug-in: counts ICMP messages by type and code into the summary, keeps the
// number of pings still unanswered, describes each ICMP message in the packet list (what is
// unreachable, which gateway redirects, ...) and writes it to the log when asked. Pings (echo and
// echo reply) stay out of the log and the packet list unless LogPings is set.

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/framework/PlugInBase.h"

namespace zxp {

// ICMP over IP (IP header at 14) and behind SNAP (at 22, plus the routing field on Token Ring).
inline constexpr std::uint16_t kTaxonIcmp = 1100, kTaxonSnapIcmp = 2100;
inline constexpr const char* kLogPingsValue = "LogPings";

// Summary entries, in summary order.
enum IcmpCounter : std::size_t {
  kIcmpPackets, kPingResponses, kPingRequests, kPingsUnanswered, kRouterAdvert, kRouterSolicit, kTimeExceeded,
  kParamProblem, kTimestampReq, kTimestampRsp, kObsolete, kAddrMaskReq, kAddrMaskRsp, kSourceQuench,
  kNetRedirect, kHostRedirect, kNetSrvRedirect, kHstSrvRedirect, kDestUnreach,
  kNetUnreach, kHostUnreach, kProtoUnreach, kPortUnreach, kFragNeeded, kRouteFailed, kNetUnknown, kHostUnknown,
  kNetProhibit, kHostProhibit, kNetSrvBlock, kHostSrvBlock, kCommProhibited, kHostViolation, kPrecedenceCutoff,
  kIcmpCounterCount
};

class IcmpWatch final : public PlugInBase {
 public:
  IcmpWatch();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
  std::int32_t OnOptions() override;
  std::int32_t OnReadPrefs(zx::PlugInPrefsParams* params) override;
  std::int32_t OnWritePrefs(zx::PlugInPrefsParams* params) override;

  bool LogPings() const { return logPings_; }

  // An ICMP message of a packet: where its header lies, its type and code.
  struct Message {
    std::size_t header;
    std::uint8_t type;
    std::uint8_t code;
  };
  std::optional<Message> Locate(const zx::PacketRecord& record);
  // The message's text (empty when there is none).
  std::string Describe(const zx::PacketRecord& record, const Message& message);

 protected:
  std::int32_t RunOptionsDialog() override;

 private:
  void Count(const Message& message, std::uint64_t bytes);
  // Whether the message may be described: pings only with LogPings.
  bool Shown(const Message& message) const { return logPings_ || (message.type != 0 && message.type != 8); }
  void Log(const zx::PacketRecord& record, const Message& message, std::uint16_t actions);

  bool logPings_ = false;
};

}  // namespace zxp
