// Saving a window's placement and putting it back, refusing empty and off-screen rectangles.

#include "analyzer/base/ui/Placement.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/WindowPlacement.h"
#include "analyzer/base/ui/tests/UiTestApp.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UiTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
  }
  void TearDown() override { SetPrefsStores(nullptr); }
  static QSize Screen() { return QGuiApplication::primaryScreen()->size(); }
};

TEST_F(PlacementTest, RoundTripOfATopLevelWindow) {
  QWidget a;
  a.setGeometry(100, 80, 300, 200);
  SaveWindowPlacement("Test Placement", &a);
  WindowPlacementRec wp;
  ReadPlacement("Test Placement", wp);
  EXPECT_EQ(wp.showCmd, kShowNormal);  // also for a window never shown
  EXPECT_EQ(wp.normal, (PlacementRect{100, 80, 400, 280}));

  QWidget b;
  b.setGeometry(0, 0, 50, 50);
  EXPECT_TRUE(RestoreWindowPlacement("Test Placement", &b));
  EXPECT_EQ(b.geometry(), QRect(100, 80, 300, 200));
  EXPECT_EQ(b.windowState(), Qt::WindowNoState);
}

TEST_F(PlacementTest, EmptyOrOffScreenRectanglesAreNotApplied) {
  struct Case {
    const char* name;
    PlacementRect r;
  };
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0}},
      {"right of the screen", {Screen().width(), 10, Screen().width() + 300, 200}},
      {"below the screen", {10, Screen().height() + 5, 300, Screen().height() + 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePlacement("Bad Placement", {kShowNormal, 0, 0, 0, 0, 0, c.r});
    QWidget w;
    w.setGeometry(5, 6, 70, 80);
    EXPECT_FALSE(RestoreWindowPlacement("Bad Placement", &w));
    EXPECT_EQ(w.geometry(), QRect(5, 6, 70, 80));
  }
  QWidget w;
  EXPECT_FALSE(RestoreWindowPlacement(nullptr, &w));
  EXPECT_FALSE(RestoreWindowPlacement("Test Placement", nullptr));
  EXPECT_FALSE(RestoreWindowPlacement("Never Saved Placement", &w));
}

TEST_F(PlacementTest, AShowCommandArgumentReplacesTheStoredOne) {
  WritePlacement("Main Frame Placement", {kShowNormal, 0, -1, -1, -1, -1, {20, 30, 420, 330}});
  QWidget w;
  EXPECT_TRUE(RestoreWindowPlacement("Main Frame Placement", &w, kShowMinimized));
  EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
  EXPECT_EQ(w.geometry(), QRect(20, 30, 400, 300));

  WritePlacement("Main Frame Placement", {kShowMaximized, 0, -1, -1, -1, -1, {20, 30, 420, 330}});
  QWidget m;
  EXPECT_TRUE(RestoreWindowPlacement("Main Frame Placement", &m));
  EXPECT_TRUE(m.windowState() & Qt::WindowMaximized);
}

TEST_F(PlacementTest, AMaximisedChildFrameKeepsItsNormalRectangle) {
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  QMdiSubWindow* sub = area.addSubWindow(new QWidget);
  TrackNormalGeometry(sub);
  sub->setGeometry(30, 40, 200, 150);
  sub->show();
  sub->showMaximized();
  ASSERT_TRUE(sub->isMaximized());
  SaveWindowPlacement("Packet View Placement", sub);
  WindowPlacementRec wp;
  ReadPlacement("Packet View Placement", wp);
  EXPECT_EQ(wp.showCmd, kShowMaximized);
  EXPECT_EQ(wp.normal, (PlacementRect{30, 40, 230, 190}));
}

// A rectangle is moved into the area and shrunk to it where it does not fit, but never below
// the least size: a place saved on a larger screen comes back whole on a smaller one.
TEST_F(PlacementTest, ARectangleIsFittedIntoTheArea) {
  struct Case {
    const char* name;
    QRect rect;
    QRect area;
    QSize least;
    QRect fitted;
  };
  const Case cases[] = {
      {"inside stays", {100, 80, 300, 200}, {0, 0, 1280, 1024}, {}, {100, 80, 300, 200}},
      {"a 1280x1000 main window on 800x600", {0, 0, 1280, 1000}, {0, 0, 800, 600}, {}, {0, 0, 800, 600}},
      {"the same, below a panel", {0, 0, 1280, 1000}, {0, 24, 800, 576}, {}, {0, 24, 800, 576}},
      {"past the right and bottom edges", {700, 500, 300, 200}, {0, 0, 800, 600}, {}, {500, 400, 300, 200}},
      {"left of and above the area", {-50, -20, 300, 200}, {10, 10, 800, 600}, {}, {10, 10, 300, 200}},
      {"a title bar only grows to the least size", {30, 40, 120, 28}, {0, 0, 800, 600}, {320, 240}, {30, 40, 320, 240}},
      {"the least size wins over a small area", {0, 0, 900, 700}, {0, 0, 400, 300}, {500, 350}, {0, 0, 500, 350}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitInside(c.rect, c.area, c.least), c.fitted);
  }
}

