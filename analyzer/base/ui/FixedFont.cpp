#include "analyzer/base/ui/FixedFont.h"

#include <cstdlib>

namespace zx {

QFont MakeFixedFont(const FixedFontSpec& spec) {
  QFont font(QString::fromStdString(spec.face));
  font.setStyleHint(QFont::Monospace, QFont::PreferMatch);
  font.setFixedPitch(true);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  int pixels = spec.height == 0 ? 12 : std::abs(spec.height);
  font.setPixelSize(pixels);
  return font;
}

const QFont& FixedQFont() {
  static const QFont font = MakeFixedFont(FixedFont());
  return font;
}

}  // namespace zx
