#pragma once
// The payload of a TCP or UDP session in a frame, found the way the session watchers look for it: behind an IP header of 20 bytes (the only length the
// protocol tree gives these ports) and the TCP header as long as its data offset says (at least
// 20 bytes) or the 8-byte UDP header, up to the end the IP total length gives, never past the
// held bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analyzer/pluginhost/PlugInInterface.h"
// Text taken from packets is made safe by CleanText and PutPacketText before it goes anywhere.
#include "plugins/framework/PacketText.h"

namespace zxp {

// The held bytes of a record as characters.
inline std::string_view HeldChars(const zx::PacketRecord& record) {
  return record.Data().AsChars();
}

enum class Transport { kTcp, kUdp };

struct SessionPayload {
  std::size_t ipHeader = 0;  // frame offset of the IP header
  std::string_view bytes;    // the payload's held bytes (possibly empty)
};

// The payload of the session in `record` with its IP header at `ipHeader`: from the IP header
// plus 20 plus the TCP header's length (or plus 28 for UDP) up to the IP header plus the IP
// total length, cut to the held bytes. Nothing for a record holding 25 bytes or fewer, one too short for the IP total length,
// or one whose payload would start past its end.
std::optional<SessionPayload> FindSessionPayload(const zx::PacketRecord& record, std::size_t ipHeader,
                                                 Transport transport);

// True when `bytes` begins with `prefix`.
inline bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace zxp
