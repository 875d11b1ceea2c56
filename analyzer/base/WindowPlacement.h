#pragma once
// Window placement records: a window's show state, minimised and maximised positions and its
// normal rectangle, stored per kind of window in a settings section whose name ends in
// "Placement" ("Main Frame Placement", "Packet View Placement", ...), with the ten values
// wp.showCmd, wp.flags, wp.ptMinPosition.x/.y, wp.ptMaxPosition.x/.y, wp.left, wp.right, wp.top
// and wp.bottom. A stored rectangle that is empty or lies off the screen is never applied.
//
// This is the record and its rules; ui/Placement.h reads and applies it to a window.

#include <string_view>

namespace zx {

// Show commands as the record stores them.
inline constexpr int kShowHide = 0;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShowNoActivate = 4;
inline constexpr int kShowShow = 5;
inline constexpr int kShowMinimize = 6;
inline constexpr int kShowMinNoActive = 7;
inline constexpr int kShowNA = 8;
inline constexpr int kShowRestore = 9;
// wp.flags: a minimised window goes back to maximised when restored.
inline constexpr int kPlacementRestoreToMaximized = 0x0002;

// A rectangle with exclusive right and bottom edges.
struct PlacementRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PlacementRect&) const = default;
};

struct WindowPlacementRec {
  int showCmd = 0;
  int flags = 0;
  int minX = 0;
  int minY = 0;
  int maxX = 0;
  int maxY = 0;
  PlacementRect normal;
  bool operator==(const WindowPlacementRec&) const = default;
};

// Writes the ten values into `section` (each put is broadcast with its value name).
void WritePlacement(std::string_view section, const WindowPlacementRec& wp);
// Clears `wp` and reads the ten values, default 0 (a missing section is thereby written with
// zeros).
void ReadPlacement(std::string_view section, WindowPlacementRec& wp);

// Whether the normal rectangle is empty (left not below right, or top not below bottom).
bool PlacementEmpty(const PlacementRect& r);
// Whether the stored rectangle may be applied on `screen`: not empty and intersecting it.
bool PlacementUsable(const WindowPlacementRec& wp, const PlacementRect& screen);

// Reads `section` and decides what to apply: false (nothing to apply) without a section name or
// when the stored rectangle is not usable on `screen`; otherwise `out` holds the record with its
// show command replaced by `showCmd` unless that is -1.
bool PlacementToApply(std::string_view section, const PlacementRect& screen, int showCmd, WindowPlacementRec& out);

}  // namespace zx
