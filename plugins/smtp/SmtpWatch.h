#pragma once
// SMTP, the SMTP plug-in: the FTP watcher's inspection applied to SMTP sessions. It counts the
// replies 220, 226 and 426 into "SMTP Xfers Initiated", "SMTP Successful Xfers" and "SMTP Failed
// Xfers" as packets arrive, and shows the text of a transfer command in the packet list. It
// reports nothing. SMTP behind Ethernet type 2 and behind SNAP are both watched.

#include <cstdint>

#include "plugins/watchkit/TransferWatch.h"

namespace zxp {

// SMTP over TCP and UDP behind Ethernet type 2, then behind SNAP.
inline constexpr std::uint16_t kSmtpTaxons[4] = {1409, 1509, 2409, 2509};

class SmtpWatch final : public TransferWatch {
 public:
  SmtpWatch();
};

}  // namespace zxp
