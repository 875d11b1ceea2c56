#include "analyzer/widgets/ListDisplay.h"

namespace zx {

bool IsStripedRow(const ListDisplaySettings& s, int row) {
  if (!s.showStripes || s.stripeWidth <= 0 || row < 0) return false;
  return (unsigned(row) / unsigned(s.stripeWidth)) % 2 == 1;
}

ColorRef RowColor(const ListDisplaySettings& s, const SystemColors& sys, int row) {
  if (!s.showStripes) return sys.window;
  return IsStripedRow(s, row) ? s.stripedColor : s.unstripedColor;
}

RowBackground PlanRowBackground(const ListDisplaySettings& s, const SystemColors& sys, int row, bool selected,
                                ListRect rect, ListRect focusRect, ColorRef currentTextColor) {
  RowBackground b;
  b.rowColor = RowColor(s, sys, row);
  b.selected = selected;
  if (selected) {
    b.highlight = focusRect;
    b.setTextColor = true;
    b.textColor = sys.highlightText;
  } else {
    b.highlight = rect;
    if (currentTextColor == b.rowColor) {
      b.setTextColor = true;
      b.textColor = 0;
    }
  }
  return b;
}

ListDisplaySettings ReadListDisplaySettings() {
  ListDisplaySettings s;
  s.showStripes = GetPrefInt(kDisplaySection, "ShowStripes", 0) != 0;
  s.stripeWidth = GetPrefInt(kDisplaySection, "StripeWidth", 1);
  s.stripedColor = GetPrefColor(kDisplaySection, "StripedColor", 0xC0C0C0);
  s.unstripedColor = GetPrefColor(kDisplaySection, "UnstripedColor", 0xFFFFFF);
  s.showGridLines = GetPrefInt(kDisplaySection, "ShowGridLines", 1) != 0;
  s.gridColor = GetPrefColor(kDisplaySection, "GridColor", 0x808080);
  return s;
}

TListDisplayPrefs::~TListDisplayPrefs() = default;

void TListDisplayPrefs::Setup() {
  AddPrefsListener(this);
  settings_ = ReadListDisplaySettings();
}

void TListDisplayPrefs::Notify(std::int32_t code, std::intptr_t param) {
  if (code != PrefChangedCode) return;
  const std::string_view name = PrefNameFromParam(param);
  ListDisplaySettings& s = settings_;
  if (name == "ShowStripes") {
    s.showStripes = GetPrefInt(kDisplaySection, name, 0) != 0;
  } else if (name == "StripeWidth") {
    s.stripeWidth = GetPrefInt(kDisplaySection, name, 1);
  } else if (name == "StripedColor") {
    s.stripedColor = GetPrefColor(kDisplaySection, name, 0xC0C0C0);
  } else if (name == "UnstripedColor") {
    s.unstripedColor = GetPrefColor(kDisplaySection, name, 0xFFFFFF);
  } else if (name == "ShowGridLines") {
    s.showGridLines = GetPrefInt(kDisplaySection, name, 1) != 0;
  } else if (name == "GridColor") {
    s.gridColor = GetPrefColor(kDisplaySection, name, 0x808080);
  } else {
    return;
  }
  if (repaint) repaint();
}

}  // namespace zx
