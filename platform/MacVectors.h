#pragma once
// The vectors of IEEE 802.5 MAC frames, read by their identifiers: the analyzer's ring error
// window and Tracewise's soft-error accounting walk the same subvectors with this one reader, so
// the two agree on every trace.
//
// A MAC frame's information field (at the LLC start: after the routing field of a routed frame)
// holds the major vector: its length (2 bytes), its classes (1 byte) and its identifier
// (1 byte), then subvectors of a length byte (counting the subvector's own two header bytes;
// 0xFF means a 16-bit length follows, most significant byte first), an identifier byte and the
// value.
#include <cstddef>
#include <cstdint>

#include "platform/ByteView.h"

namespace zw::mac {

inline constexpr std::uint8_t kReportMonitorErrorVector = 0x28;
inline constexpr std::uint8_t kReportSoftErrorVector = 0x29;

inline constexpr std::uint8_t kUpstreamNeighbourSubvector = 0x02;
// Line, internal, burst, A/C, abort delimiters transmitted (then a reserved byte).
inline constexpr std::uint8_t kIsolatingErrorsSubvector = 0x2D;
// Lost frame, receiver congestion, frame copied, frequency, token (then a reserved byte).
inline constexpr std::uint8_t kNonIsolatingErrorsSubvector = 0x2E;
inline constexpr std::uint8_t kErrorCodeSubvector = 0x30;

// The major vector's identifier of the MAC frame whose information field starts at
// `macStart`, or -1 when the frame is too short to hold one.
inline int MajorVector(ByteView frame, std::size_t macStart) noexcept {
  if (macStart > frame.size() || frame.size() - macStart < 5) return -1;
  return frame.data()[macStart + 3];
}

// Calls fn(identifier, value) for each subvector of the major vector at `macStart`, in order.
// The value is the subvector's bytes after its header, never past the captured bytes; the next
// subvector starts where the length says. The walk ends at a subvector of length 0 or one that
// ends past the captured bytes.
template <typename Fn>
void ForEachSubvector(ByteView frame, std::size_t macStart, Fn&& fn) {
  const std::size_t n = frame.size();
  const std::uint8_t* b = frame.data();
  if (MajorVector(frame, macStart) < 0) return;
  std::size_t p = macStart + 4;
  while (p + 4 <= n) {
    const std::size_t start = p;
    std::size_t length = b[p];
    const std::uint8_t id = b[p + 1];
    p += 2;
    if (length == 0xFF) {
      length = std::size_t(b[p]) << 8 | b[p + 1];
      p += 2;
    }
    if (length == 0 || length > n - start) break;
    const std::size_t end = start + length;
    fn(id, end > p ? frame.Sub(p, end - p) : ByteView());  // a length shorter than its header: no value
    p = end;
  }
}

}  // namespace zw::mac
