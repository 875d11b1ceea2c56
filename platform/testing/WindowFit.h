#pragma once
// The checks the window tests run on every window they open, as a user would look at it:
// - a top-level window lies inside the screen's available area, a child window of a main
//   window's client area inside that area;
// - a visible column of a list or grid is at least as wide as the widest text it shows in the
//   visible rows and as its heading (owner-drawn lists tell the texts their last paint cut short
//   in their "cutTexts" property);
// - a window's controls do not lie over each other and are not cut off by the window's edge.
// Each problem is one line naming the window.
//
// With ZW_WINDOW_SHOTS set to a folder, Shoot writes a window's picture there (the user guides'
// pictures are taken this way by scripts/window-check.sh).
//
// Only window tests include this header.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QVariant>

#include <set>
#include <string>
#include <vector>

namespace zw::test {

#ifdef ZW_TEST_SCREEN
// The offscreen platform's screen is made 1600x1000 before the application is, unless another
// platform was chosen (the window check runs on a real display).
inline const bool kTestScreen = [] {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + ZW_TEST_SCREEN);
  return true;
}();
#endif

// A picture's file name: `prefix` and the title's words in lower case, joined by dashes.
inline QString ShotName(const QString& prefix, QStringView title) {
  QString name = prefix;
  bool dash = false;
  for (QChar c : title) {
    if (c.isLetterOrNumber()) {
      name += c.toLower();
      dash = false;
    } else if (!dash) {
      name += '-';
      dash = true;
    }
  }
  while (name.endsWith('-')) name.chop(1);
  return name;
}

inline QString WindowLabel(const QWidget* w) {
  const QWidget* window = w->window();
  QString title = window->windowTitle();
  if (title.isEmpty()) title = window->objectName();
  if (title.isEmpty()) title = QString::fromLatin1(window->metaObject()->className());
  return QStringLiteral("\"%1\"").arg(title);
}

inline std::string Rect(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// The columns of one list or grid.
inline void CheckColumns(const QAbstractItemView& view, std::vector<std::string>& problems) {
  const std::string where = WindowLabel(&view).toStdString() + " " + view.metaObject()->className();
  const QVariant cut = view.property("cutTexts");
  if (cut.isValid()) {
    for (const QString& text : cut.toStringList()) problems.push_back(where + ": text cut short: \"" + text.toStdString() + "\"");
    return;
  }
  const QHeaderView* header = nullptr;
  if (auto* table = qobject_cast<const QTableView*>(&view)) header = table->horizontalHeader();
  if (auto* tree = qobject_cast<const QTreeView*>(&view)) header = tree->header();
  if (header == nullptr || view.model() == nullptr) return;
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int c = 0; c < header->count(); ++c) {
    const int width = header->sectionSize(c);
    if (header->isSectionHidden(c) || width <= 0) continue;
    const QString heading = view.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    int headingWidth = 0;
    for (const QString& line : heading.split('\n')) headingWidth = std::max(headingWidth, header->fontMetrics().horizontalAdvance(line));
    if (header->isVisible() && headingWidth > 0 && headingWidth + 2 * margin > width)
      problems.push_back(where + ": heading \"" + heading.toStdString() + "\" is " + std::to_string(headingWidth + 2 * margin) +
                         " wide, its column " + std::to_string(width));
    const int need = view.sizeHintForColumn(c);
    if (need > width + 1)
      problems.push_back(where + ": column \"" + heading.toStdString() + "\" (" + std::to_string(c) + ") is " + std::to_string(width) +
                         " wide, its widest visible text needs " + std::to_string(need));
  }
}

