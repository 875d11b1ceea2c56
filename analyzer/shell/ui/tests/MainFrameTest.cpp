// The main window: caption, child frames, Close all, command routing and menu refresh, the mode
// gadgets, drops, closing, and printing of rich text to PDF.

#include "analyzer/widgets/ui/ColorControls.h"
#include "analyzer/shell/ui/MainFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPrinter>
#include <QStatusBar>
#include <QTextEdit>
#include <QShortcut>
#include <QToolBar>
#include <QImage>
#include <QUrl>

#include <fstream>
#include <sstream>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/DocView.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/RecentFiles.h"
#include "analyzer/base/WindowPlacement.h"
#include "analyzer/shell/ui/AboutDialog.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/base/ui/Placement.h"
#include "analyzer/shell/MenuTables.h"
#include "analyzer/shell/ui/PrintOut.h"
#include "analyzer/shell/ui/ToolBarIcons.h"
#include "analyzer/base/ui/tests/UiTestApp.h"
#include "platform/SettingsStore.h"
#include "platform/testing/PrintDialogAnswer.h"
#include "platform/testing/TestFolder.h"


namespace zx {
namespace {

class FakeHost : public FrameHost {
 public:
  bool Find(int id) override {
    auto it = known.find(id);
    if (it == known.end()) return false;
    ran.push_back(id);
    return true;
  }
  CommandState Query(int id) override {
    auto it = known.find(id);
    return it == known.end() ? CommandState{} : it->second;
  }
  bool& PrintingFlag() override { return printing; }
  bool CanClose() override { return canClose; }
  void SaveWorkspace() override { ++workspaceSaves; }
  void FilesDropped(const std::vector<std::string>& paths) override { dropped.push_back(paths); }

  std::map<int, CommandState> known;
  std::vector<int> ran;
  bool printing = false;
  bool canClose = true;
  int workspaceSaves = 0;
  std::vector<std::vector<std::string>> dropped;
};

// A window that may refuse to close and may print a number of pages.
class TestWindow : public LayoutDialog {
 public:
  TestWindow(int id, bool agree = true, int pages = 0) : LayoutDialog(nullptr, id), agree_(agree), pages_(pages) {
    setWindowTitle("Window " + QString::number(id));
  }
  bool CanClose() override {
    ++asked;
    return agree_;
  }
  int GetPrintPageCount() override { return pages_; }
  QWidget* GetPrintWindow(int page) override {
    if (!pageWindows.empty()) return page >= 1 && page <= int(pageWindows.size()) ? pageWindows[page - 1] : nullptr;
    return printWindow;
  }
  int BeginPrint() override {
    events.push_back("begin");
    return 0;
  }
  void EndPrint() override { events.push_back("end"); }
  bool IdleAction(long) override {
    ++idleCalls;
    return wantsIdle;
  }

  int asked = 0;
  int idleCalls = 0;
  bool wantsIdle = false;
  QWidget* printWindow = nullptr;
  std::vector<QWidget*> pageWindows;  // a print window per page (the capture window's packets)
  std::vector<std::string> events;

 private:
  bool agree_;
  int pages_;
};

class TestDoc : public TDocument {};
class TestView : public TView {
 public:
  explicit TestView(TDocument& doc) : TView(doc) {}
  std::string_view GetViewName() const override { return "Test"; }
  int ControlId() const override { return 1002; }
  CommandTarget* Commands() override { return &table; }
  CommandTable table;
};

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UiTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetPrinterCheck([this] { return printerUsable; });
    frame = std::make_unique<TVaneMDIFrame>(EthernetEdition(), host);
    frame->resize(900, 700);
    frame->show();
  }
  void TearDown() override {
    frame.reset();
    TheRecentFilesList().Clear();
    SetPrinterCheck(nullptr);
    SetPrefsStores(nullptr);
  }
  TestWindow* AddWindow(int id, bool agree = true, int pages = 0) {
    auto* w = new TestWindow(id, agree, pages);
    frame->AddChild(w, nullptr, 1006, nullptr, true);
    return w;
  }

  FakeHost host;
  bool printerUsable = true;
  std::unique_ptr<TVaneMDIFrame> frame;
};

