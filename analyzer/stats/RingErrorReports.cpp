#include "analyzer/stats/RingErrorReports.h"

#include <algorithm>

namespace zx {
namespace {

constexpr std::uint8_t kRingErrorMonitor[6] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
constexpr std::size_t kDestOffset = 2;
constexpr std::size_t kStationHeader = 14;

// Adds the value bytes [p, end) of a subvector, at most `count` of them, to counts[first...].
void AddBytes(const std::uint8_t* b, std::size_t p, std::size_t end, std::size_t count, std::size_t first,
              RingErrorCounts& counts) noexcept {
  for (std::size_t i = 0; i < count && p + i < end; ++i) counts[first + i] += b[p + i];
}

}  // namespace

bool AddRingErrorReport(zw::ByteView frame, std::size_t llcStart, RingErrorCounts& counts) noexcept {
  // Every index below is checked against n before it is read.
  const std::size_t n = frame.size();
  const std::uint8_t* b = frame.data();
  if (n <= kStationHeader) return false;
  if (!std::equal(std::begin(kRingErrorMonitor), std::end(kRingErrorMonitor), b + kDestOffset)) return false;
  const std::size_t l = llcStart;
  if (l > n || n - l < 5) return false;
  const std::uint8_t vector = b[l + 3];
  if (vector != kReportSoftErrorVector && vector != kReportMonitorErrorVector) return false;

  bool changed = false;
  std::size_t p = l + 4;
  while (p + 4 <= n) {
    const std::size_t s = p;
    std::size_t length = b[p];
    const std::uint8_t id = b[p + 1];
    p += 2;
    if (length == 0xFF) {
      length = std::size_t(b[p]) << 8 | b[p + 1];
      p += 2;
    }
    if (length == 0 || length > n - s) break;
    const std::size_t end = s + length;
    switch (id) {
      case kIsolatingErrorsSubvector:
        AddBytes(b, p, end, 4, 0, counts);
        changed = true;
        break;
      case kNonIsolatingErrorsSubvector:
        AddBytes(b, p, end, 5, 4, counts);
        changed = true;
        break;
      case kErrorCodeSubvector:
        if (p + 2 <= end) {
          const unsigned code = unsigned(b[p]) << 8 | b[p + 1];
          if (code >= 1 && code <= 3) counts[8 + code] += 1;
        }
        changed = true;
        break;
      default:
        break;
    }
    p = end;
  }
  return changed;
}

}  // namespace zx
