// The preferences sheet, the Tools menu and the tool windows' sizes and first figures as a user
// meets them: the sheet's labels with their access keys and its Help button, a refused value's
// field focused with its text selected (typing replaces it), a Tools menu whose access keys open
// one tool each, tool windows that cannot be made smaller than they open, and Ping's times at 0
// until a ping's figures come, and the Port Scanner's progress bar back at 0 for every run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "linkbench/PingTests.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/SettingsWindows.h"
#include "linkbench/ui/ToolWindow.h"
#include "linkbench/ui/tests/LinkbenchWindowTesting.h"
#include "platform/testing/PageKeys.h"

namespace zwl::ui {
namespace {

using test::BoxCloser;
using test::LinkbenchWindows;
using test::WaitFor;

// The labels of a page with the fields they name, in order.
std::vector<std::pair<std::string, QWidget*>> LabelsOf(QWidget& page) {
  std::vector<std::pair<std::string, QWidget*>> labels;
  for (QLabel* label : page.findChildren<QLabel*>())
    if (label->buddy() != nullptr) labels.emplace_back(label->text().toStdString(), label->buddy());
  return labels;
}

TEST_F(LinkbenchWindows, PreferencesSheetTextsHelpAndTheRefusedFieldSelected) {
  LinkbenchApp app(0);
  PreferencesDialog dialog(app);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  QApplication::processEvents();
  auto* tabs = dialog.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 3);
  const std::vector<std::vector<std::string>> pages = {
      {"&Recent IP addresses kept in lists", "&Default WHOIS server", "Default &port description location:"},
      {"Packet si&ze", "&ICMP timeout", "&TCP timeout", "&UDP timeout"},
      {"Default &Tool:"}};
  std::vector<std::vector<QLineEdit*>> edits(pages.size());
  for (int p = 0; p < tabs->count(); ++p) {
    SCOPED_TRACE(tabs->tabText(p).toStdString());
    std::vector<std::string> texts;
    for (const auto& [text, buddy] : LabelsOf(*tabs->widget(p))) {
      texts.push_back(text);
      if (auto* edit = qobject_cast<QLineEdit*>(buddy)) edits[static_cast<std::size_t>(p)].push_back(edit);
    }
    EXPECT_EQ(texts, pages[static_cast<std::size_t>(p)]);
  }
  auto* tray = tabs->widget(2)->findChild<QCheckBox*>();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->text(), "&Add ZWLinkbench icon to icon tray");
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_NE(buttons->button(QDialogButtonBox::Help), nullptr);
  ASSERT_EQ(edits[0].size(), 3u);
  ASSERT_EQ(edits[1].size(), 4u);

  // Each refused value: its page shown, the message, then the focus in its field with the whole
  // text selected, so that the 7 typed next replaces it (it gave "997" after "99").
  struct Case {
    int page;
    int field;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, "99", "Please enter an integer between 1 and 50."},
      {0, 0, "0", "Please enter an integer between 1 and 50."},
      {1, 0, "63", "Please enter an integer between 64 and 65535."},
      {1, 1, "abc", "Please enter an integer between 10 and 60000."},
      {1, 2, "60001", "Please enter an integer between 10 and 60000."},
      {1, 3, "9", "Please enter an integer between 10 and 60000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.field) + " " + c.value);
    QLineEdit* field = edits[static_cast<std::size_t>(c.page)][static_cast<std::size_t>(c.field)];
    const QString before = field->text();
    tabs->setCurrentIndex(2);  // another page shown, the focus elsewhere
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    field->setText(c.value);
    BoxCloser boxes;
    buttons->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty() && QApplication::focusWidget() == field; }, 10000))
        << boxes.texts.size() << " boxes";
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], c.message);
    EXPECT_EQ(tabs->currentIndex(), c.page);
    EXPECT_EQ(field->selectedText(), field->text());
    QTest::keyClicks(QApplication::focusWidget(), "7");
    EXPECT_EQ(field->text(), "7");
    field->setText(before);
  }
  EXPECT_TRUE(dialog.isVisible());  // nothing was accepted
}

// The Options sheet turns its pages by the page keys with the focus on OK, Cancel or Help (the
// buttons beside the pages) as from its fields, and no key presses the button.
TEST_F(LinkbenchWindows, PreferencesSheetTurnsItsPagesByKeyFromItsButtons) {
  LinkbenchApp app(0);
  PreferencesDialog dialog(app);
  auto* tabs = dialog.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(zw::test::PageKeyMissesFromTheButtons(*tabs), std::vector<std::string>{});
  dialog.reject();
}

