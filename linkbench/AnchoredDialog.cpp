#include "linkbench/AnchoredDialog.h"

#include "linkbench/Preferences.h"
#include "platform/SettingsStore.h"

namespace zwl {

Rect ApplyAnchor(const Rect& control, unsigned flags, int dx, int dy) {
  Rect r = control;
  if (flags & kAnchorStretchRight) {
    r.right += dx;
  } else if (flags & kAnchorMoveRight) {
    r.left += dx;
    r.right += dx;
  }
  if (flags & kAnchorStretchBottom) {
    r.bottom += dy;
  } else if (flags & kAnchorMoveBottom) {
    r.top += dy;
    r.bottom += dy;
  }
  return r;
}

std::string WindowPositionsKey(std::string_view root, int screenWidth, int screenHeight) {
  std::string key(root);
  key += '\\';
  key += kWindowPositionsSection;
  key += "\\res" + std::to_string(screenWidth) + "X" + std::to_string(screenHeight);
  return key;
}

CAnchoredDialog::CAnchoredDialog(int dialogResource) : dialogResource_(dialogResource) {}

void CAnchoredDialog::AnchorControl(int controlId, unsigned flags) {
  if (flags == 0) return;
  anchors_.push_back((static_cast<std::uint32_t>(controlId) & 0xFFFFu) | ((flags & 0xFFFFu) << 16));
}

void CAnchoredDialog::OnCreate(Size windowSize) { minimum_ = windowSize; }

void CAnchoredDialog::OnSize(Size clientSize, AnchoredControls& controls) {
  if (last_) {
    const int dx = clientSize.width - last_->width;
    const int dy = clientSize.height - last_->height;
    for (const std::uint32_t entry : anchors_) {
      const int id = static_cast<int>(entry & 0xFFFFu);
      const unsigned flags = entry >> 16;
      if (auto rect = controls.ControlRect(id)) controls.MoveControl(id, ApplyAnchor(*rect, flags, dx, dy));
    }
    controls.RedrawAll();
  }
  last_ = clientSize;
}

void CAnchoredDialog::OnDestroy() {
  minimum_.reset();
  last_.reset();
}

std::optional<std::vector<std::uint8_t>> CAnchoredDialog::RestorePosition(const zw::SettingsStore& store,
                                                                          std::string_view root, Size screen,
                                                                          std::string_view caption) {
  return store.GetBinary(WindowPositionsKey(root, screen.width, screen.height), caption);
}

bool CAnchoredDialog::SavePosition(zw::SettingsStore& store, std::string_view root, Size screen,
                                   std::string_view caption, const std::vector<std::uint8_t>& placement) {
  return store.SetBinary(WindowPositionsKey(root, screen.width, screen.height), caption, placement);
}

Size CAnchoredDialog::CentredPosition(Size screen, Size client) {
  return {(screen.width - client.width) / 2, (screen.height - client.height) / 2};
}

}  // namespace zwl