// A window first shown maximised never saves a normal size below its least size (the client
// window's minimum with the frame's edges), whatever size its frame was made with.
TEST_F(PlacementTest, AWindowFirstShownMaximisedSavesAtLeastItsLeastSize) {
  struct Case {
    const char* name;
    QSize made;
  };
  for (const Case c : {Case{"made as a title bar", {120, 28}}, Case{"made small", {200, 64}}, Case{"made large", {600, 450}}}) {
    SCOPED_TRACE(c.name);
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    auto* client = new QWidget;
    client->setMinimumSize(350, 240);
    QMdiSubWindow* sub = area.addSubWindow(client);
    TrackNormalGeometry(sub);
    sub->resize(c.made);
    sub->showMaximized();
    ASSERT_TRUE(sub->isMaximized());
    SaveWindowPlacement("Summary Statistics Placement", sub);
    WindowPlacementRec wp;
    ReadPlacement("Summary Statistics Placement", wp);
    EXPECT_EQ(wp.showCmd, kShowMaximized);
    EXPECT_GE(wp.normal.right - wp.normal.left, std::max(350, c.made.width()));
    EXPECT_GE(wp.normal.bottom - wp.normal.top, std::max(240, c.made.height()));
  }
}

// A top-level window's stored place is fitted into the screen's free area, its title bar and
// edges included, whatever screen it was saved on.
TEST_F(PlacementTest, ARestoredTopLevelPlaceIsFittedToTheScreen) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    PlacementRect saved;
  };
  const Case cases[] = {
      {"larger than the screen", {0, 0, free.width() + 480, free.height() + 400}},
      {"reaching past the bottom right", {free.width() / 2, free.height() / 2, free.width() + 200, free.height() + 100}},
      {"inside", {40, 60, 340, 260}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPlacementRec wp;
    wp.showCmd = kShowNormal;
    wp.normal = c.saved;
    WritePlacement("Main Frame Placement", wp);
    QWidget w;
    ASSERT_TRUE(RestoreWindowPlacement("Main Frame Placement", &w));
    EXPECT_TRUE(free.contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y() << " " << w.width() << "x" << w.height();
    EXPECT_GT(w.geometry().top(), free.top());  // room for the title bar
    if (c.saved.right <= free.width()) {
      EXPECT_EQ(w.geometry(), QRect(40, 60, 300, 200));
    }
  }
}

// A child frame saved as a tiled strip (narrower or lower than its whole window, which then
// scrolls) or stored at its least size by an older layout comes back at the size it was made
// with, as Cascade gives it back, whether the strip is restored or saved and restored; a size the
// user gave it that shows more than the whole window stays.
TEST_F(PlacementTest, AChildFrameSavedAsAStripComesBackAtASizeItsContentCanUse) {
  const QSize made(480, 360);
  // A frame over a list window whose least size is its header and one row.
  auto makeFrame = [&made](QMdiArea& area) {
    auto* client = new QWidget;
    client->setMinimumSize(160, 60);
    QMdiSubWindow* sub = area.addSubWindow(client);
    sub->setProperty(kMadeSizeProperty, made);
    return sub;
  };
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  const QSize whole = WholeSize(*makeFrame(area));
  ASSERT_LT(whole.width(), made.width());
  ASSERT_LT(whole.height(), made.height());
  struct Case {
    const char* name;
    QRect rect;
    QSize restored;
  };
  const Case cases[] = {
      {"one of seven tiled side by side", {228, 0, 114, 560}, {made.width(), 560}},
      {"one of seven tiled one above the other", {0, 240, 800, 80}, {800, made.height()}},
      {"at its least size", {30, 40, whole.width(), whole.height()}, made},
      {"sized by the user, larger than its whole window", {30, 40, whole.width() + 40, whole.height() + 30},
       whole + QSize(40, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("stored so");
      WindowPlacementRec wp;
      wp.showCmd = kShowNormal;
      wp.normal = {c.rect.left(), c.rect.top(), c.rect.left() + c.rect.width(), c.rect.top() + c.rect.height()};
      WritePlacement("Source Statistics Placement", wp);
      QMdiSubWindow* sub = makeFrame(area);
      ASSERT_TRUE(RestoreWindowPlacement("Source Statistics Placement", sub));
      EXPECT_EQ(sub->geometry(), QRect(c.rect.topLeft(), c.restored));
      sub->close();
    }
    {
      SCOPED_TRACE("saved so, then restored");
      QMdiSubWindow* was = makeFrame(area);
      was->show();
      was->setGeometry(c.rect);
      ASSERT_EQ(was->geometry(), c.rect);
      SaveWindowPlacement("Source Statistics Placement", was);
      was->close();
      QMdiSubWindow* sub = makeFrame(area);
      ASSERT_TRUE(RestoreWindowPlacement("Source Statistics Placement", sub));
      EXPECT_EQ(sub->geometry(), QRect(c.rect.topLeft(), c.restored));
      sub->close();
    }
  }
}

}  // namespace
}  // namespace zx
