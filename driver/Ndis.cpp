// Helpers of the NDIS-like layer shared by the back ends.

#include "driver/Ndis.h"

#include <algorithm>
#include <cstring>

namespace vane::ndis {

std::uint32_t CopyIntoPacket(Packet* packet, const std::uint8_t* source, std::uint32_t bytes) {
  std::uint32_t copied = 0;
  for (Buffer* b = packet->head; b && copied < bytes; b = b->next) {
    std::uint32_t n = std::min(b->length, bytes - copied);
    if (n) std::memcpy(b->data, source + copied, n);
    copied += n;
  }
  return copied;
}

}  // namespace vane::ndis
