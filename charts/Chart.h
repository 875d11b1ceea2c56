#pragma once
// The chart layer's calls: the one interface through which the analyzer's and the expert's
// charts draw. A window creates a chart through a ChartFactory, brackets every change of values
// with OpenData/CloseData, sets values, sends numbered messages for looks and texts, and paints
// the chart onto a printer page. The Qt widget (charts/ui) draws it; RecordingChart (here)
// records the calls for tests.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zw {

// A colour as the settings store keeps it: 0x00BBGGRR.
using ChartColor = std::uint32_t;

// Bits of the style word (message 1).
namespace chart_style {
inline constexpr std::uint32_t kTypeMask = 0xFF;
inline constexpr std::uint32_t kLine = 1;
inline constexpr std::uint32_t kBar = 2;
inline constexpr std::uint32_t kPie = 5;
inline constexpr std::uint32_t kArea = 6;
inline constexpr std::uint32_t kThreeD = 0x100;
inline constexpr std::uint32_t kNoBorders = 0x4000000;
}  // namespace chart_style

// OpenData/CloseData modes and sizes.
namespace chart_data {
inline constexpr std::uint32_t kValues = 1;        // open: dimensions (size != 0) or in place
inline constexpr std::uint32_t kKeep = 0x80;       // open 129: in place as well
inline constexpr std::uint32_t kAddPoint = 0x400;  // open 1025 with 65537: add the newest point
inline constexpr std::uint32_t kCloseAdd = 17153;  // the close that ends an add
constexpr std::uint32_t Size(std::uint32_t points, std::uint32_t series) {
  return points << 16 | series;
}
}  // namespace chart_data

// The numbered messages of Send that carry a meaning.
namespace chart_msg {
inline constexpr int kStyle = 1;            // (0, 0) reads; (1, style) sets
inline constexpr int kUnitWidth = 3;        // (0, -1) reads; (0, n) sets the value axis width
inline constexpr int kUnitDecimals = 4;     // (-1, 2) reads; (n, 2) sets the value decimals
inline constexpr int kSeriesColor = 10;     // (0, colour)
inline constexpr int kBackground = 26;      // (0, colour)
inline constexpr int kInterior = 27;        // (0, colour), also 28
inline constexpr int kInterior2 = 28;
inline constexpr int kTitle = 33;           // (2, text)
inline constexpr int kPointLabel = 37;      // (point, text); empty or null clears
inline constexpr int kTextColor = 59;       // (2 title | 4..6 values | 7 legend, colour)
inline constexpr int kCopy = 91;            // (1, 0): the chart as a picture on the clipboard
inline constexpr int kLegendColor = 97;     // (4096, colour); other wParams are set-up words
// The layer's own looks, beyond the numbered messages above.
inline constexpr int kValueMarks = 120;     // (1 on | 0 off, 0): the values on the points;
                                            // until sent, a pie shows them and other types not
inline constexpr int kShowLegend = 121;     // (1 on | 0 off, 0): the legend of labelled points;
                                            // until sent, a pie shows it and other types not
inline constexpr int kPointColor = 122;     // (point, colour): that point's own colour;
                                            // (point, -1) gives it back the default one
inline constexpr int kGradient = 123;       // (1 on | 0 off, bottom colour): the background
                                            // shades from its colour at the top to this one
inline constexpr int kValueTexts = 124;     // (chart_text bits, 0): what the value marks and
                                            // the legend say; until sent, the bare value on
                                            // the marks and the label alone in the legend
}  // namespace chart_msg

// Bits of kValueTexts.
namespace chart_text {
inline constexpr std::uint32_t kPieLabel = 1;     // a pie's marks: the point's label, then its value
inline constexpr std::uint32_t kPercent = 2;      // values on marks and legend followed by "%"
inline constexpr std::uint32_t kLegendValue = 4;  // the legend: each value at the right of its label
inline constexpr std::uint32_t kEverySlice = 8;   // every slice marked: a narrow one outside the pie
}  // namespace chart_text

// The last argument of Send: a number (colours, style words) or a text (null allowed).
class ChartParam {
 public:
  template <std::integral T>
  ChartParam(T number) : number_(static_cast<std::int64_t>(number)) {}  // NOLINT
  ChartParam(const char* text) : isText_(true), text_(text) {}          // NOLINT
  ChartParam(std::nullptr_t) : isText_(true) {}                          // NOLINT

  bool IsText() const { return isText_; }
  bool IsNull() const { return isText_ && text_ == nullptr; }
  std::int64_t Number() const { return number_; }
  // The text, empty for null.
  std::string_view Text() const { return text_ ? std::string_view(text_) : std::string_view(); }

 private:
  bool isText_ = false;
  std::int64_t number_ = 0;
  const char* text_ = nullptr;
};

// What Paint draws on: a printer page or picture of the drawing implementation. Each
// implementation draws only on the canvases it knows.
class ChartCanvas {
 public:
  virtual ~ChartCanvas() = default;
};

// One chart (the handle chart_Create returned). Destroying it removes the chart.
class Chart {
 public:
  virtual ~Chart() = default;
  virtual void OpenData(std::uint32_t mode, std::uint32_t size) = 0;
  virtual void CloseData(std::uint32_t mode) = 0;
  // Only series 0 is used by the windows.
  virtual void SetValue(int series, int point, double value) = 0;
  virtual void SetAdm(int which, double value) = 0;
  // The 32-bit result is meaningful for messages 1, 3 and 4.
  virtual std::int32_t Send(int message, std::int64_t wParam, ChartParam lParam) = 0;
  // Draws the chart over (x, y, width, height) of the canvas.
  virtual void Paint(ChartCanvas& canvas, int x, int y, int width, int height) = 0;
};

// Creates charts as children of one window.
class ChartFactory {
 public:
  virtual ~ChartFactory() = default;
  virtual std::unique_ptr<Chart> Create(std::uint32_t style, int x, int y, int width,
                                        int height) = 0;
};

}  // namespace zw
