// Saving a window's placement and putting it back, refusing empty and off-screen rectangles.

#include "analyzer/base/ui/Placement.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zx