TEST_F(MainFrameTest, CaptionStaysTheProductTitleAndChildrenShowTheirDocuments) {
  EXPECT_EQ(frame->windowTitle(), "CableVane");
  TestWindow* w = AddWindow(1002);
  frame->Client()->ActiveChild()->showMaximized();
  EXPECT_EQ(frame->windowTitle(), "CableVane");
  EXPECT_EQ(frame->ActiveClientWindow(), w);

  EXPECT_EQ(TVaneMDIChild::Caption("Statistics", "trace.pkt", 0), "Statistics - trace.pkt");
  EXPECT_EQ(TVaneMDIChild::Caption("Statistics", "trace.pkt", 2), "Statistics - trace.pkt:2");
  EXPECT_EQ(TVaneMDIChild::Caption("Capture", "", 0), "Capture");
  EXPECT_EQ(TVaneMDIChild::Caption("", "trace.pkt", 0), "trace.pkt");

  TestDoc doc;
  doc.SetDocPath("/tmp/trace.pkt");
  auto* first = new TestView(doc);
  auto* second = new TestView(doc);
  auto* a = new QWidget;
  a->setWindowTitle("Source");
  TVaneMDIChild* childA = frame->AddChild(a, first, 1006, nullptr, true);
  TVaneMDIChild* childB = frame->AddChild(new QWidget, second, 1006, nullptr, true);
  EXPECT_EQ(childA->windowTitle(), "Source - trace.pkt:1");
  EXPECT_EQ(childB->windowTitle(), "trace.pkt:2");
  // A window that exists once per document asks for no view number.
  auto* summary = new QWidget;
  summary->setWindowTitle("Summary Statistics");
  summary->setProperty("unnumberedCaption", true);
  auto* third = new TestView(doc);
  TVaneMDIChild* childC = frame->AddChild(summary, third, 1006, nullptr, true);
  EXPECT_EQ(childC->windowTitle(), "Summary Statistics - trace.pkt");
  childC->setWidget(nullptr);
  delete summary;
  EXPECT_EQ(childA->ControlId(), 1002);
  EXPECT_EQ(frame->windowTitle(), "CableVane");
  childA->setWidget(nullptr);  // the views belong to the document here
  childB->setWidget(nullptr);
  delete a;
}

TEST_F(MainFrameTest, NewChildComesUpMaximisedWhenTheActiveOneIs) {
  AddWindow(1002);
  frame->Client()->ActiveChild()->showMaximized();
  AddWindow(1003);
  EXPECT_TRUE(frame->Client()->ActiveChild()->isMaximized());
  EXPECT_EQ(ControlIdOf(frame->ActiveClientWindow()), 1003);
}

// A window that remembers its place, made at its default size (as the statistics windows are).
class PlacedWindow : public TestWindow {
 public:
  explicit PlacedWindow(const char* placement) : TestWindow(1002), placement_(placement) { resize(520, 360); }
  const char* GetPlacementName() const override { return placement_; }

 private:
  const char* placement_;
};

// A window first opened while the capture window is maximised comes up maximised; restored, at
// once or after it was closed and opened again, it has its default size, not the title strip a
// maximised child has (a 350 x 64 Summary with no table).
TEST_F(MainFrameTest, AWindowFirstOpenedMaximisedRestoresToItsDefaultSize) {
  const char* section = "Summary Statistics Placement";
  AddWindow(2100);
  QMdiSubWindow* capture = frame->Client()->activeSubWindow();
  capture->showMaximized();
  auto open = [&] {
    auto* w = new PlacedWindow(section);
    frame->AddChild(w, nullptr, 1006, section, true);
    return frame->Client()->ActiveChild();
  };
  auto expectDefaultSize = [](QMdiSubWindow* child) {
    ASSERT_FALSE(child->isMaximized());
    EXPECT_GE(child->widget()->width(), 520);
    EXPECT_GE(child->widget()->height(), 360);
  };

  TVaneMDIChild* first = open();
  EXPECT_TRUE(first->isMaximized());
  first->showNormal();
  expectDefaultSize(first);
  first->showMaximized();
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  WindowPlacementRec wp;
  ReadPlacement(section, wp);
  EXPECT_EQ(wp.showCmd, kShowMaximized);
  EXPECT_GE(wp.normal.right - wp.normal.left, 520);
  EXPECT_GE(wp.normal.bottom - wp.normal.top, 360);

  // Opened again over a restored capture window, it comes back maximised as it was left.
  capture->showNormal();
  TVaneMDIChild* again = open();
  EXPECT_TRUE(again->isMaximized());
  again->showNormal();
  expectDefaultSize(again);
  again->close();
}

