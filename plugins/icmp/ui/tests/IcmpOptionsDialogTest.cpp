// The ICMP plug-in's Qt options dialog, run by the options message on an offscreen screen: it
// shows the check from LogPings, OK stores the opposite of the check, Cancel keeps the setting.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/QtTestApp.h"
#include "plugins/framework/testing/FakeHost.h"
#include "plugins/framework/testing/FakeSettingsKey.h"
#include "plugins/icmp/IcmpWatch.h"

namespace zxp {
namespace {

// Runs the options message while `drive` works the dialog once it is shown.
void RunOptions(IcmpWatch& plugin, std::function<void(QDialog&)> drive) {
  QTimer::singleShot(0, [drive] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    drive(*dialog);
  });
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
}

void Press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
  dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

TEST(IcmpOptionsDialog, TheCheckSaysPingsAreNotLoggedAndOkStoresItsOpposite) {
  zw::test::QtTestApp();
  testing::FakeHost host;
  testing::FakeSettingsKey settings;
  IcmpWatch plugin;
  RunOptions(plugin, [](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "ICMP Plug-In Options");
    EXPECT_EQ(dialog.findChild<QGroupBox*>()->title(), "Log options");
    auto* check = dialog.findChild<QCheckBox*>();
    EXPECT_EQ(check->text(), "Don't log ping (echo) packets");
    EXPECT_TRUE(check->isChecked());
    check->setChecked(false);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_TRUE(plugin.LogPings());

  RunOptions(plugin, [](QDialog& dialog) {
    auto* check = dialog.findChild<QCheckBox*>();
    EXPECT_FALSE(check->isChecked());
    check->setChecked(true);
    Press(dialog, QDialogButtonBox::Cancel);
  });
  EXPECT_TRUE(plugin.LogPings());

  RunOptions(plugin, [](QDialog& dialog) {
    dialog.findChild<QCheckBox*>()->setChecked(true);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_FALSE(plugin.LogPings());
  auto params = settings.Params();
  plugin.Dispatch(zx::PlugInMsgWritePrefs, &params);
  EXPECT_EQ(settings.values.at("LogPings").bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace zxp
