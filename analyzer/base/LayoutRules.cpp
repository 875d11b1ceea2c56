#include "analyzer/base/LayoutRules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace zx {

namespace {

// The measures every helper starts from: the child relative to the (possibly shrunk) dialog,
// and the dialog's width and height.
struct Measures {
  std::int64_t left, top, right, bottom;
  std::int64_t width, height;
};

Measures Measure(const PlacementRect& dialog, const PlacementRect& child, int shrink) {
  const std::int64_t dl = std::int64_t(dialog.left) + shrink;
  const std::int64_t dt = std::int64_t(dialog.top) + shrink;
  const std::int64_t dr = std::int64_t(dialog.right) - shrink;
  const std::int64_t db = std::int64_t(dialog.bottom) - shrink;
  return {child.left - dl, child.top - dt, child.right - dl, child.bottom - dt, dr - dl, db - dt};
}

int ToInt(std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// pos x 100 / extent, computed in floating point and truncated toward zero.
int PercentOf(std::int64_t pos, std::int64_t extent) {
  const double p = std::trunc(double(pos) * 100.0 / double(extent));
  return int(std::clamp(p, double(INT_MIN), double(INT_MAX)));
}

// One axis: the near (left/top) and far (right/bottom) edges for an extent of `size`.
void Solve(const EdgeRule& nearRule, const EdgeRule& farRule, int size, int& nearEdge, int& farEdge) {
  auto place = [size](const EdgeRule& r) -> std::int64_t {
    switch (r.kind) {
      case EdgeRule::Percent: return std::int64_t(size) * r.value / 100;
      case EdgeRule::FromFar: return std::int64_t(size) - r.value;
      case EdgeRule::Keep:
      case EdgeRule::KeepSize: break;
    }
    return r.value;
  };
  std::int64_t n = 0;
  std::int64_t f = 0;
  if (nearRule.kind == EdgeRule::KeepSize && farRule.kind == EdgeRule::KeepSize) {
    n = 0;
    f = farRule.value;
  } else if (nearRule.kind == EdgeRule::KeepSize) {
    f = place(farRule);
    n = f - nearRule.value;
  } else if (farRule.kind == EdgeRule::KeepSize) {
    n = place(nearRule);
    f = n + farRule.value;
  } else {
    n = place(nearRule);
    f = place(farRule);
  }
  nearEdge = ToInt(n);
  farEdge = ToInt(f);
}

}  // namespace

ChildRules DefaultChildRules(const PlacementRect& child) {
  ChildRules r;
  r.left = {EdgeRule::Keep, child.left};
  r.top = {EdgeRule::Keep, child.top};
  r.right = {EdgeRule::KeepSize, ToInt(std::int64_t(child.right) - child.left)};
  r.bottom = {EdgeRule::KeepSize, ToInt(std::int64_t(child.bottom) - child.top)};
  return r;
}

ChildRules AnchorChildRules(const PlacementRect& dialog, const PlacementRect& child, bool verticalOnly,
                            const ChildRules& prev) {
  const Measures m = Measure(dialog, child, 4);
  ChildRules r = prev;
  // Without a width there is no proportion to keep: the horizontal rules stay as they were.
  if (!verticalOnly && m.width > 0) {
    r.left = {EdgeRule::Percent, PercentOf(m.left, m.width)};
    r.right = {EdgeRule::Percent, PercentOf(m.right, m.width)};
  }
  const std::int64_t centre = m.top + (m.bottom - m.top) / 2;
  const std::int64_t middle = m.height / 2;
  if (centre > middle) {
    r.bottom = {EdgeRule::FromFar, ToInt(m.height - m.bottom)};
    r.top = {EdgeRule::KeepSize, ToInt(m.bottom - m.top)};
  }
  return r;
}

ChildRules StretchChildRules(const PlacementRect& dialog, const PlacementRect& child, const ChildRules& prev) {
  const Measures m = Measure(dialog, child, 4);
  ChildRules r = prev;
  r.right = {EdgeRule::FromFar, ToInt(m.width - m.right)};
  r.bottom = {EdgeRule::FromFar, ToInt(m.height - m.bottom)};
  return r;
}

ChildRules AnchorChildRightRules(const PlacementRect& dialog, const PlacementRect& child, const ChildRules& prev) {
  const Measures m = Measure(dialog, child, 0);
  ChildRules r = prev;
  r.right = {EdgeRule::FromFar, ToInt(m.width - m.right)};
  r.left = {EdgeRule::KeepSize, ToInt(m.right - m.left)};
  return r;
}

PlacementRect ApplyRules(const ChildRules& rules, int width, int height) {
  PlacementRect out;
  Solve(rules.left, rules.right, width, out.left, out.right);
  Solve(rules.top, rules.bottom, height, out.top, out.bottom);
  return out;
}

}  // namespace zx
