// The fixed font follows the face and character height from the preferences and is fixed-pitch
// even where the named face is not installed.

#include "analyzer/base/ui/FixedFont.h"

#include <QFontInfo>
#include <gtest/gtest.h>

#include "UiTestApp.h"

namespace zx {
namespace {

TEST(FixedFontTest, FaceAndCharacterHeightFromTheSpec) {
  test::UiTestApp();
  struct Case {
    FixedFontSpec spec;
    int pixels;
  };
  const Case cases[] = {
      {{"Courier New", -12}, 12},
      {{"DejaVu Sans Mono", -15}, 15},
      {{"No Such Face", 0}, 12},
  };
  for (const Case& c : cases) {
    QFont font = MakeFixedFont(c.spec);
    EXPECT_EQ(font.family().toStdString(), c.spec.face);
    EXPECT_EQ(font.pixelSize(), c.pixels);
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_FALSE(font.italic());
    EXPECT_EQ(font.styleHint(), QFont::Monospace);
  }
}

}  // namespace
}  // namespace zx
