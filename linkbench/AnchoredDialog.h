#pragma once
// CAnchoredDialog: the logic of a resizable dialog whose controls keep their distance to the
// right and bottom edges (anchors), that cannot be made smaller than its size at creation, and
// that keeps its placement per screen resolution under "2.0\Window Positions\res<W>X<H>" with the
// window caption as value name. The window layer feeds it sizes and control rectangles and stores
// the placement blob it is given; the arithmetic and the settings keys live here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zw {
class SettingsStore;
}

namespace zwl {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Anchor flags.
inline constexpr unsigned kAnchorMoveRight = 1;
inline constexpr unsigned kAnchorMoveBottom = 2;
inline constexpr unsigned kAnchorStretchRight = 4;   // takes precedence over 1
inline constexpr unsigned kAnchorStretchBottom = 8;  // takes precedence over 2

// One control rectangle moved by a size change of dx, dy under the flags.
Rect ApplyAnchor(const Rect& control, unsigned flags, int dx, int dy);

// The controls of a window as the anchor logic sees them.
class AnchoredControls {
 public:
  virtual ~AnchoredControls() = default;
  // The control's rectangle in client coordinates; nullopt when the control does not exist.
  virtual std::optional<Rect> ControlRect(int id) const = 0;
  virtual void MoveControl(int id, const Rect& rect) = 0;  // without repainting
  virtual void RedrawAll() {}                                // invalidate, erase, update now
};

// The key of the window positions for a screen size: root + "\2.0\Window Positions\res<W>X<H>".
std::string WindowPositionsKey(std::string_view root, int screenWidth, int screenHeight);

class CAnchoredDialog {
 public:
  explicit CAnchoredDialog(int dialogResource);
  virtual ~CAnchoredDialog() = default;

  int DialogResource() const { return dialogResource_; }

  // Appends one anchor entry (low 16 bits control id, high 16 bits flags); flags 0 add nothing.
  void AnchorControl(int controlId, unsigned flags);
  const std::vector<std::uint32_t>& Anchors() const { return anchors_; }

  // The window was created with this size: it becomes the minimum size.
  void OnCreate(Size windowSize);
  // The minimum tracking size, when one is recorded.
  std::optional<Size> MinimumSize() const { return minimum_; }
  // A new client size: after the first size message every anchored control that exists is moved
  // by the change, then the window is redrawn; the size is remembered.
  void OnSize(Size clientSize, AnchoredControls& controls);
  // The window goes: minimum and last sizes are forgotten.
  void OnDestroy();

  // Placement. Restore returns the stored placement blob for this screen size and caption, or
  // nullopt; then the window belongs at CentredPosition. Save stores the blob; false when the
  // store could not save.
  static std::optional<std::vector<std::uint8_t>> RestorePosition(const zw::SettingsStore& store,
                                                                  std::string_view root, Size screen,
                                                                  std::string_view caption);
  static bool SavePosition(zw::SettingsStore& store, std::string_view root, Size screen, std::string_view caption,
                           const std::vector<std::uint8_t>& placement);
  // ((screen width - client width) / 2, (screen height - client height) / 2).
  static Size CentredPosition(Size screen, Size client);

 private:
  int dialogResource_;
  std::vector<std::uint32_t> anchors_;
  std::optional<Size> minimum_;
  std::optional<Size> last_;
};

}  // namespace zwl
