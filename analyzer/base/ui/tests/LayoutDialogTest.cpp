// The window bases: children following a resized dialog, Escape and Cancel, the placement saved
// on close, the dialog view's close check and the header-over-list container.

#include "analyzer/base/ui/LayoutDialog.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QInputDevice>
#include <QKeyEvent>
#include <QPointingDevice>

#include "analyzer/base/DocView.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/WindowPlacement.h"
#include "analyzer/base/ui/tests/UiTestApp.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

// Input devices of our own for the synthesized events. The offscreen platform registers none, and
// a default device made on the fly would be destroyed with the application after the toolkit's
// device list at exit; these live for the whole run instead.
const QPointingDevice* Mouse() {
  static const QPointingDevice* mouse = new QPointingDevice("test mouse", 1, QInputDevice::DeviceType::Mouse,
                                                            QPointingDevice::PointerType::Generic,
                                                            QInputDevice::Capability::Position, 1, 3);
  return mouse;
}
const QInputDevice* Keyboard() {
  static const QInputDevice* keyboard = new QInputDevice("test keyboard", 2, QInputDevice::DeviceType::Keyboard);
  return keyboard;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier, Mouse());
  QApplication::sendEvent(w, &e);
}

// Key presses go straight to the dialog's handler: the application's shortcut pass would make
// a keyboard device of its own.
class KeyedDialog : public LayoutDialog {
 public:
  using LayoutDialog::LayoutDialog;
  void Press(QKeyEvent* e) { keyPressEvent(e); }
};

class NamedDialog : public LayoutDialog {
 public:
  NamedDialog(QWidget* parent, const char* name) : LayoutDialog(parent, 1234), name_(name) {}
  const char* GetPlacementName() const override { return name_; }

 private:
  const char* name_;
};

struct PutCounter : TListener {
  int puts = 0;
  void Notify(std::int32_t code, std::intptr_t) override {
    if (code == PrefChangedCode) ++puts;
  }
};

class LayoutDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UiTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    AddPrefsListener(&counter);
  }
  void TearDown() override {
    RemovePrefsListener(&counter);
    SetPrefsStores(nullptr);
  }
  PutCounter counter;
};

TEST_F(LayoutDialogTest, ChildrenFollowTheirRulesAndOthersStay) {
  LayoutDialog d(nullptr, 100);
  d.resize(400, 300);
  auto* upper = new QWidget(&d);
  upper->setGeometry(100, 50, 100, 30);
  auto* lower = new QWidget(&d);
  lower->setGeometry(100, 250, 100, 30);
  auto* list = new QWidget(&d);
  list->setGeometry(10, 10, 380, 280);
  auto* button = new QWidget(&d);
  button->setGeometry(300, 10, 80, 20);
  auto* plain = new QWidget(&d);
  plain->setGeometry(5, 5, 20, 20);
  d.AnchorChild(upper, false);
  d.AnchorChild(lower, false);
  d.StretchChild(list);
  d.AnchorChildRight(button);
  d.show();

  d.RelayoutChildren();  // at the measured size nothing moves
  EXPECT_EQ(lower->geometry(), QRect(100, 250, 100, 30));
  EXPECT_EQ(list->geometry(), QRect(10, 10, 380, 280));

  d.resize(800, 600);
  EXPECT_EQ(upper->geometry(), QRect(200, 50, 200, 30));
  EXPECT_EQ(lower->geometry(), QRect(200, 550, 200, 30));
  EXPECT_EQ(list->geometry(), QRect(10, 10, 780, 580));
  EXPECT_EQ(button->geometry(), QRect(700, 10, 80, 20));
  EXPECT_EQ(plain->geometry(), QRect(5, 5, 20, 20));
  EXPECT_EQ(ControlIdOf(&d), 100);
  EXPECT_TRUE(d.windowTitle().isEmpty());
}

TEST_F(LayoutDialogTest, EscapeClosesOnlyWithACancelControl) {
  enum class Cancel { None, ById, Named };
  struct Case {
    const char* name;
    Cancel cancel;
    bool closes;
  };
  for (const Case& c : {Case{"no cancel control", Cancel::None, false}, Case{"a control with id 2", Cancel::ById, true},
                        Case{"a named cancel control", Cancel::Named, true}}) {
    SCOPED_TRACE(c.name);
    QMdiArea area;
    auto* dialog = new KeyedDialog(nullptr, 100);
    auto* ok = new QPushButton("OK", dialog);
    SetControlId(ok, 1);
    if (c.cancel == Cancel::ById) SetControlId(new QPushButton("Cancel", dialog), 2);
    if (c.cancel == Cancel::Named) dialog->SetCancelControl(new QPushButton("Close", dialog));
    QMdiSubWindow* sub = area.addSubWindow(dialog);
    area.show();
    sub->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 0, 0, 0, QString(), false, 1, Keyboard());
    dialog->Press(&escape);
    EXPECT_EQ(sub->isVisible(), !c.closes);
  }
}