// Windows stored as the strips of a tiled layout (the program left while tiled) come back at the
// size they were made with, stepped as Cascade steps them after the capture window: every title
// bar in view, none at another's place.
TEST_F(MainFrameTest, WindowsStoredAsTiledStripsComeBackAtTheirSizeSteppedAsCascaded) {
  const char* sections[] = {"Source Statistics Placement", "Destination Statistics Placement",
                            "Protocol Statistics Placement", "Network Statistics Placement"};
  AddWindow(2100);
  const QSize area = frame->Client()->viewport()->size();
  const int strip = area.width() / 5;
  std::vector<QMdiSubWindow*> windows{frame->Client()->activeSubWindow()};
  for (int i = 0; i < 4; ++i) {
    WindowPlacementRec wp;
    wp.showCmd = kShowNormal;
    wp.normal = {strip * (i + 1), 0, strip * (i + 2), area.height()};
    WritePlacement(sections[i], wp);
    // A list whose header and columns need more than its strip's width.
    auto* list = new PlacedWindow(sections[i]);
    list->setMinimumSize(240, 120);
    frame->AddChild(list, nullptr, 1006, sections[i], true);
    windows.push_back(frame->Client()->ActiveChild());
  }
  for (std::size_t i = 1; i < windows.size(); ++i) {
    SCOPED_TRACE(sections[i - 1]);
    QMdiSubWindow* w = windows[i];
    EXPECT_GE(w->widget()->width(), 520);
    EXPECT_GE(w->widget()->height(), std::min(360, area.height() - w->y() - 40));
    EXPECT_GT(w->x(), windows[i - 1]->x());  // one step below and right of the one before
    EXPECT_GT(w->y(), windows[i - 1]->y());
    EXPECT_TRUE(QRect(QPoint(), area).contains(w->geometry()));
  }
}

// Window > Cascade keeps each window's normal size (cut to the client area) and steps the windows
// one title height apart; it used to shrink every window to its size hint (title bars).
TEST_F(MainFrameTest, CascadeKeepsTheWindowsSizesAndStepsThemApart) {
  struct Case {
    const char* name;
    QSize size;
    bool maximised;
  };
  const Case cases[] = {
      {"normal", {400, 300}, false},
      {"small", {300, 200}, false},
      {"larger than the client area", {2000, 1500}, false},
      {"maximised, restored by the cascade", {350, 250}, true},
  };
  std::vector<QMdiSubWindow*> windows;
  for (const Case& c : cases) {
    AddWindow(1002 + int(windows.size()));
    QMdiSubWindow* w = frame->Client()->activeSubWindow();
    w->showNormal();
    w->resize(c.size);
    windows.push_back(w);
  }
  const QSize area = frame->Client()->viewport()->size();
  if (cases[3].maximised) windows[3]->showMaximized();
  ASSERT_TRUE(frame->Route(cmd::Cascade));
  int lastX = -1;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    QMdiSubWindow* w = windows[i];
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->x(), w->y());
    EXPECT_GT(w->x(), lastX);  // stacked one step below and right of the one before
    lastX = w->x();
    const QSize room = area - QSize(w->x(), w->y());
    EXPECT_EQ(w->size(), cases[i].size.boundedTo(room).expandedTo(LeastSize(*w)));
    EXPECT_TRUE(QRect(QPoint(), area).contains(w->geometry()));
  }
  EXPECT_GT(windows[1]->x() - windows[0]->x(), 10);  // a title bar's height, not a pixel or two
}

TEST_F(MainFrameTest, CloseAllClosesEveryChildThatAgreesAndLeavesTheCaptureWindow) {
  AddWindow(2100);  // the capture window
  TestWindow* first = AddWindow(1002);
  TestWindow* refusing = AddWindow(1003, /*agree=*/false);
  TestWindow* third = AddWindow(1004);
  const bool mainVisible = frame->isVisible();
  ASSERT_TRUE(frame->Route(cmd::CloseAllWindows));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<int> left;
  for (TVaneMDIChild* child : frame->Client()->ChildrenActiveFirst()) left.push_back(child->ControlId());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{1003, 2100}));
  EXPECT_EQ(refusing->asked, 1);
  EXPECT_EQ(frame->isVisible(), mainVisible);
  (void)first;
  (void)third;
}

