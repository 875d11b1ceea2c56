// The colour selector and colour well (selection clamps, clicks, the colour dialog's answers and
// the notices they send), the bitmap control's border geometry and the cel button.
#include "analyzer/widgets/ColorControls.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace zx {
namespace {

struct SelectorFixture : ::testing::Test {
  std::array<ColorRef, 16> colors{};
  ColorTableArray custom{};
  std::vector<int> notices;
  TColorSelectorModel selector{colors, custom, 0};
  void SetUp() override {
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = ColorRef(i * 0x101010);
    selector.notify = [this](int code) { notices.push_back(code); };
  }
};

TEST_F(SelectorFixture, SelectionIsClampedToTheSwatches) {
  struct Case {
    int asked, selected;
  };
  for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{7, 7}, Case{15, 15}, Case{16 + 3, 15}}) {
    selector.SetSelection(c.asked);
    EXPECT_EQ(selector.Selection(), c.selected) << c.asked;
  }
  std::array<ColorRef, 0> none{};
  TColorSelectorModel empty(none, custom, 3);
  EXPECT_EQ(empty.Selection(), -1);
  empty.ButtonDown(10, 100);
  EXPECT_TRUE(empty.SwatchRect(0, {0, 0, 100, 20}).Empty());
}

TEST_F(SelectorFixture, ClicksSelectTheSwatchUnderThePointerAndNotifyOnlyAMove) {
  struct Case {
    int x, width, selected;
    bool notice;
  };
  const Case clicks[] = {
      {0, 160, 0, false}, {159, 160, 15, true}, {159, 160, 15, false}, {75, 160, 7, true},
      {80, 160, 8, true}, {5, 0, 15, true},     {5, -3, 15, false},    {-4, 160, 0, true},
  };
  for (const Case& c : clicks) {
    notices.clear();
    selector.ButtonDown(c.x, c.width);
    EXPECT_EQ(selector.Selection(), c.selected) << c.x << " of " << c.width;
    EXPECT_EQ(notices, c.notice ? std::vector<int>{kColorSelectionChanged} : std::vector<int>{}) << c.x;
  }
}

TEST_F(SelectorFixture, DoubleClickEditsTheColourOnOkOnly) {
  const auto before = colors;
  EXPECT_FALSE(selector.DoubleClick(30, 160, [](ColorRef, ColorTableArray&) { return std::nullopt; }));
  EXPECT_EQ(colors, before);
  EXPECT_TRUE(notices.empty());

  ColorRef offered = 0;
  EXPECT_TRUE(selector.DoubleClick(30, 160, [&](ColorRef initial, ColorTableArray& c) -> std::optional<ColorRef> {
    offered = initial;
    c[4] = 0xABCDEF;  // the dialog keeps the user's custom colours
    return 0x123456;
  }));
  EXPECT_EQ(offered, before[3]);
  EXPECT_EQ(colors[3], 0x123456u);
  EXPECT_EQ(custom[4], 0xABCDEFu);
  EXPECT_EQ(notices, std::vector<int>{kColorEdited});
}

TEST_F(SelectorFixture, SwatchesShareTheWidthAndTheRowIsCentred) {
  // 170 pixels for 16 swatches: 10 each, 5 pixels left over on each side.
  EXPECT_EQ(selector.SwatchRect(0, {0, 0, 170, 20}), (ListRect{5, 0, 15, 20}));
  EXPECT_EQ(selector.SwatchRect(15, {0, 0, 170, 20}), (ListRect{155, 0, 165, 20}));
}

TEST(ColorWell, EverySetColorNotifiesAndTheDialogChangesOnlyOnOk) {
  ColorTableArray custom{};
  TColorWellModel well(custom);
  std::vector<int> notices;
  int repaints = 0;
  well.notify = [&](int code) { notices.push_back(code); };
  well.repaint = [&] { ++repaints; };
  EXPECT_EQ(well.GetColor(), 0xFFFFFFu);
  well.SetColor(0xFFFFFF);
  well.SetColor(0xFFFFFF);
  EXPECT_EQ(notices, (std::vector<int>{1, 1}));
  EXPECT_EQ(repaints, 2);
  EXPECT_FALSE(well.Click([](ColorRef, ColorTableArray&) { return std::nullopt; }));
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_TRUE(well.Click([](ColorRef initial, ColorTableArray&) -> std::optional<ColorRef> { return initial ^ 0xFF; }));
  EXPECT_EQ(well.GetColor(), 0xFFFF00u);
  EXPECT_EQ(notices.size(), 3u);
}

TEST(BitmapControl, OnlyTheTopAndLeftBordersFallInsideTheControl) {
  const ListRect client{0, 0, 236, 173};
  struct Case {
    int style, width;
    ListRect border;
  };
  const Case cases[] = {{0, 0, {0, 0, 236, 173}},
                        {1, 1, {0, 0, 238, 175}},
                        {2, 2, {0, 0, 240, 177}},
                        {3, 2, {0, 0, 240, 177}},
                        {4, 0, {0, 0, 236, 173}}};
  for (const Case& c : cases) {
    EXPECT_EQ(BitmapBorderWidth(c.style), c.width) << c.style;
    EXPECT_EQ(BitmapBorderRect(client, c.style), c.border) << c.style;
  }
  // Sunken: shadow over highlight outside, frame over face inside; raised the other way.
  using R = SystemColorRole;
  EXPECT_EQ(BitmapRingColors(2), (std::array{R::ButtonShadow, R::ButtonHighlight, R::WindowFrame, R::ButtonFace}));
  EXPECT_EQ(BitmapRingColors(3), (std::array{R::ButtonHighlight, R::WindowFrame, R::ButtonFace, R::ButtonShadow}));
  // Centring rounds toward zero and goes negative for a picture larger than its place.
  EXPECT_EQ(CentredOffset({4, 4, 240, 177}, 232, 169), (ListPoint{6, 6}));
  EXPECT_EQ(CentredOffset({0, 0, 10, 10}, 13, 12), (ListPoint{-1, -1}));
}

TEST(CelButton, OnlyAnotherCelRepaints) {
  CelButtonModel cel(2);
  EXPECT_FALSE(cel.SetCel(0));
  EXPECT_TRUE(cel.SetCel(1));
  EXPECT_FALSE(cel.SetCel(1));
  EXPECT_EQ(cel.Cel(), 1);
}

}  // namespace
}  // namespace zx
