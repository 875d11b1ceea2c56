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

bool FilterTakes(std::uint32_t filter, FrameClass frameClass) {
  if (filter == 0) return false;
  if (filter & kPacketTypePromiscuous) return true;
  switch (frameClass) {
    case FrameClass::kThisStation:
    case FrameClass::kByAddress:
      return (filter & kPacketTypeDirected) != 0;
    case FrameClass::kBroadcast:
      return (filter & kPacketTypeBroadcast) != 0;
    case FrameClass::kMulticast:
      return (filter & (kPacketTypeMulticast | kPacketTypeAllMulticast)) != 0;
    case FrameClass::kSent:
      return true;
    case FrameClass::kOtherStation:
      return false;
  }
  return false;
}

NdisStatus AnswerQuery(Request* request, const void* value, std::uint32_t size) {
  if (request->length < size) {
    request->bytesNeeded = size;
    return kNdisInvalidLength;
  }
  std::memcpy(request->buffer, value, size);
  request->bytesWritten = size;
  return kNdisSuccess;
}

NdisStatus AnswerQuery32(Request* request, std::uint64_t value) {
  auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
  return AnswerQuery(request, &v, 4);
}

NdisStatus SetPacketFilter(Request* request, const std::function<NdisStatus(std::uint32_t filter)>& apply) {
  if (request->oid != kOidGenCurrentPacketFilter) return kNdisNotSupported;
  if (request->length < 4) {
    request->bytesNeeded = 4;
    return kNdisInvalidLength;
  }
  std::uint32_t filter;
  std::memcpy(&filter, request->buffer, 4);
  const NdisStatus status = apply(filter);
  if (status == kNdisSuccess) request->bytesWritten = 4;
  return status;
}

}  // namespace vane::ndis
