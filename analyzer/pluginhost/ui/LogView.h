#pragma once
// The log window: the tail of the notification log in a read-only text view, kept up to date as
// lines are written. It starts with the file's last 24000 bytes (behind the banner when there is
// more) and drops its oldest lines behind the banner when it grows past that (LogViewText).
//
// TLogEdit is the text view: the program's fixed font, scroll bars both ways, no editing (a typed
// character only beeps) and a context menu of Copy, Clear Log (empties the file and the window)
// and Select All. TLogView, a layout dialog whose frame's placement is kept under "Log Window
// Placement", holds it, fills it and receives the log's lines, from the e-mail thread too (they are
// passed to the user-interface thread).
//
// LogWindowController is the LogWindowHost the main frame installs: it creates the window on
// demand, lets the main frame put it into its frame (an MDI child), and closes it.

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string_view>

#include "analyzer/pluginhost/LogViewText.h"
#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/base/ui/LayoutDialog.h"

class QMenu;

namespace zx {

// Commands of the log window's context menu (the int in each QAction's data()).
inline constexpr int kCmdLogCopy = 24323;
inline constexpr int kCmdLogClear = 24326;
inline constexpr int kCmdLogSelectAll = 1106;
// The window's resource number, the settings name of its placement and its class key.
inline constexpr int kLogViewResource = 2104;
inline constexpr const char* kLogWindowPlacement = "Log Window Placement";
inline constexpr std::string_view kLogViewClassKey = "LogView";

class TLogEdit : public QPlainTextEdit {
 public:
  explicit TLogEdit(QWidget* parent = nullptr);
  // The context menu: Copy, Clear Log, Select All.
  QMenu* BuildContextMenu();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class TLogView : public LayoutDialog, public LogEcho {
 public:
  // Connects itself to the log and fills itself with the file's tail.
  explicit TLogView(QWidget* parent = nullptr);
  ~TLogView() override;

  // The caption: the product title and " Log".
  static QString Caption();
  const char* GetPlacementName() const override { return kLogWindowPlacement; }

  // Appends text (UTF-8, CRLF-ended lines) by the window's trimming rules.
  void AppendText(std::string_view text);
  void ClearText();
  TLogEdit* Edit() const { return edit_; }
  const LogViewText& Model() const { return model_; }

  // LogEcho: any thread.
  void LineWritten(std::string_view line) override;
  void LogCleared() override;

 private:
  TLogEdit* edit_;
  LogViewText model_;
};

class LogWindowController : public LogWindowHost {
 public:
  // Puts a new log view into the main frame and returns the window that holds it (the frame
  // closes that window); without a placer the view is a top-level window of its own.
  using Placer = std::function<QWidget*(TLogView* view)>;
  explicit LogWindowController(Placer placer = {});
  ~LogWindowController() override;

  void Show() override;
  void Close() override;
  bool Exists() const override;
  bool IsVisible() const override;
  TLogView* View() const { return view_; }

 private:
  Placer placer_;
  QPointer<TLogView> view_;
  QPointer<QWidget> frame_;
};

}  // namespace zx
