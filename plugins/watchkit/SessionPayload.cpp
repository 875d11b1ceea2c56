#include "plugins/watchkit/SessionPayload.h"

#include <algorithm>
#include <cstring>

namespace zxp {

std::optional<SessionPayload> FindSessionPayload(const zx::PacketRecord& record, std::size_t ipHeader,
                                                 Transport transport) {
  const zw::ByteView frame = record.Data();
  if (frame.size() <= 25) return std::nullopt;
  std::uint16_t totalLength = 0;
  if (!frame.TryBE16(ipHeader + 2, totalLength)) return std::nullopt;
  std::size_t transportLength = 8;
  if (transport == Transport::kTcp) {
    // The TCP header's own length (options such as time stamps make it longer than 20 bytes).
    std::uint8_t dataOffset = 0;
    frame.TryU8(ipHeader + 20 + 12, dataOffset);
    transportLength = std::max<std::size_t>(20, std::size_t{4} * (dataOffset >> 4));
  }
  const std::size_t begin = ipHeader + 20 + transportLength;
  const std::size_t end = std::min(ipHeader + totalLength, frame.size());
  if (begin > end) return std::nullopt;
  return SessionPayload{ipHeader, frame.AsChars().substr(begin, end - begin)};
}

}  // namespace zxp
