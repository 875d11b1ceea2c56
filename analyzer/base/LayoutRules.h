#pragma once
// The rules that make a resizable dialog's controls follow the dialog: each edge of a child is
// either kept where it is, kept at a percentage of the dialog's width or height, kept at a fixed
// distance from the dialog's right or bottom edge, or placed so that the child keeps its size.
// The three helpers measure a child once, from the current geometry, and the solver places it
// for any later dialog size:
//
// - AnchorChild: left and right edges proportional to the width (unless vertical-only); a child
//   whose vertical centre lies below the dialog's middle keeps its distance to the bottom edge
//   and its height; a child in the upper half (or on the middle line) keeps its vertical place.
// - StretchChild: left and top stay, right and bottom keep their distances to the dialog's right
//   and bottom edges, so the child grows and shrinks with the dialog.
// - AnchorChildRight: the right edge keeps its distance to the dialog's right edge and the
//   child keeps its width.
//
// All measures are pixels. `dialog` is the dialog's window rectangle and `child` the child's
// window rectangle, both in the coordinates of the dialog's client area; AnchorChild and
// StretchChild measure against the window rectangle shrunk by 4 pixels on every side,
// AnchorChildRight against the window rectangle itself. The solver places a child in the
// client area of the given size.

#include "analyzer/base/WindowPlacement.h"

namespace zx {

struct EdgeRule {
  enum Kind {
    Keep,       // the edge stays at `value` (a coordinate)
    KeepSize,   // the edge sits `value` pixels (the child's size) from the opposite edge
    Percent,    // the edge sits at `value` percent of the dialog's width or height
    FromFar,    // the edge sits `value` pixels before the dialog's right or bottom edge
  };
  Kind kind = Keep;
  int value = 0;
  bool operator==(const EdgeRule&) const = default;
};

struct ChildRules {
  EdgeRule left, right, top, bottom;
  bool operator==(const ChildRules&) const = default;
};

// The rules of a child no helper has measured: it keeps its place and size.
ChildRules DefaultChildRules(const PlacementRect& child);

ChildRules AnchorChildRules(const PlacementRect& dialog, const PlacementRect& child, bool verticalOnly,
                            const ChildRules& prev);
ChildRules StretchChildRules(const PlacementRect& dialog, const PlacementRect& child, const ChildRules& prev);
ChildRules AnchorChildRightRules(const PlacementRect& dialog, const PlacementRect& child, const ChildRules& prev);

// The child's rectangle in a client area of width x height.
PlacementRect ApplyRules(const ChildRules& rules, int width, int height);

}  // namespace zx
