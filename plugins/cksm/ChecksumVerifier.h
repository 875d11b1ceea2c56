#pragma once
// CKSM, the checksum plug-in: recomputes the checksums of IP packets (IP header, ICMP, IGMP, TCP,
// UDP) and of AppleTalk DDP datagrams, counts the packets whose stored checksum is wrong (bytes
// and packets per kind), shows the stored and the correct value in the packet list, logs them
// when asked, and answers apply and select for the packets with a wrong checksum.
//
// Only captured bytes are summed: a datagram that was not captured whole has its transport
// checksum left unchecked, never reported bad. A stored 0 means "no checksum" and is never bad.
// Nor is the transport checksum of a live frame taken before its sender's adapter made it (the
// record's checksum mark): its packet text says "checksum offloaded", and it is not counted,
// logged or selected.

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/framework/PlugInBase.h"

namespace zxp {

inline constexpr std::uint16_t kTaxonCksmIp = 1000, kTaxonCksmSnapIp = 2000, kTaxonCksmAppleTalk = 7100;

// The packet text of a frame whose only differing sum is one its sender's adapter makes later.
inline constexpr const char* kChecksumOffloadedText = "checksum offloaded";

// Summary entries (pairs), in summary order.
enum ChecksumCounter : std::size_t { kIpError, kTcpError, kUdpError, kIcmpError, kIgmpError, kDdpError };

class ChecksumVerifier final : public PlugInBase {
 public:
  ChecksumVerifier();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
  std::int32_t OnSelect(zx::PlugInApplyParams* params) override;

  // What checking one packet found: the text of its (last) bad checksum, and which counters a
  // counted check adds to; nothing when every checked sum is right or nothing could be checked.
  // A transport sum that differs on a frame with the checksum mark is `offloaded`, no error.
  struct Finding {
    std::string text;
    bool headerBad = false;
    std::optional<ChecksumCounter> transportBad;
    bool offloaded = false;
    bool Error() const { return headerBad || transportBad.has_value(); }
  };
  std::optional<Finding> Check(const zx::PacketRecord& record);

 private:
  std::optional<Finding> CheckAndCount(const zx::PacketRecord& record, bool count);
  void LogText(const std::string& text, std::uint16_t actions);
};

}  // namespace zxp