// Controls that lie over a sibling control, or past the edge of the widget they sit in.
inline void CheckControls(const QWidget& window, std::vector<std::string>& problems) {
  const auto isControl = [](const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           (qobject_cast<const QLabel*>(w) != nullptr && !static_cast<const QLabel*>(w)->text().isEmpty());
  };
  for (const QWidget* parent : window.findChildren<QWidget*>()) {
    if (!parent->isVisibleTo(&window) || qobject_cast<const QAbstractItemView*>(parent) != nullptr) continue;
    // Inside scrolling areas and tool bars the toolkit places the children itself.
    if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) != nullptr) continue;
    std::vector<const QWidget*> controls;
    for (const QObject* o : parent->children()) {
      auto* w = qobject_cast<const QWidget*>(o);
      if (w == nullptr || w->isWindow() || !w->isVisibleTo(&window) || !isControl(w)) continue;
      // Spin boxes and combo boxes hold line edits and buttons of their own.
      if (qobject_cast<const QAbstractSpinBox*>(parent) != nullptr || qobject_cast<const QComboBox*>(parent) != nullptr) continue;
      controls.push_back(w);
    }
    const std::string where = WindowLabel(parent).toStdString();
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const QRect a = controls[i]->geometry();
      const QRect inside = parent->rect().adjusted(-1, -1, 1, 1);
      if (!inside.contains(a) && parent->width() > 0 && parent->height() > 0)
        problems.push_back(where + ": " + controls[i]->metaObject()->className() + " \"" +
                           controls[i]->objectName().toStdString() + "\" at " + Rect(a) + " reaches past its parent's " +
                           Rect(parent->rect()));
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        const QRect overlap = a.intersected(controls[j]->geometry());
        if (overlap.width() > 2 && overlap.height() > 2)
          problems.push_back(where + ": " + controls[i]->metaObject()->className() + " at " + Rect(a) + " lies over " +
                             controls[j]->metaObject()->className() + " at " + Rect(controls[j]->geometry()));
      }
    }
  }
}

// Every check on `window` (a top-level window) and the child windows of its client areas.
inline std::vector<std::string> WindowFitProblems(const QWidget& window) {
  std::vector<std::string> problems;
  const std::string where = WindowLabel(&window).toStdString();
  if (const QScreen* screen = window.screen()) {
    const QRect area = screen->availableGeometry();
    if (!area.contains(window.frameGeometry()))
      problems.push_back(where + ": window at " + Rect(window.frameGeometry()) + " reaches past the screen's " + Rect(area));
  }
  for (const QMdiArea* client : window.findChildren<QMdiArea*>()) {
    const QRect area = client->viewport()->rect();
    for (const QMdiSubWindow* child : client->subWindowList()) {
      if (!child->isVisible() || child->isMinimized() || child->isMaximized()) continue;
      if (!area.contains(child->geometry()))
        problems.push_back(WindowLabel(child).toStdString() + " \"" + child->windowTitle().toStdString() + "\": child window at " +
                           Rect(child->geometry()) + " reaches past the client area's " + Rect(area));
    }
  }
  // The toolkit's own file dialog is not ours to size.
  for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
    if (view->isVisibleTo(&window) && view->width() > 0 && !view->window()->inherits("QFileDialog")) CheckColumns(*view, problems);
  }
  CheckControls(window, problems);
  return problems;
}

// Paints `window` (so that owner-drawn lists tell what they cut) and lets the paint's
// consequences (columns widened) settle, twice.
inline void PaintAndSettle(QWidget& window) {
  for (int i = 0; i < 2; ++i) {
    QApplication::processEvents();
    (void)window.grab();
    QApplication::processEvents();
  }
}

// Writes the picture of `window` as <ZW_WINDOW_SHOTS>/<name>.png when the variable is set.
inline void Shoot(QWidget& window, const QString& name) {
  const QString folder = qEnvironmentVariable("ZW_WINDOW_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  window.grab().save(folder + "/" + name + ".png");
}

// Every visible top-level widget, to tell the windows a command opens from those open before.
inline std::set<QWidget*> VisibleWindows() {
  std::set<QWidget*> shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) shown.insert(w);
  }
  return shown;
}

// The visible top-level windows a user looks at (no menus, tool tips or splash screens) other
// than those in `except`. Each is guarded: closing one window may delete another (a file
// dialog's popups), so a caller skips the ones that became null.
inline QList<QPointer<QWidget>> ShownWindows(const std::set<QWidget*>& except = {}) {
  QList<QPointer<QWidget>> shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (except.count(w) != 0 || !w->isVisible() || w->windowType() == Qt::ToolTip || w->windowType() == Qt::SplashScreen || w->inherits("QMenu")) continue;
    shown.append(w);
  }
  return shown;
}

// Presses Escape on `w`; a window that stays open is a problem (after `how`) and is closed.
inline void EscapeCloses(const QPointer<QWidget>& w, const std::string& how, std::vector<std::string>& problems) {
  if (w.isNull()) return;
  QTest::keyClick(w, Qt::Key_Escape);
  QApplication::processEvents();
  if (!w.isNull() && w->isVisible()) {
    problems.push_back(how + ": \"" + w->windowTitle().toStdString() + "\" stays open on Escape");
    w->close();
  }
}

}  // namespace zw::test
