// The resize rules of a dialog's children: what each helper measures and where the solver puts
// the child for other dialog sizes.

#include "analyzer/base/LayoutRules.h"

#include <gtest/gtest.h>

#include <climits>

namespace zx {
namespace {

// A dialog whose client area is 400 x 300 and whose window rectangle is 4 pixels larger on every
// side, so the helpers' measuring area (the window rectangle shrunk by 4) is the client area.
constexpr PlacementRect kDialog{-4, -4, 404, 304};
constexpr PlacementRect kClient{0, 0, 400, 300};

enum class Helper { Anchor, AnchorVertical, Stretch, AnchorRight };

ChildRules Measure(Helper h, const PlacementRect& child) {
  const ChildRules fresh = DefaultChildRules(child);
  switch (h) {
    case Helper::Anchor: return AnchorChildRules(kDialog, child, false, fresh);
    case Helper::AnchorVertical: return AnchorChildRules(kDialog, child, true, fresh);
    case Helper::Stretch: return StretchChildRules(kDialog, child, fresh);
    case Helper::AnchorRight: return AnchorChildRightRules(kClient, child, fresh);
  }
  return fresh;
}

TEST(LayoutRulesTest, ChildrenFollowTheDialog) {
  struct Case {
    const char* name;
    Helper helper;
    PlacementRect child;
    PlacementRect at800x600;
    PlacementRect at200x150;
  };
  const Case cases[] = {
      {"upper child: proportional, vertical place kept", Helper::Anchor, {100, 50, 200, 80},
       {200, 50, 400, 80}, {50, 50, 100, 80}},
      {"lower child: proportional, bottom margin and height kept", Helper::Anchor, {100, 250, 200, 280},
       {200, 550, 400, 580}, {50, 100, 100, 130}},
      {"centre exactly on the middle line stays", Helper::Anchor, {100, 135, 200, 165},
       {200, 135, 400, 165}, {50, 135, 100, 165}},
      {"percent truncated toward zero (133/400 = 33.25%)", Helper::Anchor, {133, 10, 267, 20},
       {264, 10, 528, 20}, {66, 10, 132, 20}},
      {"vertical only keeps the horizontal place", Helper::AnchorVertical, {100, 250, 200, 280},
       {100, 550, 200, 580}, {100, 100, 200, 130}},
      {"stretch grows and shrinks", Helper::Stretch, {10, 10, 390, 290},
       {10, 10, 790, 590}, {10, 10, 190, 140}},
      {"anchored right keeps margin and width", Helper::AnchorRight, {300, 10, 380, 30},
       {700, 10, 780, 30}, {100, 10, 180, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRules r = Measure(c.helper, c.child);
    EXPECT_EQ(ApplyRules(r, 800, 600), c.at800x600);
    EXPECT_EQ(ApplyRules(r, 200, 150), c.at200x150);
  }
}

TEST(LayoutRulesTest, MeasuresAgainstTheWindowRectangleAsDescribed) {
  // A real window rectangle (0,0)-(408,308): shrunk by 4 it is 400 x 300 with its origin at 4,4.
  const PlacementRect dialog{0, 0, 408, 308};
  const PlacementRect child{104, 254, 204, 284};  // 100,250 - 200,280 in the shrunk area
  const ChildRules a = AnchorChildRules(dialog, child, false, DefaultChildRules(child));
  EXPECT_EQ(a.left, (EdgeRule{EdgeRule::Percent, 25}));
  EXPECT_EQ(a.right, (EdgeRule{EdgeRule::Percent, 50}));
  EXPECT_EQ(a.bottom, (EdgeRule{EdgeRule::FromFar, 20}));
  EXPECT_EQ(a.top, (EdgeRule{EdgeRule::KeepSize, 30}));
  // AnchorChildRight does not shrink: 408 - 204 = 204.
  const ChildRules r = AnchorChildRightRules(dialog, child, DefaultChildRules(child));
  EXPECT_EQ(r.right, (EdgeRule{EdgeRule::FromFar, 204}));
  EXPECT_EQ(r.left, (EdgeRule{EdgeRule::KeepSize, 100}));
  // Rules not named by a helper stay as they were.
  EXPECT_EQ(r.top, DefaultChildRules(child).top);
  EXPECT_EQ(r.bottom, DefaultChildRules(child).bottom);
}

TEST(LayoutRulesTest, HelpersBuildOnEarlierRules) {
  const PlacementRect child{100, 250, 200, 280};
  ChildRules r = Measure(Helper::Anchor, child);
  r = StretchChildRules(kDialog, child, r);
  // The proportional left stays; right and bottom now keep their margins; the height stays.
  EXPECT_EQ(ApplyRules(r, 800, 600), (PlacementRect{200, 550, 600, 580}));
  // Without a helper a child keeps its place and size whatever the dialog's size.
  EXPECT_EQ(ApplyRules(DefaultChildRules(child), 50, 50), child);
}

TEST(LayoutRulesTest, ADialogWithoutWidthLeavesTheHorizontalRulesAlone) {
  const PlacementRect child{10, 250, 60, 280};
  const ChildRules fresh = DefaultChildRules(child);
  for (const PlacementRect dialog : {PlacementRect{-4, -4, 4, 304}, PlacementRect{-4, -4, 2, 304}}) {
    const ChildRules r = AnchorChildRules(dialog, child, false, fresh);
    EXPECT_EQ(r.left, fresh.left);
    EXPECT_EQ(r.right, fresh.right);
    EXPECT_EQ(r.bottom.kind, EdgeRule::FromFar);
  }
  // A child far outside a one-pixel-wide dialog gives a huge percentage: clamped, not undefined.
  const PlacementRect far{2000000000, 10, 2100000000, 20};
  const ChildRules r = AnchorChildRules({-4, -4, 5, 304}, far, false, DefaultChildRules(far));
  EXPECT_EQ(r.left.value, INT_MAX);
  const PlacementRect placed = ApplyRules(r, 100, 100);
  EXPECT_EQ(placed.left, INT_MAX);
}

}  // namespace
}  // namespace zx
