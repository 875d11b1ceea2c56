#include "analyzer/stats/RingErrorReports.h"

#include "platform/MacVectors.h"

#include <algorithm>

namespace zx {
namespace {

constexpr std::uint8_t kRingErrorMonitor[6] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
constexpr std::size_t kDestOffset = 2;
constexpr std::size_t kStationHeader = 14;

// Adds a subvector's value bytes, at most `count` of them, to counts[first...].
void AddBytes(zw::ByteView value, std::size_t count, std::size_t first, RingErrorCounts& counts) noexcept {
  for (std::size_t i = 0; i < count && i < value.size(); ++i) counts[first + i] += value.data()[i];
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
  zw::mac::ForEachSubvector(frame, l, [&](std::uint8_t id, zw::ByteView value) {
    switch (id) {
      case kIsolatingErrorsSubvector:
        AddBytes(value, 4, 0, counts);
        changed = true;
        break;
      case kNonIsolatingErrorsSubvector:
        AddBytes(value, 5, 4, counts);
        changed = true;
        break;
      case kErrorCodeSubvector:
        if (value.size() >= 2) {
          const unsigned code = unsigned(value.data()[0]) << 8 | value.data()[1];
          if (code >= 1 && code <= 3) counts[8 + code] += 1;
        }
        changed = true;
        break;
      default:
        break;
    }
  });
  return changed;
}

}  // namespace zx
