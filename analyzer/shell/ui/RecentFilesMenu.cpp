#include "analyzer/shell/ui/RecentFilesMenu.h"

#include <utility>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "analyzer/base/RecentFiles.h"
#include "analyzer/base/ui/WindowHelpers.h"

namespace zx {

namespace {

// The item's text for the menu: the mnemonic prefix as it stands, a "&" inside the path
// doubled so that it shows as itself.
QString MenuText(const std::string& text) {
  const std::size_t space = text.find(' ');
  if (space == std::string::npos || text.rfind('&', space) == std::string::npos) return QString::fromStdString(text);
  QString path = QString::fromStdString(text.substr(space + 1));
  path.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return QString::fromStdString(text.substr(0, space + 1)) + path;
}

QMenu* PopupWithRecentFiles(QMenuBar* bar) {
  for (QAction* action : bar->actions()) {
    if (QMenu* found = FindMenuWithCommand(action->menu(), kRecentFileFirstId)) return found;
  }
  return nullptr;
}

}  // namespace

void FillRecentFilesMenu(QMenu* popup, const std::vector<RecentMenuItem>& items) {
  if (popup == nullptr) return;
  popup->clear();
  for (const RecentMenuItem& item : items) {
    QAction* action = popup->addAction(MenuText(item.text));
    action->setData(item.id);
    action->setEnabled(item.enabled);
  }
}

void InstallRecentFilesMenu(QMenuBar* menuBar, std::function<void(QAction*)> onNewAction) {
  if (menuBar == nullptr) {
    SetRecentMenuBuilder({});
    return;
  }
  QPointer<QMenuBar> bar(menuBar);
  SetRecentMenuBuilder([bar, onNewAction = std::move(onNewAction)](const std::vector<RecentMenuItem>& items) {
    if (bar == nullptr) return;
    QMenu* popup = PopupWithRecentFiles(bar);
    if (popup == nullptr) return;
    FillRecentFilesMenu(popup, items);
    if (onNewAction) {
      for (QAction* action : popup->actions()) onNewAction(action);
    }
  });
  BuildRecentFilesMenu();
}

}  // namespace zx
