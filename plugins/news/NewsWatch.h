#pragma once
// NEWS, the newsgroup watcher plug-in: reports each newsgroup a news reader selects with the
// NNTP command GROUP ("<group> read by <client>") and counts them into "Newsgroup Accesses".
// NNTP over TCP behind Ethernet type 2; the payload starts behind the TCP header as long as it
// is (options included).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/watchkit/WatchPlugIn.h"

namespace zxp {

inline constexpr std::uint16_t kNewsTaxonNntp = 1406;

// The group names of the GROUP commands in `text` (the frame from its payload on): wherever
// "GROUP" and a blank or tab stand, the name up to a carriage return, line feed or the end, at
// most 255 characters, controls removed; empty names are left out.
std::vector<std::string> GroupNames(std::string_view text);

class NewsWatch final : public WatchPlugIn {
 public:
  NewsWatch();

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;

  std::uint64_t AccessCount() const { return Count(0); }

 private:
  // Reports every group of the packet (counting them when `count`); -1 when it has none.
  std::int32_t Inspect(const zx::PacketRecord* record, std::uint16_t actions, bool count);
};

}  // namespace zxp
