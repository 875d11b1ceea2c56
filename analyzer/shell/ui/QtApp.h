#pragma once
// QtApp: the windows side of the application object. It makes the main frame, places and
// shows the bars, wraps every document view and every other MDI window in a child frame, shows
// the splash window, opens help (F1 over a menu item shows that command's topic instead of
// running it; F1 elsewhere the contents), posts commands, brings the running copy forward when
// a second start asks, and refreshes the desktop's file-type caches in the background.
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "analyzer/shell/App.h"

class QWidget;

namespace zw {
class MessageSink;
}

namespace zx {

class TVaneMDIChild;
class TVaneMDIFrame;

class QtApp : public QObject, public AppUi {
 public:
  // `messages` shows every message box of the program, before and after the main window (null:
  // real message boxes, owned by the main window once there is one).
  explicit QtApp(const Edition& edition, zw::MessageSink* messages = nullptr);
  ~QtApp() override;

  // The application object the frame serves; set before zxApp::InitInstance.
  void Attach(zxApp& app) { app_ = &app; }
  TVaneMDIFrame* Frame() const { return frameGuard_ ? frame_ : nullptr; }

  // The window of a view, registered by the template's view factory before the view-made
  // notice; the child frame wraps it.
  void SetViewWindow(TView& view, QWidget* window);
  // Wraps a window that is no document view (decode, statistics, log windows) in a child frame
  // with its icon and, when given, the placement it keeps.
  TVaneMDIChild* CreateChildFrame(QWidget* window, int iconId = 1001, const char* placement = nullptr);

  // Deletes the main frame and its windows (after the message loop, before the application
  // object's shut-down).
  void DestroyMainFrame();

  // A later start asked for this copy: show a hidden or minimised main window and raise it.
  void BringForward();

  // Boxes without an owner (the `messages` given, or real ones); they outlive the main window and
  // the application object's shut-down.
  zw::MessageSink& OwnerlessMessages() const { return *ownerless_; }

  // The help page of this edition (HELP/<help file's stem>.html beside the program).
  std::filesystem::path HelpPage() const;

  // AppUi.
  void ShowMessageNoOwner(std::string_view text, unsigned flags) override;
  bool InitContextHelp() override;
  void Beep() override;
  void ShowSplash() override;
  bool CreateMainFrame() override;
  ToolBarPlace GetToolBarPlace() override;
  void DockToolBar(const ToolBarPlace& place) override;
  void UndockToolBar() override;
  bool ToolBarVisible() override;
  bool StatusBarVisible() override;
  void ToggleStatusBar() override;
  bool RestoreMainPlacement() override;
  void ShowMainDefault() override;
  void PostCommand(int id) override;
  std::vector<int> ChildControlIds() override;
  void WrapView(TView& view) override;
  bool WindowsCanClose() override;
  bool OpenHelp(int contextId) override;
  void CloseHelp() override;
  void FileTypesChanged(const std::filesystem::path& dataHome) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const Edition& edition_;
  zw::MessageSink* ownerless_;
  zw::MessageSink* given_;
  std::unique_ptr<zw::MessageSink> ownedSink_;
  std::unique_ptr<zw::MessageSink> frameSink_;
  zxApp* app_ = nullptr;
  // The frame, and a guard that tells whether it still lives (compared as a plain widget, also
  // while the frame is being destroyed).
  TVaneMDIFrame* frame_ = nullptr;
  QPointer<QWidget> frameGuard_;
  std::map<TView*, QPointer<QWidget>> viewWindows_;
};

}  // namespace zx
