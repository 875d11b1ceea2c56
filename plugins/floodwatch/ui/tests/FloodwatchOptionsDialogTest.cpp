// The SYN flood watcher's Qt options dialog, run by the options message on an offscreen screen:
// it shows the threshold, refuses 0 and text that is not a number (staying open), and OK hands a
// good threshold to the plug-in; Cancel keeps the old one.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/testing/QtTestApp.h"
#include "plugins/floodwatch/Floodwatch.h"
#include "plugins/framework/testing/FakeHost.h"

namespace zxp {
namespace {

QApplication& App() { return zw::test::QtTestApp(); }

void RunOptions(Floodwatch& plugin, std::function<void(QDialog&)> drive) {
  QTimer::singleShot(0, [drive] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    drive(*dialog);
  });
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgOptions, nullptr), 0);
}

TEST(FloodwatchOptionsDialog, RefusesBadThresholdsAndTakesAGoodOne) {
  App();
  Floodwatch plugin;
  RunOptions(plugin, [](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "TCP-SYN Plug-In Options");
    auto* label = dialog.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Number of unanswered TCP SYN-ACKS before reporting:");
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "3");
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    for (const char* bad : {"0", "abc", "", "70000"}) {
      edit->setText(bad);
      ok->click();
      EXPECT_TRUE(dialog.isVisible()) << bad;
    }
    edit->setText("12");
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(plugin.Threshold(), 12);
}

TEST(FloodwatchOptionsDialog, CancelKeepsTheThreshold) {
  App();
  Floodwatch plugin;
  RunOptions(plugin, [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>()->setText("40");
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  });
  EXPECT_EQ(plugin.Threshold(), 3);
}

}  // namespace
}  // namespace zxp