TEST_F(MainFrameTest, CommandsTravelFromTheActiveViewThroughClientAndFrameToTheApplication) {
  TestDoc doc;
  auto* view = new TestView(doc);
  std::vector<std::string> ran;
  view->table.Add(cmd::StartCapture, [&](int) { ran.push_back("view"); });
  auto* window = new QWidget;
  TVaneMDIChild* child = frame->AddChild(window, view, 1006, nullptr, true);
  host.known[cmd::About] = CommandState{true, {}, {}};
  host.known[cmd::StartCapture] = CommandState{true, {}, {}};

  std::vector<CommandTarget*> chain = frame->CommandChain();
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain[0], &view->table);
  EXPECT_EQ(chain[chain.size() - 3], frame->Client());
  EXPECT_EQ(chain[chain.size() - 2], frame.get());

  EXPECT_TRUE(frame->Route(cmd::StartCapture));  // the view's, not the application's
  EXPECT_EQ(ran, std::vector<std::string>{"view"});
  EXPECT_TRUE(frame->Route(cmd::About));
  EXPECT_EQ(host.ran, std::vector<int>{cmd::About});
  EXPECT_FALSE(frame->Route(4242));

  // The status bar's toggle is the frame's, checked while the bar shows.
  frame->StatusBar()->show();
  EXPECT_EQ(frame->Query(cmd::StatusBarToggle).checked, true);
  frame->Route(cmd::StatusBarToggle);
  EXPECT_TRUE(frame->StatusBar()->isHidden());
  EXPECT_TRUE(frame->Query(cmd::CustomizeTools).enabled);  // the frame answers Customize itself
  child->setWidget(nullptr);
  delete window;
}

// A window that answers Save Statistics, Copy and Print itself: a list window whose list takes
// the focus, or a chart window that takes none.
class CommandWindow : public LayoutDialog, public CommandTarget {
 public:
  CommandWindow(int id, bool takesFocus) : LayoutDialog(nullptr, id) {
    setWindowTitle("Window " + QString::number(id));
    setFocusPolicy(Qt::NoFocus);
    if (takesFocus) {
      list = new QListWidget(this);
      list->addItem("row");
    }
    for (int c : kCommands) table.Add(c, [this](int command) { reached.push_back(command); });
    resize(300, 200);
  }
  bool DoCommand(int id) override { return table.DoCommand(id); }
  bool QueryCommand(int id, CommandState& state) override { return table.QueryCommand(id, state); }

  static constexpr int kCommands[] = {cmd::SaveSelectedPackets, cmd::Copy, cmd::Print};
  CommandTable table;
  QListWidget* list = nullptr;
  std::vector<int> reached;
};

// Commands reach the active child window wherever the focus is: in that window, on its frame
// (where a window that takes no focus leaves it), or nowhere. Each command is enabled by that
// window and runs there, not in the window that was active before.
TEST_F(MainFrameTest, CommandsReachTheActiveWindowWhereverTheFocusIs) {
  enum class Focus { InWindow, OnFrame, Nowhere };
  struct Case {
    const char* kind;
    bool takesFocus;
    Focus focus;
  };
  const Case cases[] = {
      {"list window, focus in its list", true, Focus::InWindow},
      {"list window, focus on its frame", true, Focus::OnFrame},
      {"chart window, focus on its frame", false, Focus::OnFrame},
      {"chart window, no focus", false, Focus::Nowhere},
  };
  frame->activateWindow();
  QApplication::setActiveWindow(frame.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto* other = new CommandWindow(1002, true);
    TVaneMDIChild* otherChild = frame->AddChild(other, nullptr, 1006, nullptr, false);
    other->list->setFocus();
    auto* window = new CommandWindow(1013, c.takesFocus);
    TVaneMDIChild* child = frame->AddChild(window, nullptr, 1006, nullptr, false);
    frame->Client()->setActiveSubWindow(child);
    switch (c.focus) {
      case Focus::InWindow: window->list->setFocus(); break;
      case Focus::OnFrame: child->setFocus(); break;
      case Focus::Nowhere:
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        break;
    }
    ASSERT_EQ(frame->Client()->ActiveChild(), child);
    for (int id : CommandWindow::kCommands) {
      EXPECT_TRUE(frame->Query(id).enabled) << id;
      EXPECT_TRUE(frame->Route(id)) << id;
    }
    EXPECT_EQ(window->reached, std::vector<int>(std::begin(CommandWindow::kCommands), std::end(CommandWindow::kCommands)));
    EXPECT_TRUE(other->reached.empty());
    delete child;
    delete otherChild;
  }
}

