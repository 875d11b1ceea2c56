#pragma once
// Helpers for the texts plug-ins build from packets: every piece of packet-derived text is
// stripped of control characters, made UTF-8 (the host's text: bytes that are not UTF-8 are
// characters of the Windows code page, Windows-1252) and cut to the buffer it goes to, between
// characters, before it reaches the packet list, the log, a page or a mail; numbers are formatted
// into a bounded buffer; names come from the host's name table. Also where a plug-in finds the
// LLC header of a frame that may be Token Ring.

#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/pluginhost/PlugInInterface.h"

namespace zxp {

// Appends `bytes` without their control characters (below 0x20, and 0x7F) as UTF-8: kept when
// they are UTF-8, else read as Windows-1252. Whole characters only, while `out` holds at most
// `limit` bytes.
void AppendPrintable(std::string& out, std::string_view bytes, std::size_t limit = zx::kPlugInTextSize - 1);

// Text of the Windows code page (Windows-1252), as a plug-in builds it byte by byte, in UTF-8 and
// cut between characters to at most `limit` bytes.
std::string CodePageText(std::string_view bytes, std::size_t limit = zx::kPlugInTextSize - 1);

// `raw` without its control characters, cut to `limit` bytes.
std::string CleanText(std::string_view raw, std::size_t limit);

// A name taken from a packet or the name table (a file, a group, a station): CleanText without
// the blanks that pad it on either side.
std::string CleanName(std::string_view raw, std::size_t limit);

// printf into a string of at most kPlugInTextSize - 1 bytes. For numbers and the plug-in's own
// texts only: packet-derived text goes through AppendPrintable.
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

// The host's name for an address (LookupNameCallback), as CleanName gives it; empty when there is
// no callback or the host refuses.
std::string LookupNameText(zx::LookupNameCallbackFn lookup, const void* address, std::uint16_t type);

// Copies `text` (UTF-8) into a message 4 output buffer of kPlugInTextSize bytes, cut between
// characters to fit and NUL-terminated; 0 when something was written, -1 for an empty text.
std::int32_t PutPacketText(char* out, std::string_view text);

// The source-routing length to add to header offsets of a frame classified below the 802.3/LLC
// root (`llcFamily`), which the Token Ring edition shares: the routing field's length for a
// Token Ring frame, 0 for an Ethernet frame (one the host marked 802.3, or of an Ethernet type 2
// family), whose bytes 1, 8 and 14 mean something else.
std::uint8_t LlcRoutingLength(const zx::PacketRecord& record, bool llcFamily) noexcept;

}  // namespace zxp
