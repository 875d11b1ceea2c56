// Scrolling pages and windows kept on the screen: a window whose page fits keeps the page whole
// (no scroll bar, its minimum size the page's), one whose page is larger than the screen comes
// out no larger than the screen with its page scrolling, and a window placed off the screen or
// made larger than it is brought onto it.

#include "platform/ui/ScreenFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/testing/QtTestApp.h"

namespace zw {
namespace {

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

TEST(ScreenFitTest, PagesStayWholeWhereTheyFitAndScrollWhereTheyDoNot) {
  zw::test::QtTestApp();
  const QSize area = Area().size();
  struct Case {
    const char* what;
    QSize page;           // the least the page's controls need
    QSize made;           // the size the window is made with
    bool scrollsAcross;   // the page does not fit across: a horizontal scroll bar
    bool scrollsDown;     // ... nor down: a vertical one
  };
  const Case cases[] = {
      {"small page, small window", {200, 150}, {300, 200}, false, false},
      {"page wider than the made size", {area.width() * 3 / 4, 150}, {300, 200}, false, false},
      {"made larger than the screen", {200, 150}, area * 2, false, false},
      {"page taller than the screen", {200, area.height() * 2}, {300, 200}, false, true},
      {"page wider than the screen", {area.width() * 2, 150}, {300, 200}, true, false},
      {"page larger both ways", area * 2, area * 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    QVBoxLayout* contents = ScrollingContents(window);
    auto* block = new QWidget;
    block->setMinimumSize(c.page);
    contents->addWidget(block);
    window.resize(c.made);
    window.show();
    KeepOnScreen(window);
    QApplication::processEvents();
    EXPECT_TRUE(Area().contains(window.frameGeometry()));
    auto* page = dynamic_cast<ScrollingPage*>(window.findChild<QScrollArea*>());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->horizontalScrollBar()->isVisible(), c.scrollsAcross);
    EXPECT_EQ(page->verticalScrollBar()->isVisible(), c.scrollsDown);
    // A page that fits gets at least its controls' room without scrolling.
    if (!c.scrollsAcross) {
      EXPECT_GE(block->width(), c.page.width());
    }
    if (!c.scrollsDown) {
      EXPECT_GE(block->height(), c.page.height());
    }
  }
}

TEST(ScreenFitTest, AWindowOffTheScreenIsBroughtOntoIt) {
  zw::test::QtTestApp();
  const QRect area = Area();
  const QPoint places[] = {area.bottomRight() + QPoint(500, 500), area.topLeft() - QPoint(300, 300),
                           QPoint(area.right() - 50, area.top() + 10)};
  for (const QPoint& at : places) {
    QWidget window;
    window.resize(400, 300);
    window.move(at);
    window.show();
    KeepOnScreen(window);
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << at.x() << "," << at.y();
    EXPECT_EQ(window.size(), QSize(400, 300));
  }
}

}  // namespace
}  // namespace zw
