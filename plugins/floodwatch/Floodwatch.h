#pragma once
// floodwatch, the TCP SYN flood plug-in: follows the connection answers (SYN-ACK) servers send
// and the acknowledgements (ACK) that complete them, and reports a server each time its count
// of unanswered answers reaches a multiple of the threshold (SynThreshold, default 3). The
// summary entry "TCP SYN Acks Outstanding" counts the answers still open. TCP over Ethernet
// type 2 only.

#include <cstdint>

#include "plugins/floodwatch/SynAckTable.h"
#include "plugins/watchkit/WatchPlugIn.h"

namespace zxp {

inline constexpr std::uint16_t kFloodTaxonTcp = 1400;
inline constexpr const char* kSynThresholdValue = "SynThreshold";

class Floodwatch final : public WatchPlugIn {
 public:
  Floodwatch();

  std::int32_t OnLoad(zx::PlugInLoadParams* params) override;
  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnOptions() override;
  std::int32_t OnReadPrefs(zx::PlugInPrefsParams* params) override;
  std::int32_t OnWritePrefs(zx::PlugInPrefsParams* params) override;

  std::uint64_t Outstanding() const { return Count(0); }
  std::uint16_t Threshold() const { return threshold_; }
  const SynAckTable& Table() const { return table_; }

 protected:
  std::int32_t RunOptionsDialog() override;

 private:
  SynAckTable table_;
  std::uint16_t threshold_ = 3;
};

}  // namespace zxp
