// The duplicate address plug-in's Qt options dialog, run by the options message on an offscreen
// screen: typing an address and Add (or Enter in the field) puts it in the list, a bad or repeated
// address changes nothing and stays typed, OK hands the list and the check to the plug-in, Cancel
// keeps the old ones.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/framework/testing/FakeHost.h"
#include "plugins/twinwatch/Twinwatch.h"
#include "platform/testing/QtTestApp.h"


namespace zxp {
namespace {

QApplication& App() { return zw::test::QtTestApp(); }

QPushButton* Button(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Runs the options message while `drive` works the dialog once it is shown.
void RunOptions(Twinwatch& plugin, std::function<void(QDialog&)> drive) {
  QTimer::singleShot(0, [drive] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    drive(*dialog);
  });
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
}

std::vector<std::string> Items(QDialog& dialog) {
  std::vector<std::string> items;
  auto* list = dialog.findChild<QListWidget*>();
  for (int i = 0; list && i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

TEST(TwinwatchOptionsDialog, AddAndOkReachThePlugIn) {
  App();
  Twinwatch plugin;
  std::vector<std::string> seen;
  RunOptions(plugin, [&seen](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Duplicate Address Plug-In Options");
    auto* edit = dialog.findChild<QLineEdit*>();
    auto* add = Button(&dialog, "&Add");
    auto* remove = Button(&dialog, "&Remove");
    ASSERT_TRUE(edit && add && remove);
    EXPECT_FALSE(remove->isEnabled());
    for (const char* text : {"00-A0-24-1-2-03", "not an address", "00:a0:24:01:02:03"}) {
      edit->setText(text);
      add->click();
    }
    seen = Items(dialog);
    dialog.findChild<QCheckBox*>()->setChecked(false);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"ff:ff:ff:ff:ff:ff", "00:a0:24:01:02:03"}));
  EXPECT_FALSE(plugin.SuppressRedundantReports());
  EXPECT_EQ(plugin.IgnoreList(),
            (std::vector<PhysicalAddress>{kBroadcastAddress, {0x00, 0xa0, 0x24, 0x01, 0x02, 0x03}}));
}

TEST(TwinwatchOptionsDialog, RemoveThenCancelKeepsTheOldList) {
  App();
  Twinwatch plugin;
  std::string edited;
  RunOptions(plugin, [&edited](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>();
    list->setCurrentRow(0);
    edited = dialog.findChild<QLineEdit*>()->text().toStdString();
    auto* remove = Button(&dialog, "&Remove");
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_TRUE(Items(dialog).empty());
    EXPECT_FALSE(remove->isEnabled());
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  });
  EXPECT_EQ(edited, "ff:ff:ff:ff:ff:ff");
  EXPECT_TRUE(plugin.SuppressRedundantReports());
  EXPECT_EQ(plugin.IgnoreList(), std::vector<PhysicalAddress>{kBroadcastAddress});
}

// Enter in the address field works as Add: the typed address joins the list, or is refused with
// a beep and stays typed and selected; the dialog stays open either way. Only in an empty field
// (nothing typed) does Enter reach OK. After an add the address stays selected, so that the next
// one typed replaces it; Enter on a refused address refuses it again (the dialog stays open with
// the text), and a correction typed over it is added.
TEST(TwinwatchOptionsDialog, EnterInTheAddressFieldAddsWhatWasTyped) {
  App();
  struct Case {
    const char* typed;
    std::vector<std::string> list;  // after Enter
    bool stillOpen;
  };
  const Case cases[] = {
      {"00-A0-24-1-2-03", {"ff:ff:ff:ff:ff:ff", "00:a0:24:01:02:03"}, true},
      {"0x02920000000a", {"ff:ff:ff:ff:ff:ff", "02:92:00:00:00:0a"}, true},
      {"00:a0:24:12:34", {"ff:ff:ff:ff:ff:ff"}, true},  // five bytes: refused
      {"FF-FF-FF-FF-FF-FF", {"ff:ff:ff:ff:ff:ff"}, true},  // already in the list
      {"", {"ff:ff:ff:ff:ff:ff"}, false},                  // nothing typed: OK
  };
  const char* next = "00-11-22-33-44-55";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Twinwatch plugin;
    std::vector<std::string> seen;
    bool open = false;
    QString left;
    bool selected = false;
    bool openAfterSecondEnter = false;
    QString leftAfterSecondEnter;
    bool selectedAfterSecondEnter = false;
    std::vector<std::string> afterNext;
    QString leftAfterNext;
    RunOptions(plugin, [&](QDialog& dialog) {
      auto* edit = dialog.findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      edit->setFocus();
      QTest::keyClicks(edit, QString::fromUtf8(c.typed));
      QTest::keyClick(edit, Qt::Key_Return);
      QApplication::processEvents();
      open = dialog.isVisible();
      seen = Items(dialog);
      left = edit->text();
      selected = edit->hasSelectedText() && edit->selectedText() == edit->text();
      if (!open) return;
      if (c.list.size() == 1) {
        // Refused: Enter again refuses again, with the text kept and selected.
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        openAfterSecondEnter = dialog.isVisible();
        leftAfterSecondEnter = edit->text();
        selectedAfterSecondEnter = edit->hasSelectedText() && edit->selectedText() == edit->text();
        if (!openAfterSecondEnter) return;
      }
      // The next address typed replaces the field's text (an added one, or a refused one) and is
      // added by Enter.
      QTest::keyClicks(edit, QString::fromUtf8(next));
      leftAfterNext = edit->text();
      QTest::keyClick(edit, Qt::Key_Return);
      QApplication::processEvents();
      afterNext = Items(dialog);
      if (dialog.isVisible()) dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(seen, c.list);
    EXPECT_EQ(open, c.stillOpen);
    EXPECT_EQ(left.toStdString(), c.typed);  // what was typed is still there
    if (!c.stillOpen) continue;
    EXPECT_TRUE(selected);  // added or refused: ready to be typed over
    if (c.list.size() == 1) {
      EXPECT_TRUE(openAfterSecondEnter);  // refused again, not OK
      EXPECT_EQ(leftAfterSecondEnter.toStdString(), c.typed);
      EXPECT_TRUE(selectedAfterSecondEnter);
    }
    EXPECT_EQ(leftAfterNext.toStdString(), next);
    std::vector<std::string> withNext = c.list;
    withNext.push_back("00:11:22:33:44:55");
    EXPECT_EQ(afterNext, withNext);
  }
}

// The Enter after an add, and Enter on an address a click in the list put in the field over what
// was typed, press OK: nothing new was typed, and the dialog finishes with the list as it stands.
TEST(TwinwatchOptionsDialog, EnterWithNothingNewTypedPressesOk) {
  App();
  for (const bool chooseRow : {false, true}) {
    SCOPED_TRACE(chooseRow ? "a row chosen" : "Enter after an add");
    Twinwatch plugin;
    bool closed = false;
    RunOptions(plugin, [&](QDialog& dialog) {
      auto* edit = dialog.findChild<QLineEdit*>();
      auto* list = dialog.findChild<QListWidget*>();
      ASSERT_NE(edit, nullptr);
      ASSERT_NE(list, nullptr);
      edit->setFocus();
      QTest::keyClicks(edit, "00-a0-24-01-02-03");
      if (chooseRow) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QApplication::processEvents();
        ASSERT_EQ(edit->text(), "ff:ff:ff:ff:ff:ff");  // the row's address replaced the typed one
        edit->setFocus();
      } else {
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_TRUE(dialog.isVisible());  // the first Enter added
      }
      QTest::keyClick(edit, Qt::Key_Return);
      QApplication::processEvents();
      closed = !dialog.isVisible();
      if (!closed) dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(plugin.IgnoreList().size(), chooseRow ? 1u : 2u);  // OK kept the list as it stood
  }
}

// Remove by its access key (Alt+R) with a row chosen: the focus goes to the address field with
// the removed address selected, so that the next address typed goes there and Enter adds it; the
// dialog stays open. The focus used to go on to the list, where the typing chose nothing and
// Enter pressed OK without the new address.
TEST(TwinwatchOptionsDialog, AfterRemoveTheNextAddressTypedIsAdded) {
  App();
  Twinwatch plugin;
  QString focusAfterRemove;
  QString fieldAfterRemove;
  bool selectedAfterRemove = false;
  std::vector<std::string> afterRemove, afterEnter;
  bool openAfterEnter = false;
  RunOptions(plugin, [&](QDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>();
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_TRUE(edit != nullptr && list != nullptr);
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QApplication::processEvents();
    ASSERT_TRUE(Button(&dialog, "&Remove")->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    // The key presses the button as a click would, which lets go of it a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 0; }, 30000));
    QApplication::processEvents();
    afterRemove = Items(dialog);
    QWidget* focus = QApplication::focusWidget();
    focusAfterRemove = focus != nullptr ? QString::fromLatin1(focus->metaObject()->className()) : QString();
    fieldAfterRemove = edit->text();
    selectedAfterRemove = edit->hasSelectedText() && edit->selectedText() == edit->text();
    QTest::keyClicks(QApplication::focusWidget(), "00-11-22-33-44-55");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    openAfterEnter = dialog.isVisible();
    afterEnter = Items(dialog);
    if (dialog.isVisible()) dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_TRUE(afterRemove.empty());
  EXPECT_EQ(focusAfterRemove.toStdString(), "QLineEdit");
  EXPECT_EQ(fieldAfterRemove.toStdString(), "ff:ff:ff:ff:ff:ff");
  EXPECT_TRUE(selectedAfterRemove);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(afterEnter, std::vector<std::string>{"00:11:22:33:44:55"});
  EXPECT_EQ(plugin.IgnoreList(), (std::vector<PhysicalAddress>{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}));
}

}  // namespace
}  // namespace zxp
