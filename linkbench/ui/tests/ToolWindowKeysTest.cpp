// The tool windows and dialogs worked from the keyboard and opened side by side: the first Enter in
// a field that holds a recent entry starts the run, Add/Edit Port puts the focus where the user
// types (also after a refused entry), a sorted port list keeps its highlight, windows opened one
// after another do not hide each other, a long status is read to its end, commands whose opener
// fails say so, and each access key of a tool window's controls presses that control, also where
// the window's menu bar has the letter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "linkbench/AppShell.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/SettingsWindows.h"
#include "linkbench/ui/ToolWindow.h"
#include "linkbench/ui/tests/LinkbenchWindowTesting.h"
#include "platform/SettingsStore.h"
#include "platform/testing/NoViewerPath.h"
#include "platform/testing/PopupCloser.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zwl::ui {
namespace {

using test::BoxCloser;
using test::BoxesUntil;
using test::LinkbenchWindows;
using test::OpenToolToRun;
using test::WaitFor;

// A window opened with a recent address in its first field (selected, as the window opens it):
// the first Enter starts the run. Inline completion took that Enter: it only dropped the
// selection, and the run needed a second Enter.
TEST_F(LinkbenchWindows, FirstEnterInTheRecentEntryStartsTheRun) {
  Prefs().addresses = {"127.0.0.1", "127.0.0.2"};
  LinkbenchApp app(0);
  for (const int tool : {1, 2, 3, 6}) {
    SCOPED_TRACE(tool);
    ToolWindow* window = app.OpenTool(tool);
    ASSERT_NE(window, nullptr);
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    // No names looked up: only the loopback is touched.
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) box->setChecked(false);
    // The key goes where the program sends what the user types: the focus widget.
    QWidget* field = window->focusWidget();
    auto* combo = qobject_cast<QComboBox*>(field);
    if (combo == nullptr && field != nullptr) combo = qobject_cast<QComboBox*>(field->parentWidget());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "127.0.0.1");
    CToolTest* test = window->Logic().GetTest();
    ASSERT_NE(test, nullptr);
    const std::string before = window->Logic().StatusText();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_NE(window->Logic().StatusText(), before) << "the first Enter started nothing";
    // The run ends (cancelled when still going) before the next window opens.
    ASSERT_TRUE(WaitFor([&] { return test->State() != kTestStarting; }, 30000));
    if (test->State() == kTestRunning) window->Logic().StartOrCancel();
    EXPECT_TRUE(WaitFor([&] { return test->State() == kTestIdle; }, 30000)) << window->Logic().StatusText();
  }
}

// In every tool window, Enter in any field the user types into presses Start, and the focus stays
// in that field through the run and after it (Start is the default button: Enter presses it
// wherever the user types), so that the user changes the entry and presses Enter for the next
// run, which starts at once. Runs still going are cancelled with the button's own command.
TEST_F(LinkbenchWindows, EnterInEachFieldStartsARunAndTheFieldKeepsTheFocus) {
  LinkbenchApp app(0);
  BoxCloser boxes;  // a field's value refused
  for (int tool = 1; tool <= 10; ++tool) {
    SCOPED_TRACE(tool);
    ToolWindow* window = OpenToolToRun(app, tool);
    ASSERT_NE(window, nullptr);
    CToolTest* test = window->Logic().GetTest();
    ASSERT_NE(test, nullptr);
    QPushButton* start = test::ButtonOf(*window, "&Start");
    ASSERT_NE(start, nullptr);
    // Every field that holds more than a number (an address, a host, a server, a URL, a user) is
    // typed over with the loopback's own address (a URL without a scheme ends at once): nothing
    // leaves the machine.
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
      bool number = false;
      field->text().toLong(&number);
      if (field->isReadOnly() || !field->isEnabled() || number) continue;
      field->selectAll();
      QTest::keyClicks(field, "127.0.0.1");
    }
    const auto endRun = [&] {
      if (!WaitFor([&] { return test->State() == kTestIdle; }, 300) && test->State() == kTestRunning)
        window->Logic().StartOrCancel();
      return WaitFor([&] { return test->State() == kTestIdle; }, 60000);
    };
    int fields = 0;
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
      if (field->isReadOnly() || !field->isEnabled() || !field->isVisible()) continue;
      SCOPED_TRACE(field->objectName().toStdString() + " holding " + field->text().toStdString());
      ++fields;
      // A recent-entry field's edit gives the focus to its combo box.
      QWidget* target = field;
      if (auto* combo = qobject_cast<QComboBox*>(field->parentWidget())) target = combo;
      target->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == target; }, 5000));
      for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }, 5000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_NE(test->State(), kTestIdle) << "Enter " << run + 1 << " started nothing";
        ASSERT_TRUE(endRun()) << window->Logic().StatusText();
        EXPECT_EQ(QApplication::focusWidget(), target) << "after run " << run + 1;
      }
    }
    EXPECT_GT(fields, 0);
    window->close();
    QApplication::processEvents();
  }
}

