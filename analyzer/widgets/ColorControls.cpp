#include "analyzer/widgets/ColorControls.h"

#include <algorithm>

namespace zx {

TColorSelectorModel::TColorSelectorModel(std::span<ColorRef> colors, ColorTableArray& customColors, int selection)
    : colors_(colors), custom_(&customColors) {
  SetSelection(selection);
}

void TColorSelectorModel::SetSelection(int index) {
  if (Count() == 0) {
    selection_ = -1;
  } else {
    selection_ = std::clamp(index, 0, Count() - 1);
  }
  if (invalidate) invalidate(-1);
}

int TColorSelectorModel::IndexAt(int x, int width) const {
  if (Count() == 0) return -1;
  if (width <= 0) width = 1;
  const long long index = static_cast<long long>(Count()) * x / width;
  return int(std::clamp<long long>(index, 0, Count() - 1));
}

void TColorSelectorModel::ButtonDown(int x, int width) {
  if (Count() == 0) return;
  const int old = selection_;
  if (invalidate) invalidate(old);
  selection_ = IndexAt(x, width);
  if (invalidate) invalidate(selection_);
  if (selection_ != old && notify) notify(kColorSelectionChanged);
}

bool TColorSelectorModel::DoubleClick(int x, int width, const ColorChooser& chooser) {
  if (Count() == 0 || !chooser) return false;
  const int i = IndexAt(x, width);
  const auto chosen = chooser(colors_[std::size_t(i)], *custom_);
  if (!chosen) return false;
  colors_[std::size_t(i)] = *chosen;
  if (invalidate) invalidate(i);
  if (notify) notify(kColorEdited);
  return true;
}

ListRect TColorSelectorModel::SwatchRect(int i, ListRect client) const {
  if (Count() == 0) return {};
  const int width = client.Width();
  const int w = width / Count();
  const int pad = (width - Count() * w) / 2;
  const int left = client.left + pad + i * w;
  return {left, client.top, left + w, client.bottom};
}

void TColorWellModel::SetColor(ColorRef color) {
  color_ = color;
  if (repaint) repaint();
  if (notify) notify(1);
}

bool TColorWellModel::Click(const ColorChooser& chooser) {
  if (!chooser) return false;
  const auto chosen = chooser(color_, *custom_);
  if (!chosen) return false;
  SetColor(*chosen);
  return true;
}

int BitmapBorderWidth(int style) {
  switch (style) {
    case 1:
      return 1;
    case 2:
    case 3:
      return 2;
    default:
      return 0;
  }
}

ListRect BitmapBorderRect(ListRect client, int style) {
  const int b = BitmapBorderWidth(style);
  return {client.left, client.top, client.right + 2 * b, client.bottom + 2 * b};
}

ListPoint CentredOffset(ListRect area, int pictureWidth, int pictureHeight) {
  return {area.left + (area.Width() - pictureWidth) / 2, area.top + (area.Height() - pictureHeight) / 2};
}

std::array<SystemColorRole, 4> BitmapRingColors(int style) {
  using R = SystemColorRole;
  if (style == 3) return {R::ButtonHighlight, R::WindowFrame, R::ButtonFace, R::ButtonShadow};
  return {R::ButtonShadow, R::ButtonHighlight, R::WindowFrame, R::ButtonFace};
}

bool CelButtonModel::SetCel(int index) {
  if (index == cel_) return false;
  cel_ = index;
  return true;
}

}  // namespace zx