TEST_F(LayoutDialogTest, PlacementIsSavedOnceAndOnlyUnderAName) {
  QMdiArea area;
  area.resize(800, 600);
  auto* named = new NamedDialog(nullptr, "Size Stats Placement");
  QMdiSubWindow* sub = area.addSubWindow(named);
  sub->setGeometry(20, 30, 300, 200);
  area.show();
  sub->show();
  counter.puts = 0;
  EXPECT_TRUE(sub->close());
  EXPECT_EQ(counter.puts, 10);
  WindowPlacementRec wp;
  ReadPlacement("Size Stats Placement", wp);
  EXPECT_EQ(wp.normal, (PlacementRect{20, 30, 320, 230}));
  counter.puts = 0;
  named->CleanupWindow();
  EXPECT_EQ(counter.puts, 0);

  auto* unnamed = new LayoutDialog(nullptr, 101);
  QMdiSubWindow* sub2 = area.addSubWindow(unnamed);
  sub2->show();
  EXPECT_TRUE(sub2->close());
  EXPECT_EQ(counter.puts, 0);
  EXPECT_TRUE(unnamed->CleanedUp());
}

class FixedDialog : public LayoutDialog {
 public:
  using LayoutDialog::LayoutDialog;
  bool IsSizable() const override { return false; }
};

TEST_F(LayoutDialogTest, AFormThatCannotBeResizedFixesItsFrame) {
  QMdiArea area;
  area.resize(800, 600);
  QMdiSubWindow* fixed = area.addSubWindow(new FixedDialog(nullptr, 102));
  fixed->resize(300, 200);
  QMdiSubWindow* sizable = area.addSubWindow(new LayoutDialog(nullptr, 103));
  sizable->resize(300, 200);
  area.show();
  fixed->show();
  sizable->show();
  EXPECT_EQ(fixed->minimumSize(), QSize(300, 200));
  EXPECT_EQ(fixed->maximumSize(), QSize(300, 200));
  EXPECT_NE(sizable->maximumSize(), QSize(300, 200));
}

class RefusingDoc : public TDocument {
 public:
  bool CanClose() override { return agree; }
  bool agree = false;
};

class PlainView : public TView {
 public:
  using TView::TView;
  std::string_view GetViewName() const override { return TDialogView::kViewName; }
};

TEST_F(LayoutDialogTest, DialogViewClosesOnlyWhenTheDocumentAgrees) {
  RefusingDoc doc;
  auto* view = new PlainView(doc);  // the document deletes its views
  QMdiArea area;
  auto* window = new TDialogView(*view, nullptr, 2100);
  QMdiSubWindow* sub = area.addSubWindow(window);
  area.show();
  sub->show();
  EXPECT_FALSE(sub->close());
  EXPECT_TRUE(sub->isVisible());
  EXPECT_FALSE(window->CleanedUp());
  doc.agree = true;
  EXPECT_TRUE(sub->close());
  EXPECT_EQ(&window->View(), view);
  EXPECT_TRUE(window->OwnsWindow(window));
  auto* child = new QWidget(window);
  auto* grandChild = new QWidget(child);
  EXPECT_TRUE(window->OwnsWindow(child));
  EXPECT_FALSE(window->OwnsWindow(grandChild));
  EXPECT_FALSE(window->OwnsWindow(nullptr));
}

// A container 300 x 200 with three 200-pixel columns over a list that scrolls horizontally.
class ListLayoutTest : public LayoutDialogTest {
 protected:
  void SetUp() override {
    LayoutDialogTest::SetUp();
    container.resize(300, 200);
    header = new QHeaderView(Qt::Horizontal, &container);
    header->setModel(&columns);
    columns.setColumnCount(3);
    header->setMinimumSectionSize(1);
    for (int i = 0; i < 3; ++i) header->resizeSection(i, 200);
    header->resize(300, 20);
    list = new QListView(&container);
    list->setModel(&rows);
    rows.setStringList({QString(200, QLatin1Char('x')), "b"});
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    container.SetWindows(header, list);
    container.Layout();
    container.show();
    container.UpdateHorizontalExtent();
  }
  QApplication& app = test::UiTestApp();  // before any widget member
  TListLayoutWindow container{nullptr};
  QStandardItemModel columns;
  QStringListModel rows;
  QHeaderView* header = nullptr;
  QListView* list = nullptr;
};

