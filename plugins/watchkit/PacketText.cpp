#include "plugins/watchkit/PacketText.h"

#include <algorithm>
#include <cstring>

namespace zxp {

std::string CleanText(std::string_view raw, std::size_t limit) {
  std::string out;
  out.reserve(std::min(raw.size(), limit));
  for (char c : raw) {
    if (out.size() >= limit) break;
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    out.push_back(c);
  }
  return out;
}

void CopyText(std::string_view text, char* out) {
  if (out == nullptr) return;
  const std::size_t n = std::min(text.size(), zx::kPlugInTextSize - 1);
  if (n != 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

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