TEST_F(MainFrameTest, MenusTakeEnablerStateWhenTheyOpen) {
  host.known[cmd::ShowLogWindow] = CommandState{true, {}, std::string("Hide &Log Window")};
  host.known[cmd::Notifications] = CommandState{true, {}, {}};
  host.known[cmd::NoColor] = CommandState{true, true, {}};
  QAction* log = frame->ActionFor(cmd::ShowLogWindow);
  QAction* notifications = frame->ActionFor(cmd::Notifications);
  ASSERT_NE(log, nullptr);
  ASSERT_NE(notifications, nullptr);
  EXPECT_FALSE(notifications->isEnabled());  // grey until its enabler runs

  QMenu* file = frame->menuBar()->actions().at(0)->menu();
  QMenu* options = frame->menuBar()->actions().at(4)->menu();
  Q_EMIT file->aboutToShow();
  Q_EMIT options->aboutToShow();
  EXPECT_EQ(log->text(), "Hide &Log Window");
  EXPECT_TRUE(notifications->isEnabled());
  // A pop-up inside a menu refreshes when it opens.
  QAction* noColor = frame->ActionFor(cmd::NoColor);
  for (QAction* a : options->actions()) {
    if (a->menu() != nullptr) Q_EMIT a->menu()->aboutToShow();
  }
  EXPECT_TRUE(noColor->isChecked());
  // A key text survives an enabler's text.
  host.known[cmd::StartCapture] = CommandState{true, {}, std::string("Stop &Capture")};
  frame->RefreshCommandStates();
  EXPECT_EQ(frame->ActionFor(cmd::StartCapture)->text(), "Stop &Capture\tCtrl+Y");
  // Tool-bar buttons follow too.
  bool found = false;
  for (QAction* a : frame->ToolBar()->actions()) {
    if (a->data().toInt() == cmd::StartCapture) {
      found = true;
      EXPECT_TRUE(a->isEnabled());
    }
    if (a->data().toInt() == cmd::LoadPackets) {
      EXPECT_FALSE(a->isEnabled());
    }
  }
  EXPECT_TRUE(found);
}

// After a restart the "Recent Files" pop-up shows the stored list, follows its changes, and its
// items run through the chain like any other.
TEST_F(MainFrameTest, RecentFilesPopUpShowsTheStoredListAndRoutesItsItems) {
  auto texts = [](QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
  };
  EXPECT_EQ(texts(frame->RecentFilesMenu()), QStringList{"(None)"});
  PutPrefString("RecentFiles", "0", "/data/old.pkt");
  PutPrefString("RecentFiles", "1", "/data/new.pkt");
  frame.reset();
  LoadRecentFiles();  // start-up reads the list before the main window exists
  frame = std::make_unique<TVaneMDIFrame>(EthernetEdition(), host);
  QMenu* recent = frame->RecentFilesMenu();
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(texts(recent), (QStringList{"&1 /data/new.pkt", "&2 /data/old.pkt"}));

  host.known[cmd::RecentFileFirst + 1] = CommandState{true, {}, {}};
  Q_EMIT recent->aboutToShow();
  EXPECT_FALSE(recent->actions()[0]->isEnabled());
  ASSERT_TRUE(recent->actions()[1]->isEnabled());
  recent->actions()[1]->trigger();
  EXPECT_EQ(host.ran, std::vector<int>{cmd::RecentFileFirst + 1});

  AddRecentFile("/data/third.pkt");  // the items are made again ...
  frame->RefreshCommandStates();     // ... and the refresh keeps none of the old ones
  EXPECT_EQ(texts(recent), (QStringList{"&1 /data/third.pkt", "&2 /data/new.pkt", "&3 /data/old.pkt"}));
}

