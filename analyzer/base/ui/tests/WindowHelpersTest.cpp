// Centring on the screen, finding the menu that holds a command, and long loops giving way.

#include "analyzer/base/ui/WindowHelpers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <thread>

#include "analyzer/base/ui/tests/UiTestApp.h"

namespace zx {
namespace {

TEST(WindowHelpersTest, CenteredOrigin) {
  struct Case {
    QRect screen;
    QSize window;
    QPoint expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {800, 600}, {560, 240}},
      {{0, 0, 1920, 1080}, {801, 601}, {559, 239}},      // odd remainders round toward zero
      {{0, 0, 800, 600}, {800, 600}, {0, 0}},
      {{0, 0, 800, 600}, {1000, 700}, {-100, -50}},      // larger than the screen: hangs over both sides
      {{0, 0, 800, 600}, {1001, 701}, {-100, -50}},
      {{1920, 0, 1280, 1024}, {280, 24}, {2420, 500}},   // a primary screen right of another one
      {{-1280, -200, 1280, 1024}, {0, 0}, {-640, 312}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenteredOrigin(c.screen, c.window), c.expected)
        << c.screen.x() << "," << c.screen.y() << " " << c.window.width() << "x" << c.window.height();
  }
}

TEST(WindowHelpersTest, CenterWindowMovesWithoutResizing) {
  test::UiTestApp();
  CenterWindowOnScreen(nullptr);  // nothing happens

  QWidget window;
  window.resize(300, 200);
  window.move(5, 7);
  CenterWindowOnScreen(&window);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window.size(), QSize(300, 200));
  EXPECT_EQ(window.frameGeometry().topLeft(), CenteredOrigin(screen, window.frameGeometry().size()));
  EXPECT_FALSE(window.isVisible());
}

QAction* AddCommand(QMenu& menu, const QString& text, int id) {
  QAction* action = menu.addAction(text);
  action->setData(id);
  return action;
}

// File (100, 101, Export > (110, Formats > (120, 121))), Edit (200), with a separator.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddCommand(top_, "Open", 100);
    top_.addSeparator();
    AddCommand(top_, "Save", 101);
    top_.addMenu(&exportMenu_);
    AddCommand(exportMenu_, "Text", 110);
    exportMenu_.addMenu(&formats_);
    AddCommand(formats_, "CSV", 120);
    AddCommand(formats_, "HTML", 121);
    top_.addMenu(&edit_);
    AddCommand(edit_, "Copy", 200);
  }

  QApplication& app_ = test::UiTestApp();  // before the menus
  QMenu top_{"File"};
  QMenu exportMenu_{"Export"};
  QMenu formats_{"Formats"};
  QMenu edit_{"Edit"};
};

TEST_F(MenuTest, FindsTheMenuThatHoldsTheCommand) {
  EXPECT_EQ(FindMenuWithCommand(&top_, 100), &top_);
  EXPECT_EQ(FindMenuWithCommand(&top_, 101), &top_);
  EXPECT_EQ(FindMenuWithCommand(&top_, 110), &exportMenu_);
  EXPECT_EQ(FindMenuWithCommand(&top_, 121), &formats_);  // second-level pop-up, not the top menu
  EXPECT_EQ(FindMenuWithCommand(&top_, 200), &edit_);
  EXPECT_EQ(FindMenuWithCommand(&exportMenu_, 120), &formats_);
  EXPECT_EQ(FindMenuWithCommand(&edit_, 100), nullptr);
}

TEST_F(MenuTest, AbsentCommandGivesNull) {
  EXPECT_EQ(FindMenuWithCommand(&top_, 999), nullptr);
  EXPECT_EQ(FindMenuWithCommand(nullptr, 100), nullptr);
  // Separators and items without an id match no command, not even 0.
  EXPECT_EQ(FindMenuWithCommand(&top_, 0), nullptr);
  top_.addAction("No id");
  EXPECT_EQ(FindMenuWithCommand(&top_, 0), nullptr);
}

TEST_F(MenuTest, PopupIsSearchedBeforeTheItemsAfterIt) {
  // The same id in a pop-up and in a later item of the top menu: the pop-up is searched first.
  AddCommand(top_, "Duplicate of CSV", 120);
  EXPECT_EQ(FindMenuWithCommand(&top_, 120), &formats_);
  // An earlier item of the top menu wins over a pop-up that comes after it.
  AddCommand(edit_, "Duplicate of Open", 100);
  EXPECT_EQ(FindMenuWithCommand(&top_, 100), &top_);
}

TEST(InputPendingTest, FalseOffTheUserInterfaceThread) {
  test::UiTestApp();
  bool pending = true;
  std::thread worker([&pending] { pending = UiInputPending(); });
  worker.join();
  EXPECT_FALSE(pending);
}

// The installed hook lets a long loop's waiting events in once the thread has been away from its
// event loop for the budget, and the budget starts again from there.
TEST(InputPendingTest, EventsAreLetInOnceTheBudgetIsSpent) {
  test::UiTestApp();
  const InputPendingHook previousInput = SetInputPendingHook(nullptr);
  const EventPumpHook previousPump = SetEventPumpHook(nullptr);
  InstallUiInputPending();
  int ran = 0;
  QTimer::singleShot(0, [&ran] { ++ran; });
  while (!IsInputPending()) {
  }
  LetEventsIn();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(UiInputPending());
  SetInputPendingHook(previousInput);
  SetEventPumpHook(previousPump);
}

}  // namespace
}  // namespace zx