// Add Port opens with the focus on the short description; each refused entry puts the focus on
// the field its message names, so that what the user types next goes there.
TEST_F(LinkbenchWindows, AddPortFocusesTheShortDescriptionAndTheRefusedField) {
  const test::ListedPort listed(2324, "listed", "A port in the list");
  LinkbenchApp app(0);
  PortDescriptionsWindow window(app);
  window.show();
  QPushButton* add = test::ButtonOf(window, "&Add...");
  ASSERT_NE(add, nullptr);
  struct Step {
    const char* port;
    const char* shortName;
    const char* description;
    const char* focused;  // object name of the field that has the focus after OK
  };
  const Step steps[] = {{"", "", "", "Port"},
                        {"70000", "x", "y", "Port"},
                        {"2325", "", "y", "ShortDescription"},
                        {"2325", "x", "", "LongDescription"}};
  std::vector<std::string> problems;
  QString openedOn;
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The dialog up and active (its focus given), or 10 s gone.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || (QApplication::focusWidget() == nullptr && ++ticks < 500)) return;
    poll.stop();
    QWidget* opening = QApplication::focusWidget();
    openedOn = opening ? opening->objectName() : QString("nothing");
    auto* port = dialog->findChild<QLineEdit*>("Port");
    auto* shortName = dialog->findChild<QLineEdit*>("ShortDescription");
    auto* description = dialog->findChild<QLineEdit*>("LongDescription");
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (!port || !shortName || !description || !buttons) {
      problems.push_back("fields missing");
      dialog->reject();
      return;
    }
    for (const Step& step : steps) {
      const std::string name = std::string(step.port) + "/" + step.shortName + "/" + step.description;
      port->setText(step.port);
      shortName->setText(step.shortName);
      description->setText(step.description);
      BoxCloser boxes;
      buttons->button(QDialogButtonBox::Ok)->click();
      WaitFor([&] { return !boxes.texts.empty() && QApplication::focusWidget() != nullptr; }, 5000);
      QWidget* focus = QApplication::focusWidget();
      const QString on = focus ? focus->objectName() : QString("nothing");
      if (boxes.texts.size() != 1 || on != step.focused) {
        problems.push_back(name + ": " + std::to_string(boxes.texts.size()) + " boxes, focus on " + on.toStdString());
        continue;
      }
      // What the user types now lands in that field.
      QTest::keyClicks(focus, "7");
      if (!dialog->findChild<QLineEdit*>(step.focused)->text().endsWith("7"))
        problems.push_back(name + ": the typed text went elsewhere");
    }
    dialog->reject();
  });
  poll.start(20);
  add->click();
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(openedOn, "ShortDescription");
}