// Each tool-bar button shows a real icon (the theme's under its freedesktop name, else one of
// ours), no two alike, and keeps its tooltip.
TEST_F(MainFrameTest, ToolBarButtonsShowDistinctIconsAndKeepTheirTooltips) {
  std::vector<QImage> seen;
  int buttons = 0;
  for (const ToolButtonDef& def : ToolBarButtons()) {
    if (def.glyph == 0) continue;
    SCOPED_TRACE(def.glyph);
    const ToolIconSource source = ToolIconSourceFor(def.glyph);
    ASSERT_TRUE(source.themeName != nullptr || source.bundled != nullptr);
    if (source.themeName != nullptr) {
      // The icon theme the setup installs has it (in its full or its symbolic form).
      UseFallbackIconTheme();
      const QString name = QString::fromLatin1(source.themeName);
      EXPECT_TRUE(QIcon::hasThemeIcon(name) || QIcon::hasThemeIcon(name + "-symbolic")) << source.themeName;
    }
    const QImage image = ToolBarIcon(def.glyph).pixmap(20, 20).toImage();
    ASSERT_FALSE(image.isNull());
    // Something is drawn.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
      for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);
    for (const QImage& other : seen) EXPECT_NE(image, other);
    seen.push_back(image);
    ++buttons;
  }
  for (QAction* action : frame->ToolBar()->actions()) {
    if (action->isSeparator()) continue;
    EXPECT_FALSE(action->icon().isNull());
    EXPECT_FALSE(action->toolTip().isEmpty());
    EXPECT_EQ(action->toolTip(), action->text());
    --buttons;
  }
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(frame->ToolBar()->actions().at(0)->toolTip(), "Load Packets");
}

TEST_F(MainFrameTest, ShortcutsSendTheirCommandsThroughTheChain) {
  host.known[cmd::StartCapture] = CommandState{true, {}, {}};
  host.known[cmd::StatsHistory] = CommandState{true, {}, {}};
  AddWindow(1002);
  AddWindow(1003);
  // The keys as the shortcut map delivers them (synthetic key events would need an active
  // window, which the offscreen platform does not promise).
  auto press = [this](const char* keys) {
    int matches = 0;
    for (QShortcut* shortcut : frame->findChildren<QShortcut*>()) {
      if (shortcut->key() == QKeySequence(keys)) {
        ++matches;
        Q_EMIT shortcut->activated();
      }
    }
    EXPECT_EQ(matches, 1) << keys;
  };
  press("Ctrl+Y");
  press("Ctrl+9");
  EXPECT_EQ(host.ran, (std::vector<int>{cmd::StartCapture, cmd::StatsHistory}));
  press("Ctrl+Shift+F4");  // the client's Close all
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame->Client()->subWindowList().isEmpty());
}

TEST_F(MainFrameTest, ModeGadgetsSwitchImages) {
  for (int id : {cmd::CaptureModeGadget, cmd::SendModeGadget, cmd::FilterModeGadget}) EXPECT_EQ(frame->GadgetImage(id), 0);
  frame->SetGadgetImage(cmd::CaptureModeGadget, 2);
  frame->SetGadgetImage(cmd::SendModeGadget, 3);    // no such image: ignored
  frame->SetGadgetImage(cmd::StartCapture, 1);      // not a gadget
  EXPECT_EQ(frame->GadgetImage(cmd::CaptureModeGadget), 2);
  EXPECT_EQ(frame->GadgetImage(cmd::SendModeGadget), 0);
  EXPECT_EQ(frame->GadgetImage(cmd::StartCapture), -1);
}

TEST_F(MainFrameTest, IdleActionAsksEveryChild) {
  TestWindow* a = AddWindow(1002);
  TestWindow* b = AddWindow(1003);
  TestWindow* c = AddWindow(1004);
  EXPECT_FALSE(frame->Client()->IdleAction(0));
  a->wantsIdle = true;
  EXPECT_TRUE(frame->Client()->IdleAction(1));
  EXPECT_EQ(a->idleCalls + b->idleCalls + c->idleCalls, 6);
}

TEST_F(MainFrameTest, DroppedLocalFilesReachTheApplicationInOrder) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/a.pkt"), QUrl("https://example.org/x.pkt"),
                QUrl::fromLocalFile("/tmp/b.pkt"), QUrl::fromLocalFile("/tmp/c.pkt")});
  frame->DropFiles(mime);
  ASSERT_EQ(host.dropped.size(), 1u);
  EXPECT_EQ(host.dropped[0], (std::vector<std::string>{"/tmp/a.pkt", "/tmp/b.pkt", "/tmp/c.pkt"}));
}

TEST_F(MainFrameTest, ClosingAsksTheApplicationThenStoresPlacementAndWorkspace) {
  host.canClose = false;
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(host.workspaceSaves, 0);
  host.canClose = true;
  EXPECT_TRUE(frame->close());
  EXPECT_EQ(host.workspaceSaves, 1);
  EXPECT_NE(GetPrefInt("Main Frame Placement", "wp.right", 0), 0);
}