TEST_F(ListLayoutTest, HeaderFollowsTheListsScrollPosition) {
  EXPECT_EQ(container.HorizontalExtent(), 600);
  EXPECT_EQ(list->geometry(), QRect(0, 20, 300, 180));
  list->horizontalScrollBar()->setValue(50);
  EXPECT_EQ(header->geometry(), QRect(-50, 0, 350, 20));
  container.resize(400, 250);
  EXPECT_EQ(list->geometry(), QRect(0, 20, 400, 230));
  EXPECT_EQ(header->geometry().width(), 400 + list->horizontalScrollBar()->value());
}

TEST_F(ListLayoutTest, TheLineStopsAtTheColumnsLeftEdgeAndEndTrackSetsTheExtent) {
  std::vector<std::pair<int, int>> resized;
  container.columnResized = [&](int s, int w) { resized.emplace_back(s, w); };
  // Header x to list x: the list's frame shifts its client area.
  const int shift = list->viewport()->mapTo(&container, QPoint(0, 0)).x() - header->viewport()->mapTo(&container, QPoint(0, 0)).x();
  ASSERT_TRUE(container.BeginTrack(1, 398));
  EXPECT_EQ(container.TrackLineX(), 400 - shift);  // the right edge of column 1
  container.Track(150);
  EXPECT_EQ(container.TrackLineX(), 200 - shift);  // clamped to its left edge
  container.Track(450);
  EXPECT_EQ(container.TrackLineX(), 450 + (400 - shift - 398));
  container.EndTrack(1, 252);
  EXPECT_EQ(container.TrackLineX(), -1);
  EXPECT_EQ(container.HorizontalExtent(), 200 + 252 + 200);
  EXPECT_EQ(resized, (std::vector<std::pair<int, int>>{{1, 252}}));
}

TEST_F(ListLayoutTest, WithoutAHorizontalBarTheExtentStays) {
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ASSERT_TRUE(container.BeginTrack(0, 200));
  container.EndTrack(0, 50);
  EXPECT_EQ(container.HorizontalExtent(), 600);
}

TEST_F(ListLayoutTest, ARefusedDragShowsNoLineAndLeavesTheColumn) {
  container.refuseBeginTrack = [](int section) { return section == 0; };
  EXPECT_FALSE(container.BeginTrack(0, 200));
  EXPECT_EQ(container.TrackLineX(), -1);

  // Through the header itself: a press on the edge of column 0 never reaches the header.
  QWidget* vp = header->viewport();
  const QPoint edge(header->sectionViewportPosition(0) + 199, 10);
  SendMouse(vp, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
  const QPoint moved = edge + QPoint(60, 0);
  SendMouse(vp, QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
  SendMouse(vp, QEvent::MouseButtonRelease, moved, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(header->sectionSize(0), 200);
  EXPECT_EQ(container.TrackLineX(), -1);
}

TEST_F(ListLayoutTest, ADragThroughTheHeaderResizesAndReports) {
  std::vector<std::pair<int, int>> resized;
  container.columnResized = [&](int s, int w) { resized.emplace_back(s, w); };
  QWidget* vp = header->viewport();
  const QPoint edge(header->sectionViewportPosition(0) + 199, 10);
  SendMouse(vp, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
  EXPECT_GE(container.TrackLineX(), 0);
  const QPoint moved = edge + QPoint(60, 0);
  SendMouse(vp, QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
  SendMouse(vp, QEvent::MouseButtonRelease, moved, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].first, 0);
  EXPECT_EQ(resized[0].second, header->sectionSize(0));
  EXPECT_GT(header->sectionSize(0), 200);
  EXPECT_EQ(container.HorizontalExtent(), header->sectionSize(0) + 400);
  EXPECT_EQ(container.TrackLineX(), -1);
}

TEST_F(LayoutDialogTest, AContainerWithoutHeaderOrListIgnoresSizeAndTracking) {
  TListLayoutWindow bare(nullptr);
  bare.resize(300, 200);
  bare.Layout();
  bare.UpdateHorizontalExtent();
  EXPECT_TRUE(bare.BeginTrack(0, 10));
  bare.Track(20);
  bare.EndTrack(0, 30);
  EXPECT_EQ(bare.TrackLineX(), -1);
  EXPECT_EQ(bare.HorizontalExtent(), -1);
}

}  // namespace
}  // namespace zx
