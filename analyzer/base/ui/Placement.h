#pragma once
// Saving and restoring a window's placement (size, position, show state) under a settings
// section of its own. The normal rectangle is the window's geometry in its parent's coordinates
// (the screen for a top-level window, the MDI area for a child frame) without the frame; the
// minimised position is recorded but never applied.

class QWidget;

namespace zx {

struct WindowPlacementRec;

// The window's placement as a record: show command 1 (normal), 2 (minimised) or 3 (maximised),
// never 0 (a hidden window is recorded as normal so that it comes back visible).
WindowPlacementRec CapturePlacement(const QWidget& window);

// Stores the placement of `window` under `section`; nothing without a section or a window.
void SaveWindowPlacement(const char* section, QWidget* window);

// Applies the placement stored under `section` to `frame`: returns true when it was applied;
// false without a section or a frame, or when the stored rectangle is empty or off the primary
// screen. A show command other than -1 replaces the stored one. The geometry and the window
// state are set; a frame that is not yet shown takes them when its owner shows it (show
// command 0 hides it).
bool RestoreWindowPlacement(const char* section, QWidget* frame, int showCmd = -1);

// Makes `window` remember its last normal geometry while it is maximised or minimised, for
// child frames (whose toolkit keeps no normal geometry of its own). RestoreWindowPlacement
// installs it.
void TrackNormalGeometry(QWidget* window);

}  // namespace zx
