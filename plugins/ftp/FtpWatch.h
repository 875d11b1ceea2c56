#pragma once
// FTP, the FTP analysis plug-in: reports each file transfer command (RETR, STOR, STOU, APPE) of
// an FTP control session with its file name, client and server, shows the file name in the
// packet list, and counts the transfer replies 150, 226 and 426 into "FTP Xfers Initiated",
// "FTP Successful Xfers" and "FTP Failed Xfers". FTP behind Ethernet type 2 and behind SNAP
// (Ethernet 802.3 or Token Ring) are both watched.

#include <cstdint>

#include "plugins/watchkit/TransferWatch.h"

namespace zxp {

// FTP over TCP and UDP behind Ethernet type 2, then behind SNAP.
inline constexpr std::uint16_t kFtpTaxons[4] = {1407, 1507, 2407, 2507};

class FtpWatch final : public TransferWatch {
 public:
  FtpWatch();
};

}  // namespace zxp
