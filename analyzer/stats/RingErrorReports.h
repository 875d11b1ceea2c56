#pragma once
// The ring's own error reports: IEEE 802.5 MAC frames that stations send to the ring error
// monitor (functional address C0-00-00-00-00-08) with the error counts they gathered since their
// last report. The Token Ring edition's error window adds these counts up instead of reading an
// adapter's counters.
//
// A report's MAC information field starts at the LLC start (after the routing field of a routed
// frame): the major vector's length (2 bytes), its classes (1 byte) and its identifier (1 byte),
// then subvectors of a length byte (counting the subvector's own two header bytes; 0xFF means a
// 16-bit length follows, most significant byte first), an identifier byte and the value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ByteView.h"
#include "platform/MacVectors.h"

namespace zx {

// The counters of the error window, in its row order: the isolating counts (line, internal,
// burst, A/C), the non-isolating counts (lost frame, congestion, frame copied, frequency, token),
// then monitor, duplicate monitor and duplicate address.
inline constexpr std::size_t kRingErrorCounters = 12;
using RingErrorCounts = std::array<std::uint32_t, kRingErrorCounters>;

inline constexpr std::uint8_t kReportSoftErrorVector = zw::mac::kReportSoftErrorVector;
inline constexpr std::uint8_t kReportMonitorErrorVector = zw::mac::kReportMonitorErrorVector;
inline constexpr std::uint8_t kIsolatingErrorsSubvector = zw::mac::kIsolatingErrorsSubvector;
inline constexpr std::uint8_t kNonIsolatingErrorsSubvector = zw::mac::kNonIsolatingErrorsSubvector;
inline constexpr std::uint8_t kErrorCodeSubvector = zw::mac::kErrorCodeSubvector;

// Adds the counts of `frame` (the captured bytes of a Token Ring frame whose LLC start is
// `llcStart`) to `counts` when it is a soft error or monitor error report to the ring error
// monitor. Returns true when a report carried one of the three counted subvectors (the window
// repaints), also when its error code is none the window counts. Nothing outside `frame` is read,
// and no value byte outside its own subvector: a subvector too short for all its values counts
// those it holds. The walk ends at a subvector of length 0 or one that ends past the captured
// bytes. Counts wrap at 2^32.
bool AddRingErrorReport(zw::ByteView frame, std::size_t llcStart, RingErrorCounts& counts) noexcept;

}  // namespace zx
