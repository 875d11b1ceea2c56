// The page keys of a property sheet inside a window whose menu names the same keys (the analyzer's
// Window menu has Ctrl+Tab and Ctrl+Shift+Tab for its next and previous windows, and a chart's
// options sheet is a child of the chart's window): the sheet's keys still turn its pages, from a
// list that has its own use for the keys too. A key two shortcuts claim went to neither.

#include "platform/ui/SheetPageKeys.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QListWidget>
#include <QMainWindow>
#include <QTabWidget>

#include "platform/testing/PageKeys.h"
#include "platform/testing/QtTestApp.h"

namespace zw {
namespace {

TEST(SheetPageKeysTest, TheKeysTurnThePagesWhereTheWindowsMenuNamesThemToo) {
  test::QtTestApp();
  QMainWindow window;
  int windowCommands = 0;
  for (const char* keys : {"Ctrl+Tab", "Ctrl+Shift+Tab", "Ctrl+PgDown", "Ctrl+PgUp"}) {
    auto* action = new QAction(&window);
    action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    QObject::connect(action, &QAction::triggered, [&windowCommands] { ++windowCommands; });
    window.addAction(action);
  }
  auto* pages = new QTabWidget(&window);
  window.setCentralWidget(pages);
  auto* list = new QListWidget;
  list->addItems({"one", "two", "three"});
  pages->addTab(list, "First");
  pages->addTab(new QListWidget, "Second");
  pages->addTab(new QListWidget, "Third");
  SheetPageKeys(pages);
  window.resize(400, 300);

  for (const test::PageKey& key : test::PageKeys()) {
    SCOPED_TRACE(key.name);
    const int expected = (0 + key.step + pages->count()) % pages->count();
    EXPECT_EQ(test::PageAfterKey(*pages, *list, key), expected);
  }
  EXPECT_EQ(windowCommands, 0) << "a page key went to the window's menu";
}

}  // namespace
}  // namespace zw
