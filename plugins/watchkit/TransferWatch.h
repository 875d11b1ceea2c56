#pragma once
// What the FTP and SMTP watchers share: the inspection of a control session's payload. Reply
// codes are counted into three summary entries (transfers initiated, successful, failed: "150"
// or "220", "226", "426"); the commands RETR, STOR, STOU and APPE are transfer commands, whose
// file name the packet list shows. The FTP watcher also reports each transfer command; the
// SMTP watcher only shows its text. Replies are counted once per packet, as packets arrive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plugins/watchkit/WatchPlugIn.h"

namespace zxp {

// The transfer kind of a command payload: 0 none, 1 RETR, 2 STOR, 3 STOU, 4 APPE.
int TransferKind(std::string_view payload);

// The file name of a transfer command: the payload after its first four bytes, leading blanks
// skipped, up to a carriage return or its end, at most `limit` characters, controls removed.
std::string TransferFileName(std::string_view payload, std::size_t limit);

// The SMTP watcher's text of a transfer command: the payload after its first four bytes with
// carriage returns and line feeds shown as blanks, a blank as the byte 0xCA, the bytes 0x21-0x7E
// and 0x80-0xD9 as themselves and every other byte as "-"; at most 255 of these bytes, read as
// the Windows code page (0xCA is "Ê") and given in UTF-8, cut between characters to the 255 bytes
// the packet list's text holds.
std::string ShownCommandText(std::string_view payload);

struct TransferDescription {
  PlugInDescription watch;              // counters: initiated, successful, failed
  std::array<std::uint16_t, 4> ids;     // TCP and UDP behind Ethernet type 2, then behind SNAP
  std::string_view initiatedCode;       // "150" or "220"
  std::size_t countAbove;               // replies count in payloads longer than this
  bool reportsTransfers;                // FTP: report each transfer command
  bool showsFileName;                   // FTP: the file name; SMTP: ShownCommandText
};

class TransferWatch : public WatchPlugIn {
 public:
  explicit TransferWatch(const TransferDescription& description);

  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnPacketText(zx::PlugInTextParams* params) override;
  std::int32_t OnApply(zx::PlugInApplyParams* params) override;
  std::int32_t OnSelect(zx::PlugInApplyParams* params) override;

 private:
  std::optional<SessionPayload> Payload(const zx::PacketRecord* record);
  // 0 for a transfer command, -1 otherwise (messages 5 and 6).
  std::int32_t TransferAnswer(const zx::PlugInApplyParams* params);

  TransferDescription description_;
};

}  // namespace zxp