TEST_F(MainFrameTest, PrintEnablerNeedsAChildAPrinterAndPages) {
  struct Row {
    bool child;
    bool printer;
    int pages;  // -1: a window that is not a LayoutDialog
    bool enabled;
  };
  const Row rows[] = {
      {false, true, 1, false}, {true, false, 1, false}, {true, true, -1, false},
      {true, true, 0, false},  {true, true, 1, true},
  };
  for (const Row& row : rows) {
    frame = std::make_unique<TVaneMDIFrame>(EthernetEdition(), host);
    printerUsable = row.printer;
    if (row.child) {
      if (row.pages < 0) frame->AddChild(new QWidget, nullptr, 1001, nullptr, true);
      else AddWindow(1002, true, row.pages);
    }
    EXPECT_EQ(frame->Query(cmd::Print).enabled, row.enabled) << row.child << row.printer << row.pages;
    EXPECT_EQ(frame->Query(cmd::PageSetup).enabled, row.enabled);
  }
}

int PdfPageCount(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pdf = text.str();
  // Page objects: "/Type /Page" (the page tree is "/Type /Pages").
  int pages = 0;
  for (std::size_t at = pdf.find("/Type"); at != std::string::npos; at = pdf.find("/Type", at + 1)) {
    std::size_t p = at + 5;
    while (p < pdf.size() && (pdf[p] == ' ' || pdf[p] == '\n' || pdf[p] == '\r')) ++p;
    if (pdf.compare(p, 5, "/Page") == 0 && (p + 5 >= pdf.size() || pdf[p + 5] != 's')) ++pages;
  }
  return pages;
}

TEST_F(MainFrameTest, RichTextPrintsOnAsManyPagesAsItNeeds) {
  zw::test::TestFolder folder;
  auto pdfPrinter = [](const std::filesystem::path& file) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(file.string()));
    return printer;
  };
  auto probe = pdfPrinter(folder / "probe.pdf");

  auto* edit = new QTextEdit;
  // Three and a half pages of text: find how many lines fill three pages, then add half a page.
  auto makeText = [](int lines) {
    QString text;
    for (int i = 0; i < lines; ++i) text += "Line " + QString::number(i) + " of the decoded packet\n";
    return text;
  };
  int threePages = 10;
  for (; threePages < 5000; threePages += 10) {
    edit->setPlainText(makeText(threePages));
    if (RichTextPageCount(*probe, *edit->document()) == 4) break;
  }
  edit->setPlainText(makeText(threePages * 7 / 6));
  ASSERT_EQ(RichTextPageCount(*probe, *edit->document()), 4);

  TestWindow* window = AddWindow(1002, true, 1);
  window->printWindow = edit;
  edit->setParent(window);
  const QRect before = frame->Client()->ActiveChild()->geometry();

  auto printer = pdfPrinter(folder / "decode.pdf");
  APXPrintOut printout(*printer, "Decode", window, true);
  EXPECT_EQ(printout.MaxPage(), 1);
  bool flagDuringJob = false;
  window->events.clear();
  bool& printing = host.PrintingFlag();
  int pages = printout.Print(printing, [&] {
    flagDuringJob = printing;
    return false;
  });
  EXPECT_EQ(pages, 4);
  EXPECT_TRUE(flagDuringJob);
  EXPECT_FALSE(printing);
  EXPECT_EQ(window->events, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(PdfPageCount(folder / "decode.pdf"), 4);
  EXPECT_EQ(frame->Client()->ActiveChild()->geometry(), before);

  // Cancelling after the first page stops the loop there.
  auto cancelled = pdfPrinter(folder / "cancelled.pdf");
  EXPECT_EQ(PrintRichText(*cancelled, *edit->document(), [] { return true; }), 1);
  // An empty text still makes one page; a window that is not rich text prints nothing.
  QTextDocument empty;
  auto one = pdfPrinter(folder / "empty.pdf");
  EXPECT_EQ(PrintRichText(*one, empty), 1);
  window->printWindow = nullptr;
  auto none = pdfPrinter(folder / "none.pdf");
  APXPrintOut nothing(*none, "Nothing", window, true);
  EXPECT_EQ(nothing.Print(printing), 0);

  // A window of several print pages (the capture window's selected packets): each page's text
  // window prints after the one before, each from a sheet of its own.
  TestWindow* packets = AddWindow(2100, true, 3);
  auto* second = new QTextEdit(packets);
  second->setPlainText("Packet #2");
  auto* third = new QTextEdit(packets);
  third->setPlainText("Packet #3");
  packets->pageWindows = {edit, second, third};
  auto all = pdfPrinter(folder / "packets.pdf");
  APXPrintOut selected(*all, "Capture", packets, true);
  EXPECT_EQ(selected.MaxPage(), 3);
  EXPECT_EQ(selected.Print(printing), 6);
  EXPECT_EQ(PdfPageCount(folder / "packets.pdf"), 6);
  EXPECT_EQ(packets->events, (std::vector<std::string>{"begin", "end"}));
  // Cancelled after the first sheet, the job stops there.
  auto stopped = pdfPrinter(folder / "stopped.pdf");
  APXPrintOut cut(*stopped, "Capture", packets, true);
  EXPECT_EQ(cut.Print(printing, [] { return true; }), 1);
}

