// The duplicate address plug-in's Qt options dialog, run by the options message on an offscreen
// screen: typing an address and Add puts it in the list, a bad or repeated address changes
// nothing, OK hands the list and the check to the plug-in, Cancel keeps the old ones.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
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

}  // namespace
}  // namespace zxp
