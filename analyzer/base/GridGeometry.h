#pragma once
// The arithmetic behind the small display controls: the mini grid's cell positions (neighbouring
// cells overlap by one pixel so that they share their frame lines), the bar cell's filled part,
// and the text of a numeric static (a printf-style format applied safely to the one number it
// shows, or the locale's number format).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zx {

// A cell rectangle with exclusive right and bottom edges.
struct CellRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const CellRect&) const = default;
};

// The start of each cell along one axis: 0, then each next start is the previous start plus
// the previous size minus 1.
std::vector<int> CellStarts(std::span<const int> sizes);
// The grid's extent along one axis: the last cell's end (0 without cells); n cells of size w
// give n(w - 1) + 1.
int GridExtent(std::span<const int> sizes);

// The right edge (exclusive) of the bar filled in the bar cell `outer` for `fraction` of
// `scale`: the bar starts at the inner rectangle (outer shrunk by 2) and never passes its right
// edge; any positive fraction shows at least one pixel; zero, negative and NaN show none (the
// result is then the inner left edge).
int BarRight(const CellRect& outer, std::uint32_t scale, double fraction);

// The text a numeric static shows. Without a format: the integer in the locale's format with
// digit grouping, the double in the locale's format with 3 decimals. With a format: the format
// applied to the number when it holds exactly one conversion that suits the number's type
// (d i u o x X for integers, f F e E g G a A for doubles; flags, width, precision and length
// modifiers allowed, "%%" anywhere); any other format (no conversion, two conversions, "*",
// "%n", a conversion of the other type) is not applied and the locale's form is shown.
// The text is at most 255 bytes.
std::string StaticNumText(bool isDouble, std::uint32_t value, double doubleValue,
                          const std::optional<std::string>& format);

}  // namespace zx
