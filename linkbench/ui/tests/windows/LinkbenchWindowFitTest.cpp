// Every window of ZWLinkbench, opened from its menu command, as a user sees it on a 1600x1000
// screen: on the screen, its columns as wide as their text, its controls apart, a dialog that
// closes on Escape. Under scripts/window-check.sh the same run writes the windows' pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <set>

#include "linkbench/AppShell.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/ToolWindow.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/WindowFit.h"

namespace zwl::ui {
namespace {

QString ShotName(const QString& title) { return zw::test::ShotName(QStringLiteral("zwlinkbench-"), title); }

// Checks and pictures the windows shown since `before`; with `escape` closes each with Escape.
void LookAtNewWindows(const std::set<QWidget*>& before, const std::string& how, bool escape,
                      std::vector<std::string>& problems) {
  for (const QPointer<QWidget>& w : zw::test::ShownWindows(before)) {
    if (w.isNull()) continue;
    zw::test::PaintAndSettle(*w);
    if (w.isNull()) continue;
    for (const std::string& p : zw::test::WindowFitProblems(*w)) problems.push_back(how + ": " + p);
    zw::test::Shoot(*w, ShotName(w->windowTitle()));
    if (escape) zw::test::EscapeCloses(w, how, problems);
  }
}

TEST(LinkbenchWindowFit, EveryWindowFitsTheScreenAndItsText) {
  zw::test::QtTestApp();
  zw::test::TestFolder folder;
  zw::test::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
  zw::test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
  auto store = zw::SettingsStore::InMemory();
  Prefs().Bind(store.get());
  Prefs().LoadPreferences();
  Prefs().showTrayIcon = 0;
  std::vector<std::string> problems;
  {
    LinkbenchApp app(0);
    // The tool windows, each from its command; the first stays open so that the program goes on
    // while the others close.
    for (int tool = 1; tool <= kToolCount; ++tool) {
      const std::set<QWidget*> before = zw::test::VisibleWindows();
      app.OnCommand(kToolCommandBase + tool);
      QApplication::processEvents();
      // What the user types first goes to the first input field, not to a button.
      for (const QPointer<QWidget>& w : zw::test::ShownWindows(before)) {
        const QWidget* focus = w->focusWidget();
        if (!qobject_cast<const QLineEdit*>(focus) && !qobject_cast<const QComboBox*>(focus))
          problems.push_back("tool " + std::to_string(tool) + ": the focus starts on " +
                             (focus ? focus->metaObject()->className() : "nothing"));
      }
      LookAtNewWindows(before, "tool " + std::to_string(tool), tool != 1, problems);
    }
    // The dialogs of the menu.
    for (int command : {kCmdPreferences, kCmdPortDescriptions, kCmdAbout}) {
      const std::set<QWidget*> before = zw::test::VisibleWindows();
      QTimer::singleShot(500, [&] { LookAtNewWindows(before, "command " + std::to_string(command), true, problems); });
      app.OnCommand(command);
      QApplication::processEvents();
      LookAtNewWindows(before, "command " + std::to_string(command), true, problems);
    }
    for (ToolWindow* window : std::vector<ToolWindow*>(app.OpenTools())) window->close();
    QApplication::processEvents();
  }
  Prefs().Bind(nullptr);
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace zwl::ui
