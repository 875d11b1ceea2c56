#pragma once
// The ring map's logic: the circular placement of the ring poll's stations (shared with the
// station window's peer map), their labels and colours, the fault-domain lines and the caption.
// Text measuring comes from the window through TextMetrics, so the geometry is computed and
// tested without a display.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expert/model/Model.h"

namespace tw {

// Measures text in the label font ("Arial") of a point size.
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  virtual int Height(int pointSize) const = 0;  // of the text "0"
  virtual int Width(std::string_view text, int pointSize) const = 0;
};

inline constexpr int kRingSlots = 180;

struct RingLayoutResult {
  int cx = 0, cy = 0, radius = 1;
  double step = 0;
  int pointSize = 8;
  int positions = 0;       // n
  bool skip = false;
  std::array<std::array<std::int16_t, 2>, kRingSlots + 1> slots{};  // (dx, dy), slots 1..180
};

// RingLayout for `stations` stations on a `width` x `height` area with label allowance `allowance`,
// starting at `pointSize` and shrinking the font at most `shrinks` times while the rows would
// overlap (never below 4 points).
RingLayoutResult RingLayout(int stations, int width, int height, int allowance, const TextMetrics& metrics,
                            int pointSize = 8, int shrinks = 4);

// The name of a Token Ring functional address given as 12 hex digits ("Ring Err Mon" for
// C00000000008), or "" when it is none of the four the ring map names.
std::string FunctionalAddressName(std::string_view hex);

// The slot of each of `stations` stations in drawing order (180 for every station beyond the
// slots: the overflow slot).
std::vector<int> RingStationSlots(const RingLayoutResult& layout, int stations);

enum class RingColour : std::uint8_t { Text, Shadow, Teal, Aqua, Red, Fuchsia, Yellow };

struct RingLabel {
  std::string text;
  int x = 0, y = 0;           // the station's point
  int textLeft = 0, textTop = 0;
  RingColour colour = RingColour::Text;
};

struct RingLine {
  int x1, y1, x2, y2;
};

struct RingMapPicture {
  std::string caption;
  RingLayoutResult layout;
  std::vector<RingLabel> labels;  // entries 1..count in table order
  std::vector<RingLine> lines;    // red fault-domain lines
};

struct RingMapOptions {
  bool byOui = false;            // "Show Station by OUI"
  bool stationErrors = false;    // "ID Station by": false Ring Poll, true Station Errors
  bool lineErrors = false;       // "Fault Domain": false Burst Errors, true Line Errors
};

// Lays out and labels the ring poll; writes each entry's point into the table.
RingMapPicture PaintRingMap(TracewiseAnalysis& a, int width, int height, const RingMapOptions& options,
                            const TextMetrics& metrics);

}  // namespace tw
