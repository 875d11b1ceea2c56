#pragma once
// The analyzer's main window.
//
// TVaneMDIFrame is the main window: the menu bar built from the main menu table, the window
// shortcuts from the accelerator table, the "Standard" tool bar and the status bar with the three
// mode gadgets. Its caption is the product title with what the capture window adds (the adapter,
// SetCaption) and never follows a child window or a document. Its client area
// (zxMDIClient, MDIClient.h) holds the child windows (TVaneMDIChild, MDIChild.h).
//
// Commands travel from the focused widget through its parents (every widget that is a
// CommandTarget, and the view of the child frame around it) to the client, the frame and last
// the application object (FrameHost). Menus ask the same chain for their items' state each time
// they open; the tool-bar buttons are refreshed by a 200 ms timer.
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/shell/MenuTables.h"
#include "analyzer/shell/ui/MDIChild.h"
#include "analyzer/shell/UserTools.h"
#include "analyzer/shell/ui/MDIClient.h"

class QLabel;
class QMenu;
class QMimeData;
class QPrinter;
class QStatusBar;
class QTimer;
class QToolBar;

namespace zx {

struct Edition;
class TView;
class zxApp;

// What the frame needs of the application object. zxApp gives it in the program; tests give a
// fake.
class FrameHost {
 public:
  virtual ~FrameHost() = default;
  // The application's own routing (its command table, then the capture window): true when it
  // handled `id`.
  virtual bool Find(int id) = 0;
  virtual CommandState Query(int id) = 0;
  // The flag the child frames read while a printout runs.
  virtual bool& PrintingFlag() = 0;
  // Called when the main window closes: whether every window and document agrees.
  virtual bool CanClose() = 0;
  // Called while the main window is cleaned up, after its placement was stored.
  virtual void SaveWorkspace() = 0;
  // Files dropped on the main window or the client, in drop order.
  virtual void FilesDropped(const std::vector<std::string>& paths) = 0;
};

// Whether a usable default printer exists (tests replace it; null restores the real check).
void SetPrinterCheck(std::function<bool()> check);
bool DefaultPrinterUsable();

class TVaneMDIFrame : public QMainWindow, public CommandTarget {
 public:
  TVaneMDIFrame(const Edition& edition, FrameHost& host);
  // The program's frame over the application object.
  TVaneMDIFrame(const Edition& edition, zxApp& app);
  ~TVaneMDIFrame() override;

  zxMDIClient* Client() const { return client_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QStatusBar* StatusBar() const;
  // Frames `client` in a new child: icon `iconId`, the control id from `view` (null for windows
  // that are not views: then the widget's "controlId" property, else 0), the caption from the
  // window's title and the view's document. With `restoreMax` the new child comes up maximised
  // when the active child is; with a placement name the stored placement is applied (maximised
  // by the same test). Shown, active and on top.
  //
  // The tool bar and the status bar are made hidden: start-up shows them as the settings say.
  // Menu items (also those added later, such as the recent files) are routed by their data()
  // id when triggered; do not connect them again.
  TVaneMDIChild* AddChild(QWidget* client, TView* view, int iconId, const char* placement, bool restoreMax);
  // The main window's caption ("CableVane - eth0"); it stays whatever child is maximised.
  void SetCaption(const std::string& caption);
  // The frame agreed to close (the program's windows are cleaned up and it ends); a request to
  // come forward is no longer for it.
  bool ClosedForGood() const { return cleanedUp_; }
  // Switches status-bar gadget 10000, 10001 or 10002 to image 0, 1 or 2.
  void SetGadgetImage(int gadgetId, int image);
  int GadgetImage(int gadgetId) const;
  // The "Recent Files" pop-up of the File menu.
  QMenu* RecentFilesMenu() const { return recentFiles_; }
  // The client window of the active child; null without one.
  QWidget* ActiveClientWindow() const;
  // The routing chain: focus → parents (with the child's view) → client → frame → application.
  std::vector<CommandTarget*> CommandChain() const;

  // Runs `id` through the chain; false when nobody handled it.
  bool Route(int id);
  CommandState Query(int id) const;
  // Refreshes every menu item and tool-bar button from the chain now.
  void RefreshCommandStates();
  // The menu action of `id` (the first one), or null.
  QAction* ActionFor(int id) const;
  // Replaces every item of the pop-up that holds command `holdingId` with `items` (text, command,
  // greyed); the pop-up then holds the first new command. False when no pop-up holds it. The
  // plug-in host rebuilds the Apply Plug-In pop-up this way once the plug-ins are loaded.
  bool ReplacePopupItems(int holdingId, const std::vector<MenuItemDef>& items);

  bool DoCommand(int id) override;
  bool QueryCommand(int id, CommandState& state) override;

  // Printing of the active child (Print), the printer's page dialog (Page Setup). The printer
  // object is made on first need (by the enabler) and replaced when the default printer changes.
  bool PrintCommandEnabled();
  void PrintActiveChild();
  void PageSetup();
  QPrinter* Printer() const { return printer_.get(); }
  void ReplacePrinter();

  // A drop on the main window or the client: the local files among `mime`'s addresses go to
  // the application in drop order; other addresses are not packet files and are left out.
  void DropFiles(const QMimeData& mime);

  // The first start's show, with no stored place: the window opens at the toolkit's default
  // size and, when the first child (the capture window) comes, grows to show it whole; on a
  // screen too small for that it takes the whole work area.
  void ShowAtFirstStart();

  FrameHost& Host() { return host_; }
  const Edition& GetEdition() const { return edition_; }

  // Called when a child frame that framed a view has closed (its window is going).
  void SetViewClosedHook(std::function<void(TView&)> hook) { viewClosed_ = std::move(hook); }
  void ChildClosed(TVaneMDIChild& child);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildShortcuts();
  void RefreshMenu(QMenu* menu);
  void AddMenuItem(QMenu* menu, const MenuItemDef& item);
  void RebuildToolsMenu(QMenu* menu);
  // The Window menu's list of the open children, remade each time the menu opens.
  void RebuildWindowList(QMenu* menu);
  // Moves (and, when it is larger, shrinks) a child that reaches past the client area back into
  // it.
  void KeepInsideClient(QMdiSubWindow& child);
  // Makes the main window large enough for `child` at its size, within the screen's work area.
  void GrowFor(const QMdiSubWindow& child);
  void ApplyState(QAction* action, const CommandState& state);

  const Edition& edition_;
  QString caption_;  // the caption the window keeps
  std::unique_ptr<FrameHost> ownedHost_;
  FrameHost& host_;
  zxMDIClient* client_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QMenu* recentFiles_ = nullptr;
  QTimer* toolTimer_ = nullptr;
  CommandTable table_;
  std::multimap<int, QAction*> actions_;
  std::map<int, QLabel*> gadgets_;
  std::map<int, int> gadgetImages_;
  class AppTarget;
  std::unique_ptr<AppTarget> appTarget_;
  std::unique_ptr<QPrinter> printer_;
  std::function<void(TView&)> viewClosed_;
  long idleCount_ = 0;
  bool cleanedUp_ = false;
  bool growForFirstChild_ = false;
  UserToolList userTools_;
};

}  // namespace zx