// A row picked in the port list keeps the highlight on its record through sorts by each column
// header, and OK hands over the record highlighted; with the highlight taken off (Ctrl+click),
// OK hands over none.
TEST_F(LinkbenchWindows, ASortedPortListKeepsTheHighlightOnItsRecord) {
  const test::ListedPort picked(2321, "zz-sorted", "Mid description");
  const test::ListedPort other1(2322, "aa-sorted", "Zz description");
  const test::ListedPort other2(2323, "mm-sorted", "Aa description");
  LinkbenchApp app(0);
  PortDescriptionsWindow window(app);
  window.show();
  auto* table = window.findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  auto rowOf = [table](const QString& port) {
    for (int r = 0; r < table->rowCount(); ++r)
      if (table->item(r, 0)->text() == port) return r;
    return -1;
  };
  auto highlighted = [table] {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
  };
  auto click = [table](int row, Qt::KeyboardModifiers keys = {}) {
    table->scrollToItem(table->item(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, keys, table->visualItemRect(table->item(row, 0)).center());
  };
  click(rowOf("2321"));
  ASSERT_EQ(highlighted(), rowOf("2321"));
  auto sortBy = [table](int column) {
    QHeaderView* header = table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  for (const int column : {1, 2, 0, 1}) {
    SCOPED_TRACE(column);
    const int before = rowOf("2321");
    sortBy(column);
    ASSERT_NE(rowOf("2321"), -1);
    if (column != 0) {
      EXPECT_NE(rowOf("2321"), before) << "the sort moved the row";
    }
    EXPECT_EQ(highlighted(), rowOf("2321"));
    EXPECT_EQ(table->currentRow(), rowOf("2321"));
    EXPECT_EQ(window.Model().Selected(), rowOf("2321"));
  }
  QPushButton* ok = test::ButtonOf(window, "OK");
  ASSERT_NE(ok, nullptr);
  ok->click();
  EXPECT_EQ(window.Chosen(), picked.get());

  window.show();
  click(rowOf("2321"), Qt::ControlModifier);
  ASSERT_EQ(highlighted(), -1);
  ok->click();
  EXPECT_EQ(window.Chosen(), nullptr);
}

// Windows opened one after another (the same tool twice, another tool) each stand where no other
// open window stands, offset as a cascade, and whole on the screen; the window opened last is on
// top. They all opened at the middle of the screen before, each hiding the one below exactly.
TEST_F(LinkbenchWindows, ToolWindowsOpenedOneAfterAnotherCascade) {
  LinkbenchApp app(0);
  std::vector<ToolWindow*> windows;
  for (const int tool : {1, 1, 2, 9, 1, 6, 10, 3}) {
    ToolWindow* window = app.OpenTool(tool);
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    windows.push_back(window);
  }
  std::set<std::pair<int, int>> places;
  const QRect screen = windows.front()->screen()->availableGeometry();
  for (ToolWindow* window : windows) {
    const QPoint at = window->frameGeometry().topLeft();
    EXPECT_TRUE(places.emplace(at.x(), at.y()).second) << window->windowTitle().toStdString() << " at " << at.x()
                                                       << "," << at.y() << " stands on another window";
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->windowTitle().toStdString();
  }
  // The second window stands down and to the right of the first.
  EXPECT_GT(windows[1]->frameGeometry().top(), windows[0]->frameGeometry().top());
  EXPECT_GT(windows[1]->frameGeometry().left(), windows[0]->frameGeometry().left());
}

// A status longer than its field is shown to its end, where the outcome and " - Ready" stand, and
// whole in the field's tooltip: the failure of an HTTP open in the Throughput window at its opening
// size was cut in the middle of what went wrong.
TEST_F(LinkbenchWindows, LongStatusIsShownToItsEnd) {
  LinkbenchApp app(0);
  ToolWindow* window = app.OpenTool(10);
  ASSERT_NE(window, nullptr);
  QLineEdit* status = test::StatusLine(*window);
  ASSERT_NE(status, nullptr);
  const std::string text =
      "Operation aborted: Failed (error code: 404) to open URL "
      "http://127.0.0.1:8080/a/rather/long/path/to/the/file/that/was/asked/for/big.bin - Ready";
  window->StatusModel().SetText(text);
  ASSERT_TRUE(WaitFor([&] { return status->text().toStdString() == text; }));
  ASSERT_GT(status->fontMetrics().horizontalAdvance(status->text()), status->width());  // longer than its field
  EXPECT_EQ(status->cursorPosition(), status->text().size());
  EXPECT_TRUE(status->rect().contains(status->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
  EXPECT_EQ(status->toolTip().toStdString(), text);
}

// Help > Visit the ZW Group Web Site where no browser opens (the opener fails, or there is none):
// the user is told, instead of nothing happening.
TEST_F(LinkbenchWindows, WebSiteThatNoBrowserOpensIsReported) {
  zw::test::TestFolder folder;
  LinkbenchApp app(0);
  for (const bool opener : {true, false}) {
    SCOPED_TRACE(opener ? "no browser" : "no opener");
    const std::string path = zw::test::NoViewerPath(folder.path(), opener ? "with-opener" : "empty", opener);
    if (path.empty()) GTEST_SKIP() << "xdg-open is not installed";
    zw::test::ScopedEnv env("PATH", path);
    // The opener must not find a browser through the user's settings either.
    zw::test::ScopedEnv browser("BROWSER", std::nullopt);
    zw::test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    app.OnCommand(kCmdVisitWebSite);
    const auto shown = BoxesUntil([](const std::vector<std::string>& t) { return !t.empty(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to open hyperlink:\n\n", 0), 0u) << shown[0];
  }
}

// Exit on a full disk, from the Exit command or by closing the last tool window (no tray icon):
// the preferences and the window places of this run cannot be written, and the one message at the
// end says they are lost. Closing the last window first told, as the window's place failed to
// save, that the changes were kept and saved with the next change (which never comes), and then
// that they were lost. The file keeps what it had.
TEST_F(LinkbenchWindows, ExitOnAFullDiskSaysTheChangesAreLost) {
  zw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs privilege";
  const auto file = disk / "ZWLinkbench.conf";
  for (const bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "last window closed" : "Exit");
    // A store of its own each time (a store tells each reason of failure once).
    auto opened = zw::SettingsStore::Open(file);
    Prefs().Bind(opened.store.get());
    ASSERT_TRUE(Prefs().LoadPreferences());
    Prefs().showTrayIcon = 0;
    ASSERT_TRUE(Prefs().SavePreferences());
    const std::string before = test::ReadAll(file);
    std::vector<std::string> shown;
    {
      LinkbenchApp app(0);
      Prefs().ReportFailedSaves(&app.Messages());
      ToolWindow* window = app.OpenTool(1);
      ASSERT_NE(window, nullptr);
      QApplication::processEvents();
      disk.Fill();
      Prefs().udpTimeout = 4000;
      Prefs().whoisServer = std::string(4000, 'w');
      BoxCloser boxes;
      if (closeBox) window->close();
      else app.Exit();
      EXPECT_EQ(test::RunUntilQuit(), 0);
      shown = boxes.texts;
      Prefs().ReportFailedSaves(nullptr);
    }
    std::string all;
    for (const std::string& text : shown) all += text + "\n---\n";
    ASSERT_EQ(shown.size(), 1u) << all;
    EXPECT_NE(shown[0].find("lost"), std::string::npos) << shown[0];
    EXPECT_EQ(shown[0].find("next change"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("No space left on device"), std::string::npos) << shown[0];
    EXPECT_EQ(test::ReadAll(file), before);
    Prefs().Bind(nullptr);
    disk.Free();
  }
}

// Every access key of every tool window's controls, pressed with the focus in the window: it presses
// the control (a button is clicked, a radio button picked, a label's field focused) and opens no
// menu of the window's menu bar. Alt+F opened the File menu in the Throughput window, so "Test an
// &FTP server" could not be picked by its key. A letter two controls carry (the Service Scanner's
// "C&hoose Port..." and "&Help") moves the focus between them, as in a dialog.
TEST_F(LinkbenchWindows, EachToolWindowsAccessKeysPressItsOwnControls) {
  LinkbenchApp app(0);
  std::set<int> menuKeys;
  std::set<std::string> tried;
  for (int tool = 1; tool <= kToolCount; ++tool) {
    ToolWindow* window = app.OpenTool(tool);
    ASSERT_NE(window, nullptr);
    SCOPED_TRACE(window->windowTitle().toStdString());
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
      for (QAction* menu : bar->actions()) menuKeys.insert(QKeySequence::mnemonic(menu->text())[0].key());
    // The controls with an access key.
    std::vector<std::pair<QWidget*, int>> controls;
    std::multiset<int> keys;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible() || !w->isEnabled()) continue;
      QString text;
      if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
      if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->buddy() != nullptr) text = label->text();
      const QKeySequence key = QKeySequence::mnemonic(text);
      if (key.isEmpty()) continue;
      const int letter = key[0].key();
      keys.insert(letter);
      controls.emplace_back(w, letter);
    }
    for (const auto& [control, letter] : controls) {
      const std::string name = (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text()
                                                                          : qobject_cast<QLabel*>(control)->text())
                                   .toStdString();
      SCOPED_TRACE(name);
      if (keys.count(letter) > 1) {
        // Shared: the key moves the focus to one of the controls that carry it.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(letter), Qt::AltModifier);
        QWidget* now = QApplication::focusWidget();
        EXPECT_TRUE(now != nullptr && QKeySequence::mnemonic(qobject_cast<QAbstractButton*>(now) != nullptr
                                                                 ? qobject_cast<QAbstractButton*>(now)->text()
                                                                 : QString())[0]
                                              .key() == letter);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        continue;
      }
      auto* button = qobject_cast<QAbstractButton*>(control);
      bool clicked = false;
      if (button != nullptr) {
        // Only whether the key reaches the button: what the button would do (a run, the help
        // viewer) is not done.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QAbstractButton::clicked, window, [&clicked] { clicked = true; });
      }
      auto* radio = qobject_cast<QRadioButton*>(control);
      if (radio != nullptr && radio->isChecked()) {
        // Picked by its key from the other choice.
        for (QRadioButton* other : window->findChildren<QRadioButton*>())
          if (other != radio && other->isVisible()) other->setChecked(true);
      }
      zw::test::PopupCloser closer;
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      ASSERT_EQ(focus->window(), window);
      QTest::keyClick(focus, static_cast<Qt::Key>(letter), Qt::AltModifier);
      QTest::qWait(100);
      EXPECT_FALSE(closer.Finish()) << "the key opened a menu";
      if (button != nullptr) {
        EXPECT_TRUE(clicked) << "the key did not press the button";
      }
      if (radio != nullptr) {
        EXPECT_TRUE(radio->isChecked());
      }
      if (auto* label = qobject_cast<QLabel*>(control)) {
        EXPECT_EQ(QApplication::focusWidget(), label->buddy());
      }
      tried.insert(name);
    }
  }
  // The windows' menu bars carry access keys that controls share (File and "Test an &FTP server").
  EXPECT_TRUE(menuKeys.count(Qt::Key_F) && menuKeys.count(Qt::Key_E));
  for (const char* name : {"Test an &FTP server", "Test an HTTP/&Web server", "&Resolve IP addresses"})
    EXPECT_TRUE(tried.count(name)) << name << " was not tried";
}

// Each menu of the program (the tray menu and every tool window's menu bar) gives each access key
// to one command: in the View menu "Network &Statistics..." and "&Show All Tools" shared S, and
// "&Network IP Configuration..." and "Ca&ncel All Tools" shared N, so the key only moved between
// them.
TEST_F(LinkbenchWindows, EachMenuGivesEachAccessKeyToOneCommand) {
  LinkbenchApp app(0);
  ToolWindow* window = app.OpenTool(1);
  ASSERT_NE(window, nullptr);
  std::vector<QMenu*> menus;
  for (QMenuBar* bar : window->findChildren<QMenuBar*>())
    for (QAction* action : bar->actions())
      if (action->menu() != nullptr) menus.push_back(action->menu());
  for (QMenu* menu : app.findChildren<QMenu*>()) menus.push_back(menu);  // the tray menu, where there is one
  ASSERT_FALSE(menus.empty());
  bool sawView = false;
  for (std::size_t i = 0; i < menus.size(); ++i) {
    QMenu* menu = menus[i];
    std::map<int, QString> keys;
    for (QAction* action : menu->actions()) {
      if (action->menu() != nullptr) menus.push_back(action->menu());
      if (action->isSeparator()) continue;
      const QKeySequence key = QKeySequence::mnemonic(action->text());
      if (key.isEmpty()) continue;
      const auto [it, fresh] = keys.emplace(key[0].key(), action->text());
      EXPECT_TRUE(fresh) << menu->title().toStdString() << ": " << action->text().toStdString() << " and "
                         << it->second.toStdString();
    }
    if (menu->title() == "&View") {
      sawView = true;
      EXPECT_EQ(keys.count(Qt::Key_S), 1u);
      EXPECT_EQ(keys.count(Qt::Key_N), 1u);
    }
  }
  EXPECT_TRUE(sawView);
}

}  // namespace
}  // namespace zwl::ui
