#pragma once
// How every striped list of the analyzer looks: the six Display values (stripes on, rows per
// stripe band, the two band colours, grid lines and their colour), kept current by a listener on
// the preference broadcast, and the rules that turn them into the colours of a row.
//
// TListDisplayPrefs reads the six values when it is set up and afterwards re-reads exactly the
// value a preference write names (an exact, case-sensitive match), then asks its list to paint
// again; a write of any other name changes nothing and repaints nothing.

#include <array>
#include <functional>
#include <string_view>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/widgets/ListGeometry.h"

namespace zx {

inline constexpr std::string_view kDisplaySection = "Display";

struct ListDisplaySettings {
  bool showStripes = false;            // "ShowStripes", default 0
  int stripeWidth = 1;                 // "StripeWidth", rows per band, default 1
  ColorRef stripedColor = 0xC0C0C0;    // "StripedColor"
  ColorRef unstripedColor = 0xFFFFFF;  // "UnstripedColor"
  bool showGridLines = true;           // "ShowGridLines", default 1
  ColorRef gridColor = 0x808080;       // "GridColor"
  bool operator==(const ListDisplaySettings&) const = default;
};

// The names of the six values, in the order above.
inline constexpr std::array<std::string_view, 6> kListDisplayNames = {"ShowStripes",    "StripeWidth",   "StripedColor",
                                                                      "UnstripedColor", "ShowGridLines", "GridColor"};

// Whether `row` lies in a striped band: stripes on, a width above 0 and (row / width) odd.
bool IsStripedRow(const ListDisplaySettings& s, int row);

// The system colours a row's painting uses.
struct SystemColors {
  ColorRef window = 0xFFFFFF;
  ColorRef highlight = 0xD77800;  // 0x00BBGGRR
  ColorRef highlightText = 0xFFFFFF;
};

// How one row's background is painted: the whole row in `rowColor`; when selected, the part
// from `highlight.left` to `highlight.right` in the highlight colour instead (the rest keeps the
// row colour); the text colour that follows (`textColor` unset: the painter's own).
struct RowBackground {
  ColorRef rowColor = 0;
  bool selected = false;
  ListRect highlight;  // the adjusted rectangle of a selected row
  bool setTextColor = false;
  ColorRef textColor = 0;
};

// The row colour: the band colour with stripes on, the system window colour with stripes off.
ColorRef RowColor(const ListDisplaySettings& s, const SystemColors& sys, int row);
// The background of `row` in `rect`; `focusRect` is `rect` as the list narrows it for the
// selection (AdjustFocusRect). An unselected row whose painter's text colour equals its colour
// gets black text.
RowBackground PlanRowBackground(const ListDisplaySettings& s, const SystemColors& sys, int row, bool selected,
                                ListRect rect, ListRect focusRect, ColorRef currentTextColor);

// Reads the six values from the Display section (missing ones are written with their defaults).
ListDisplaySettings ReadListDisplaySettings();

class TListDisplayPrefs : public TListener {
 public:
  TListDisplayPrefs() = default;
  ~TListDisplayPrefs() override;
  TListDisplayPrefs(const TListDisplayPrefs&) = delete;
  TListDisplayPrefs& operator=(const TListDisplayPrefs&) = delete;

  // Attaches to the preference broadcast and reads the six values.
  void Setup();
  const ListDisplaySettings& Settings() const { return settings_; }

  void Notify(std::int32_t code, std::intptr_t param) override;

  // Called after a value changed (the list paints again).
  std::function<void()> repaint;

 private:
  ListDisplaySettings settings_;
};

}  // namespace zx
