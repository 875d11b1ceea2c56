#pragma once
// Saving and restoring a window's placement (size, position, show state) under a settings
// section of its own. The normal rectangle is the window's geometry in its parent's coordinates
// (the screen for a top-level window, the MDI area for a child frame) without the frame; the
// minimised position is recorded but never applied.

#include <QRect>
#include <QSize>

#include "platform/ui/ScreenFit.h"

class QWidget;

namespace zx {

struct WindowPlacementRec;

// The window's placement as a record: show command 1 (normal), 2 (minimised) or 3 (maximised),
// never 0 (a hidden window is recorded as normal so that it comes back visible). The normal
// size is never below the size that shows the whole window (WholeSize: a window only ever shown
// maximised has no normal size of its own, and a frame tiled into a strip where its window
// scrolls is stored at that size, which RestoreWindowPlacement knows as no usable one).
WindowPlacementRec CapturePlacement(const QWidget& window);

// `rect` moved and, where it does not fit, shrunk into `area`, but never below `least`.
using zw::FitInside;

// Set (true) on a child frame whose window stands in a scrolling viewport: the frame can be
// smaller than its window, which then scrolls.
inline constexpr const char* kScrollingFrameProperty = "scrollingFrame";

// The smallest size `window` can take: its own minimum, or that of the window it frames (a
// child frame's client window) with the frame's edges; a frame whose window scrolls in it has
// only its own (title bar, edges and scroll bars).
QSize LeastSize(const QWidget& window);

// The size at which a child frame shows its whole window without scrolling: the window's own
// least size with the frame's edges and title bar; for any other window its least size.
QSize WholeSize(const QWidget& window);

// Set on a child frame: the frame's size for the size its window was made with.
inline constexpr const char* kMadeSizeProperty = "madeSize";

// The size a window's content wants: the size it was made with (kMadeSizeProperty), never
// below its whole size.
QSize WantedSize(const QWidget& window);

// `size` when it shows more than the whole window in both directions; a size at or below that
// (a frame tiled into a strip where its window scrolls, or one stored at its least size) is none
// its content can use: it grows to the wanted size, as Cascade gives it back. A window whose
// controls scroll in a page of its own is whole at the page's size, not at its least size.
QSize UsableSize(const QWidget& window, QSize size);

// Set (true) by RestoreWindowPlacement on a child frame whose stored size UsableSize grew: its
// old place was one of a tiled layout, where the grown window would cover its neighbours.
inline constexpr const char* kSizeHealedProperty = "sizeHealed";

// Stores the placement of `window` under `section`; nothing without a section or a window.
void SaveWindowPlacement(const char* section, QWidget* window);

// Applies the placement stored under `section` to `frame`: returns true when it was applied;
// false without a section or a frame, or when the stored rectangle is empty or off the primary
// screen. A top-level window's rectangle is fitted into the screen's free area with room for
// its title bar and edges (a place saved on a larger screen comes back whole). A show command other than -1 replaces the stored one. The geometry and the window
// state are set; a frame that is not yet shown takes them when its owner shows it (show
// command 0 hides it).
bool RestoreWindowPlacement(const char* section, QWidget* frame, int showCmd = -1);

// Makes `window` remember its last normal geometry while it is maximised or minimised, for
// child frames (whose toolkit keeps no normal geometry of its own). RestoreWindowPlacement
// installs it.
void TrackNormalGeometry(QWidget* window);

}  // namespace zx