TEST_F(LinkbenchWindows, ToolsMenuAccessKeysOpenOneToolEach) {
  LinkbenchApp app(0);
  ToolWindow* window = app.OpenTool(1);
  ASSERT_NE(window, nullptr);
  QMenu* tools = nullptr;
  for (QMenu* menu : window->findChildren<QMenu*>())
    if (menu->title() == "&Tools") tools = menu;
  ASSERT_NE(tools, nullptr);
  const QList<QAction*> actions = tools->actions();
  ASSERT_EQ(actions.size(), kToolCount);
  EXPECT_EQ(actions.front()->text(), "&Ping...");
  EXPECT_EQ(actions.back()->text(), "&Throughput...");
  std::set<char> keys;
  for (int i = 0; i < actions.size(); ++i) {
    const std::string text = actions[i]->text().toStdString();
    SCOPED_TRACE(text);
    // One access key each, none shared.
    const auto amp = text.find('&');
    ASSERT_NE(amp, std::string::npos);
    ASSERT_EQ(text.find('&', amp + 1), std::string::npos);
    EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])))).second);
    // The entry names its window and opens it.
    std::string plain = text;
    plain.erase(amp, 1);
    const ToolInfo* info = FindTool(i + 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->caption).rfind(plain.substr(0, plain.size() - 3), 0), 0u);
    const std::size_t open = app.OpenTools().size();
    actions[i]->trigger();
    ASSERT_EQ(app.OpenTools().size(), open + 1);
    EXPECT_EQ(app.OpenTools().back()->Tool(), i + 1);
  }
}

// Each tool window opens at least at its own size and cannot be made smaller than it opened (the
// Port Scanner opened at 620x460 and went down to 599x359).
TEST_F(LinkbenchWindows, ToolWindowsCannotBeMadeSmallerThanTheyOpen) {
  LinkbenchApp app(0);
  for (int tool = 1; tool <= kToolCount; ++tool) {
    SCOPED_TRACE(tool);
    ToolWindow* window = app.OpenTool(tool);
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    const QSize opened = window->size();
    EXPECT_GE(opened.width(), ToolWindow::kOpeningWidth);
    EXPECT_GE(opened.height(), ToolWindow::kOpeningHeight);
    window->resize(100, 100);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), opened);
    window->resize(opened + QSize(40, 30));
    QApplication::processEvents();
    EXPECT_EQ(window->size(), opened + QSize(40, 30));  // larger stays possible
  }
}

// Ping's Min, Max and Avg read 0 in a new window and until a ping's figures are shown; after a
// ping they read the times ("< 1" for 0). A new window showed "< 1" before any run.
TEST_F(LinkbenchWindows, PingTimesReadZeroUntilAPingsFiguresCome) {
  if (geteuid() != 0) GTEST_SKIP() << "ping needs raw ICMP sockets (root)";
  Prefs().addresses = {"127.0.0.1"};
  LinkbenchApp app(0);
  struct Case {
    const char* count;
    bool pinged;
  };
  for (const Case c : {Case{nullptr, false}, Case{"0", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.count ? c.count : "new window");
    ToolWindow* window = app.OpenTool(1);
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    // The figures: each value label follows its name's label.
    std::vector<QLabel*> values;
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    for (const char* name : {"Sent:", "Min:", "Max:", "Avg:"})
      for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        if (labels[i]->text() == name) values.push_back(labels[i + 1]);
    ASSERT_EQ(values.size(), 4u);
    auto& ping = static_cast<CPingTest&>(*window->Logic().GetTest());
    if (c.count != nullptr) {
      // The count; the interval 0 (the time-out, also 1000, then falls back to its default).
      for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->text() == "10") edit->setText(c.count);
        else if (edit->text() == "1000") edit->setText("0");
      window->Logic().StartOrCancel();
      ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText() == "Operation completed - Ready"; }))
          << window->Logic().StatusText();
      QApplication::processEvents();
    }
    const std::uint32_t times[] = {ping.Minimum(), ping.Maximum(), ping.Average()};
    auto shown = [&](int i) { return values[static_cast<std::size_t>(i) + 1]->text().toStdString(); };
    auto expected = [&](int i) { return c.pinged ? ReplyTimeText(times[i]) : std::string("0"); };
    // The figures follow the run on the window's next refresh (the reply's progress schedules
    // one), which a busy machine may bring after the count and the final status.
    EXPECT_TRUE(WaitFor([&] { return values[0]->text() == QString::number(ping.Sent()); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return shown(0) == expected(0) && shown(1) == expected(1) && shown(2) == expected(2); }, 5000));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shown(i), expected(i));
  }
}

// A scan, then a run that fails before its first port: the progress bar of the first run does
// not stay (the rows went already).
TEST_F(LinkbenchWindows, PortScannerProgressBarStartsEveryRunAtZero) {
  if (geteuid() != 0) GTEST_SKIP() << "the host check needs raw ICMP sockets (root)";
  Prefs().addresses = {"127.0.0.1"};
  LinkbenchApp app(0);
  ToolWindow* window = app.OpenTool(6);
  ASSERT_NE(window, nullptr);
  QLineEdit* first = nullptr;
  QLineEdit* last = nullptr;
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
    if (edit->text() == "1") first = edit;
    if (edit->text() == "200") last = edit;
  }
  ASSERT_TRUE(first != nullptr && last != nullptr);
  auto* bar = window->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  last->setText("5");
  window->Logic().StartOrCancel();
  ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText() == "Operation completed - Ready"; }, 30000))
      << window->Logic().StatusText();
  ASSERT_TRUE(WaitFor([&] { return bar->value() == 100; }));
  first->setText("0");
  window->Logic().StartOrCancel();
  ASSERT_TRUE(WaitFor([&] {
    return window->Logic().StatusText() == "Operation aborted: a port number is not between 1 and 65535 - Ready";
  }, 30000)) << window->Logic().StatusText();
  EXPECT_TRUE(WaitFor([&] { return bar->value() == 0; }, 5000)) << bar->value();
}

}  // namespace
}  // namespace zwl::ui
