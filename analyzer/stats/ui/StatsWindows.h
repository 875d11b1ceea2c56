#pragma once
// The Statistics menu's windows: the source, destination, dual and protocol windows, the detail
// window, the network window and the error window, opened in child frames of the main window.
#include <functional>
#include <map>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "analyzer/stats/ui/DetailStatsView.h"
#include "analyzer/stats/ui/ErrorStatsView.h"
#include "analyzer/stats/ui/NetworkStatsView.h"
#include "analyzer/stats/ui/StatView.h"
#include "analyzer/stats/ui/StatsWindowTable.h"

namespace zx {

class TView;

// The Statistics menu's windows for one capture document: finds or makes the node and protocol
// documents (a document goes with its last window), and opens each window in a child frame.
class StatsWindows {
 public:
  // `frame` puts a window into a child frame of the main window (with its model as the view
  // when it has one) and returns the frame; `mainWindow` parents the dialogs.
  struct Hooks {
    std::function<QWidget*(QWidget* window, TView* view, int iconId, const char* placement)> frame;
    std::function<QWidget*()> mainWindow;
    std::function<bool()> appClosing;
  };
  explicit StatsWindows(Hooks hooks);
  ~StatsWindows();

  // The window of `command`'s row of the table on the capture document (null for a command
  // that is not a statistics window's). A window of that kind on that document that is still
  // open is brought to the front instead of a second one.
  QWidget* Open(int command, zxCapDoc& doc);
  // Opens a detail window on a row's value.
  QWidget* OpenDetails(zxCapDoc& doc, const MediaSpec& subject);

  // The new windows of the table's rows (StatsWindowTable): the source, destination and dual
  // windows, the protocol window, the network and error windows, the summary window.
  NewStatsWindow OpenNodes(int command, zxCapDoc& doc);
  NewStatsWindow OpenProtocols(int command, zxCapDoc& doc);
  NewStatsWindow OpenCounters(int command, zxCapDoc& doc);
  NewStatsWindow OpenSummary(int command, zxCapDoc& doc);

 private:
  class Docs;
  QWidget* OpenNew(int command, zxCapDoc& doc);
  StatsWindowHost HostFor(zxCapDoc& doc);
  QWidget* Framed(QWidget* window, TView* view, int icon, const char* placement);
  Hooks hooks_;
  std::unique_ptr<Docs> docs_;
  // The open window (its frame) of each command and capture document.
  std::map<std::pair<int, const zxCapDoc*>, QPointer<QWidget>> open_;
};

}  // namespace zx
