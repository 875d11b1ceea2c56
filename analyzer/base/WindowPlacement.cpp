#include "analyzer/base/WindowPlacement.h"

#include <algorithm>

#include "analyzer/base/Prefs.h"

namespace zx {

void WritePlacement(std::string_view section, const WindowPlacementRec& wp) {
  PutPrefInt(section, "wp.showCmd", wp.showCmd);
  PutPrefInt(section, "wp.flags", wp.flags);
  PutPrefInt(section, "wp.ptMinPosition.x", wp.minX);
  PutPrefInt(section, "wp.ptMinPosition.y", wp.minY);
  PutPrefInt(section, "wp.ptMaxPosition.x", wp.maxX);
  PutPrefInt(section, "wp.ptMaxPosition.y", wp.maxY);
  PutPrefInt(section, "wp.left", wp.normal.left);
  PutPrefInt(section, "wp.right", wp.normal.right);
  PutPrefInt(section, "wp.top", wp.normal.top);
  PutPrefInt(section, "wp.bottom", wp.normal.bottom);
}

void ReadPlacement(std::string_view section, WindowPlacementRec& wp) {
  wp = WindowPlacementRec{};
  wp.showCmd = GetPrefInt(section, "wp.showCmd", 0);
  wp.flags = GetPrefInt(section, "wp.flags", 0);
  wp.minX = GetPrefInt(section, "wp.ptMinPosition.x", 0);
  wp.minY = GetPrefInt(section, "wp.ptMinPosition.y", 0);
  wp.maxX = GetPrefInt(section, "wp.ptMaxPosition.x", 0);
  wp.maxY = GetPrefInt(section, "wp.ptMaxPosition.y", 0);
  wp.normal.left = GetPrefInt(section, "wp.left", 0);
  wp.normal.right = GetPrefInt(section, "wp.right", 0);
  wp.normal.top = GetPrefInt(section, "wp.top", 0);
  wp.normal.bottom = GetPrefInt(section, "wp.bottom", 0);
}

bool PlacementEmpty(const PlacementRect& r) { return r.left >= r.right || r.top >= r.bottom; }

bool PlacementUsable(const WindowPlacementRec& wp, const PlacementRect& screen) {
  const PlacementRect& r = wp.normal;
  if (PlacementEmpty(r) || PlacementEmpty(screen)) return false;
  return std::max(r.left, screen.left) < std::min(r.right, screen.right) &&
         std::max(r.top, screen.top) < std::min(r.bottom, screen.bottom);
}

bool PlacementToApply(std::string_view section, const PlacementRect& screen, int showCmd, WindowPlacementRec& out) {
  if (section.empty()) return false;
  WindowPlacementRec wp;
  ReadPlacement(section, wp);
  if (!PlacementUsable(wp, screen)) return false;
  if (showCmd != -1) wp.showCmd = showCmd;
  out = wp;
  return true;
}

}  // namespace zx
