#pragma once
// The logic of the small picture and colour controls that several windows share:
//
// - TColorSelectorModel: a row of colour swatches over a caller's colour array. A click selects
//   the swatch under the pointer (notice 1 when the selection moved); a double click edits the
//   swatch's colour in the colour dialog (notice 2 on OK).
// - TColorWellModel: one colour; a click edits it in the colour dialog; every SetColor, also of
//   the colour already shown, sends notice 1.
// - The geometry of the bitmap control's borders and of the cel button's picture.
//
// The colour dialog is a ColorChooser, so that windows use the system dialog and tests give an
// answer of their own. It is handed the 16 custom colours, which it may change.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "analyzer/base/Prefs.h"
#include "analyzer/widgets/ListGeometry.h"

namespace zx {

// Runs the colour dialog starting at `initial` with the custom colours; nullopt on Cancel.
using ColorChooser = std::function<std::optional<ColorRef>(ColorRef initial, ColorTableArray& customColors)>;

inline constexpr int kColorSelectionChanged = 1;
inline constexpr int kColorEdited = 2;

class TColorSelectorModel {
 public:
  TColorSelectorModel(std::span<ColorRef> colors, ColorTableArray& customColors, int selection);

  int Count() const { return int(colors_.size()); }
  ColorRef Color(int i) const { return colors_[std::size_t(i)]; }
  int Selection() const { return selection_; }
  // Below 0 selects 0, at or beyond the count the last; -1 only when there are no swatches.
  void SetSelection(int index);

  // The swatch under client x in a selector `width` pixels wide (a width of 0 or less counts
  // as 1): truncate(count * x / width), kept inside the swatches.
  int IndexAt(int x, int width) const;
  // A button press: selects the swatch; notice 1 when the selection changed. Answers the
  // swatches to paint again (the old and the new selection).
  void ButtonDown(int x, int width);
  // A double click: edits the swatch's colour; notice 2 and true on OK.
  bool DoubleClick(int x, int width, const ColorChooser& chooser);

  // Swatch i's rectangle: width ÷ count pixels wide, the row centred, the full height.
  ListRect SwatchRect(int i, ListRect client) const;

  // Notices to the parent (1 selection changed, 2 colour edited).
  std::function<void(int code)> notify;
  // Swatch i needs painting again (-1: all).
  std::function<void(int swatch)> invalidate;

 private:
  std::span<ColorRef> colors_;
  ColorTableArray* custom_;
  int selection_ = 0;
};

class TColorWellModel {
 public:
  explicit TColorWellModel(ColorTableArray& customColors) : custom_(&customColors) {}

  ColorRef GetColor() const { return color_; }
  // Shows `color` and sends notice 1, also when it is the colour already shown.
  void SetColor(ColorRef color);
  // A click: the colour dialog; on OK SetColor with its answer.
  bool Click(const ColorChooser& chooser);

  std::function<void(int code)> notify;
  std::function<void()> repaint;

 private:
  ColorTableArray* custom_;
  ColorRef color_ = 0xFFFFFF;
};

// --- The bitmap control -----------------------------------------------------------------

// Border styles: 0 none, 1 thin frame, 2 sunken, 3 raised, 4 none with white shown as the button
// face colour.
inline constexpr int kBitmapSunken = 2;
inline constexpr int kBitmapWhiteAsFace = 4;
int BitmapBorderWidth(int style);
// The rectangle the border is drawn around: the client rectangle with its right and bottom edges
// moved outward by twice the border width, so only the top and left borders show.
ListRect BitmapBorderRect(ListRect client, int style);
// The offset that centres a picture of `picture` size in `area` (may be negative).
ListPoint CentredOffset(ListRect area, int pictureWidth, int pictureHeight);

enum class SystemColorRole { ButtonFace, ButtonShadow, ButtonHighlight, WindowFrame };
// The colours of the two rings of styles 2 and 3: [outer top-left, outer bottom-right, inner
// top-left, inner bottom-right].
std::array<SystemColorRole, 4> BitmapRingColors(int style);

// --- The cel button ---------------------------------------------------------------------

class CelButtonModel {
 public:
  CelButtonModel(int celCount) : count_(celCount) {}
  int Cel() const { return cel_; }
  int CelCount() const { return count_; }
  // Shows cel `index`; true (repaint) only when it differs from the cel shown.
  bool SetCel(int index);

 private:
  int count_;
  int cel_ = 0;
};

}  // namespace zx
