#pragma once
// zxMDIClient: the main window's client area that holds every child window, with the Window
// menu's commands (next, previous, close all, cascade, tile, arrange) and the print commands
// the frame installs.
#include <QMdiArea>

#include <functional>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/shell/ui/MDIChild.h"

namespace zx {

class zxMDIClient : public QMdiArea, public CommandTarget {
 public:
  // `scrollBars` comes from Display/ShowMainFrameScrollbars when the client is made.
  zxMDIClient(bool scrollBars, QWidget* parent = nullptr);

  // The children in the order the Window menu cycles them, the active one first.
  std::vector<TVaneMDIChild*> ChildrenActiveFirst() const;
  TVaneMDIChild* ActiveChild() const;

  // Close all: every child whose window agrees to close is closed; a refusing child stays. The
  // capture window (control id 2100) is left alone: closing it only hides or shows the main
  // window. Walks a copy of the list, so a child's answer cannot change which children are
  // asked.
  void CloseAll();
  // Cascade: the shown, not minimised children keep their normal sizes (grown back to the sizes
  // their windows were made with where they were made smaller, as by Tile; cut to the client area, never below
  // their least sizes) and are placed one title height apart from the top left, in their
  // stacking order; a window that would not fit from its step starts again at the top left.
  void Cascade();
  // Places `child` where Cascade would put it after the other shown, not minimised children
  // (at its normal size grown back to its made size, cut to the client area), leaving them as
  // they are: a window restored from a tiled strip comes back beside the others, its title bar
  // in view, not over them.
  void PlaceAsCascaded(QMdiSubWindow& child);
  void TileVertically();
  void TileHorizontally();
  // Side by side (vertically) or one above the other: the shown, not minimised children share
  // the client area in equal parts, none over another; a window whose content is larger than
  // its share scrolls in its frame.
  void Tile(bool vertically);
  void ArrangeIcons();
  // Moves `child` (neither maximised nor minimised) into the client area and, where it does not
  // fit, cuts it to the area (its window scrolls in it), never below the frame's least size.
  void KeepInside(QMdiSubWindow& child);

  // Idle-time work: every child's window is asked (LayoutDialog::IdleAction); true when at least
  // one wants more.
  bool IdleAction(long idleCount);

  bool DoCommand(int id) override;
  bool QueryCommand(int id, CommandState& state) override;

  // Print and Page Setup: `printable` answers the enabler, the handlers run the commands
  // (installed by the frame, which owns the printer).
  void SetPrintHandlers(std::function<bool()> printable, std::function<void()> print,
                        std::function<void()> pageSetup);

 protected:
  // Without scroll bars a window past the area's edge cannot be reached: when the area gets
  // smaller (the main window made smaller, or its bars settling at start-up after the windows
  // were restored), every window is kept inside.
  bool viewportEvent(QEvent* event) override;

 private:
  CommandTable table_;
  std::function<bool()> printable_;
  std::function<void()> print_, pageSetup_;
};

}  // namespace zx
