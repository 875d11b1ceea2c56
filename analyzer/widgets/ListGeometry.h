#pragma once
// Small geometry shared by the owner-drawn lists: rectangles and points in a list's client
// coordinates (left and top inclusive, right and bottom exclusive), the 11 x 11 check box square
// of a cell and the strokes of its check mark.

#include <array>

namespace zx {

struct ListPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ListPoint&) const = default;
};

struct ListRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const ListRect&) const = default;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(ListPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
};

// The check box square of a cell: left and top move in by 2 pixels, then the square is 11 x 11.
constexpr ListRect GetCheckBoxRect(ListRect cell) {
  const int left = cell.left + 2;
  const int top = cell.top + 2;
  return {left, top, left + 11, top + 11};
}

// One stroke of the check mark: from `a` through `b` to `c` (the end point not included).
struct CheckStroke {
  ListPoint a, b, c;
};
// The three parallel strokes of the check mark in a square whose top-left corner is (x, y).
constexpr std::array<CheckStroke, 3> CheckMarkStrokes(int x, int y) {
  return {{{{x + 2, y + 4}, {x + 4, y + 6}, {x + 9, y + 1}},
           {{x + 2, y + 5}, {x + 4, y + 7}, {x + 9, y + 2}},
           {{x + 2, y + 6}, {x + 4, y + 8}, {x + 9, y + 3}}}};
}

}  // namespace zx