// File > Print of each text window through the print dialog on the frame's one printer: after a
// printout to a file (here the size chart's), the dialog offers a file named after the window that
// prints, in that folder, and the printout lands there.
TEST_F(MainFrameTest, EachPrintToAFileOffersItsOwnWindowsName) {
  zw::test::TestFolder folder;
  printerUsable = true;
  std::vector<TestWindow*> windows;
  for (int id : {1002, 1003}) {
    TestWindow* window = AddWindow(id, true, 1);
    auto* text = new QTextEdit(window);
    text->setPlainText("Packet text of " + window->windowTitle());
    window->printWindow = text;
    windows.push_back(window);
  }
  ASSERT_TRUE(frame->Query(cmd::Print).enabled);  // the enabler makes the printer
  QPrinter* printer = frame->Printer();
  ASSERT_NE(printer, nullptr);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString((folder / "Size Statistics.pdf").string()));
  printer->setDocName("Size Statistics");
  for (TestWindow* window : windows) {
    const std::string name = window->windowTitle().toStdString();
    SCOPED_TRACE(name);
    const std::filesystem::path expected = folder / (name + ".pdf");
    for (TVaneMDIChild* child : frame->Client()->ChildrenActiveFirst()) {
      if (child->widget() == window) frame->Client()->setActiveSubWindow(child);
    }
    ASSERT_EQ(frame->Client()->ActiveChild()->widget(), window);
    zw::test::PrintDialogAnswer dialog;
    frame->Route(cmd::Print);
    ASSERT_TRUE(dialog.answered()) << "no print dialog";
    EXPECT_EQ(dialog.offered().toStdString(), expected.string());
    EXPECT_EQ(PdfPageCount(expected), 1);
  }
}

TEST_F(MainFrameTest, AboutBoxTexts) {
  for (const Edition* edition : {&EthernetEdition(), &TokenRingEdition()}) {
    TVaneAboutDialog about(frame.get(), *edition);
    const QString title = QString::fromUtf8(edition->productTitle.data(), static_cast<qsizetype>(edition->productTitle.size()));
    EXPECT_EQ(about.windowTitle(), "About " + title);
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(title + " for Linux"));
    EXPECT_FALSE(texts.join(" ").contains("Windows"));
    EXPECT_TRUE(texts.contains("Version 3.5.1"));
    // The picture is a bitmap control in a sunken border, sized to the picture and its border.
    ASSERT_NE(about.Picture(), nullptr);
    EXPECT_EQ(about.Picture()->size(), QSize(232 + 4, 169 + 4));
    EXPECT_FALSE(about.Picture()->grab().isNull());
    EXPECT_EQ(about.CloseButton()->text(), "Close");
    EXPECT_TRUE(about.CloseButton()->isDefault());
    about.show();
    about.CloseButton()->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
  }
}

TEST_F(MainFrameTest, ClientScrollBarsFollowTheSettingWhenMade) {
  EXPECT_EQ(frame->Client()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  PutPrefInt("Display", "ShowMainFrameScrollbars", 1);
  EXPECT_EQ(frame->Client()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);  // a running client keeps its bars
  TVaneMDIFrame next(EthernetEdition(), host);
  EXPECT_EQ(next.Client()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(next.Client()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

}  // namespace
}  // namespace zx
