#pragma once
// The base of the plug-ins that watch traffic for findings (the attack detectors and the session
// watchers): the name, caps and actions they announce, their About box, their summary counts
// (each a 64-bit count under its own entry name, pushed by message 16 when not 0, set to 0 and
// pushed by message 8), and the way a finding is reported: by the action bits of the packet
// block (2 the log, 4 the pager, 8 e-mail), with the text cleaned of control characters first.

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

// What a watcher announces and counts. The spans must outlive the plug-in (static tables).
struct WatchDescription {
  std::span<const PlugInString> strings;
  std::uint16_t caps = 0;
  std::uint16_t supportedActions = 0;
  std::uint16_t defaultActions = 0;
  std::span<const char* const> counters;  // summary entry names, in counter order
};

// The root of the protocol tree's Token Ring branch: frames below it are Token Ring frames.
inline constexpr std::uint16_t kTaxonTokenRingRoot = 4;

// Where the IP header of a frame lies: behind an Ethernet type 2 header, or behind an 802.2
// SNAP header (then after the source-routing field of a Token Ring frame).
enum class IpFraming { kEthernet, kSnap };

class WatchPlugIn : public PlugInBase {
 public:
  explicit WatchPlugIn(const WatchDescription& description);

  void GetName(char* buffer) override;
  std::uint16_t GetCaps() override;
  std::uint16_t GetSupportedActions() override;
  std::uint16_t GetDefaultActions() override;
  std::int32_t OnAbout() override;
  // Every count set to 0 and its 0 pushed.
  std::int32_t OnReset() override;
  // Every count that is not 0 pushed.
  std::int32_t OnSummary() override;

  // The count of counter `index` (0 for an index the plug-in does not have).
  std::uint64_t Count(std::size_t index) const;

 protected:
  void AddCount(std::size_t index);
  // One less, never below 0.
  void TakeCount(std::size_t index);

  // Reports `text` by the action bits: 2 the log (time-stamped), 4 the pager, 8 e-mail with
  // `subject` and `mailBody` (the text itself when empty). Control characters are removed from
  // the text before it goes anywhere; a "%s" in `mailBody` stands for the cleaned text.
  void Report(std::uint16_t actions, std::string_view text, const char* subject, std::string_view mailBody = {});

  // The host's name (or display text) of an address of the given type; empty without a host.
  std::string NameOf(const std::uint8_t* address, std::uint16_t type);
  std::string IpName(const std::uint8_t* address) { return NameOf(address, zx::PlugInAddressType::kIp); }

  // The index of the first of `ids` that is the packet's protocol or one of its ancestors; -1
  // when none is (or there is no host).
  int ProtocolIndex(std::uint16_t protocol, std::span<const std::uint16_t> ids);

  // The frame offset of the IP header: 14 behind Ethernet type 2; 22 behind SNAP, plus the
  // source-routing length when the frame is a Token Ring frame.
  std::size_t IpHeaderOffset(const zx::PacketRecord& record, IpFraming framing);

  // The session payload of the packet (see FindSessionPayload) with its IP header where
  // `framing` puts it.
  std::optional<SessionPayload> FindPayload(const zx::PacketRecord& record, IpFraming framing, Transport transport) {
    return FindSessionPayload(record, IpHeaderOffset(record, framing), transport);
  }

 private:
  WatchDescription description_;
  std::vector<std::uint64_t> counts_;
};

// True for phase 3 (one packet) of messages 5 and 6, with a packet.
inline bool IsPacketPhase(const zx::PlugInApplyParams* params) {
  return params != nullptr && params->phase == zx::PlugInPhasePacket && params->record != nullptr;
}

}  // namespace zxp
