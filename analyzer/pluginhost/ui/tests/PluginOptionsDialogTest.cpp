// The Plug-Ins dialog offscreen over real plug-ins: a click on a cell toggles what the model
// allows and repaints, the buttons follow the selection, OK hands the rows over.

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/pluginhost/tests/PluginTestSupport.h"
#include "analyzer/pluginhost/ui/PluginOptionsDialog.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"

namespace zx {
namespace {

class PluginOptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetMessageOwner(&sink, "CableVane");
    folder.Add("zxtest_echo", "a_echo.so");
    folder.Add("zxtest_echo2", "b_echo2.so");
    CreatePluginManager(folder.Path(), doc);
    ASSERT_EQ(GetPluginCount(), 2);
    GetPlugin(1)->caps &= static_cast<std::uint16_t>(~PlugInCaps::kOptions);
  }
  void TearDown() override {
    DestroyPluginManager();
    SetMessageOwner(nullptr, {});
    SetPrefsStores(nullptr);
  }
  // The centre of a cell in the list's viewport.
  static QPoint CellCentre(TPluginOptionsDialog& dialog, int row, int column) {
    const TColumnHeaderModel& items = dialog.Header()->Items();
    const QRect rowRect = dialog.List()->RowRect(row);
    return {items.LeftOf(column) + *items.GetWidth(column) / 2, rowRect.center().y()};
  }

  test::FakePluginDocument doc;
  test::PluginFolder folder;
  test::TestLog log;
  zw::RecordingMessageSink sink;
};

// With as many plug-ins as the program ships, the dialog opens showing every row; the list can
// still be made smaller.
TEST_F(PluginOptionsDialogTest, OpensTallEnoughForEveryPlugin) {
  DestroyPluginManager();
  for (char c = 'c'; c < 'c' + 12; ++c) folder.Add("zxtest_echo", std::string(1, c) + "_echo.so");
  CreatePluginManager(folder.Path(), doc);
  ASSERT_EQ(GetPluginCount(), 14);
  TPluginOptionsDialog dialog(nullptr, {});
  dialog.show();
  QApplication::processEvents();
  EXPECT_GE(dialog.List()->viewport()->height(), 14 * dialog.List()->RowHeight());
  EXPECT_LT(dialog.minimumSizeHint().height(), dialog.height());
}

TEST_F(PluginOptionsDialogTest, ClicksToggleCellsAndButtonsFollowTheSelection) {
  int helpShown = 0;
  TPluginOptionsDialog dialog(nullptr, [&helpShown] { ++helpShown; });
  dialog.resize(560, 320);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), "Plug-Ins");
  EXPECT_FALSE(dialog.AboutButton()->isEnabled());
  EXPECT_TRUE(dialog.OptionsButton()->isHidden());
  // The name column takes the rest of the list's width.
  const TColumnHeaderModel& items = dialog.Header()->Items();
  EXPECT_EQ(items.TotalWidth(), dialog.List()->viewport()->width());

  QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, CellCentre(dialog, 0, kColumnName));
  EXPECT_EQ(dialog.Model().Selected(), 0);
  EXPECT_TRUE(dialog.AboutButton()->isEnabled());
  EXPECT_FALSE(dialog.OptionsButton()->isHidden());
  EXPECT_TRUE(dialog.OptionsButton()->isEnabled());

  // Switching the row off greys Options at once; its actions stay as they were and refuse clicks.
  QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, CellCentre(dialog, 0, kColumnEnabled));
  EXPECT_EQ(dialog.Model().Row(0).enabled, 0);
  EXPECT_FALSE(dialog.OptionsButton()->isEnabled());
  QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, CellCentre(dialog, 0, kColumnLog));
  EXPECT_EQ(dialog.Model().Row(0).actions, PlugInActions::kDisplay | PlugInActions::kLog);

  // A plug-in without options never shows the button.
  QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, CellCentre(dialog, 1, kColumnMail));
  EXPECT_EQ(dialog.Model().Selected(), 1);
  EXPECT_EQ(dialog.Model().Row(1).actions, PlugInActions::kDisplay | PlugInActions::kLog | PlugInActions::kEmail);
  EXPECT_TRUE(dialog.OptionsButton()->isHidden());

  log.Clear();
  dialog.AboutButton()->click();
  EXPECT_EQ(log.MessagesOf("Echo2"), std::vector<int>{12});

  // Help shows the program's help and leaves the dialog as it is.
  QPushButton* help = nullptr;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (b->text() == "Help") help = b;
  }
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  help->click();
  EXPECT_EQ(helpShown, 1);
  EXPECT_TRUE(dialog.isVisible());

  dialog.accept();
  EXPECT_TRUE(dialog.ChangedOnOk());
  EXPECT_EQ(GetPlugin(0)->enabled, 0);
  EXPECT_EQ(GetPlugin(1)->actions, PlugInActions::kDisplay | PlugInActions::kLog | PlugInActions::kEmail);
  EXPECT_EQ(doc.textCacheClears, 1);
}

// The action columns show their pictures in the header (they have no title).
TEST_F(PluginOptionsDialogTest, ActionColumnsShowTheirPictures) {
  TPluginOptionsDialog dialog(nullptr);
  dialog.resize(560, 320);
  dialog.show();
  QApplication::processEvents();
  const QImage header = dialog.Header()->grab().toImage();
  const TColumnHeaderModel& items = dialog.Header()->Items();
  for (int column = kColumnDisplay; column <= kColumnMail; ++column) {
    SCOPED_TRACE(column);
    const int left = items.LeftOf(column);
    const QColor background = header.pixelColor(left + 2, 2);
    int inked = 0;
    for (int x = left + 4; x < left + *items.GetWidth(column) - 4; ++x) {
      for (int y = 4; y < header.height() - 4; ++y) inked += header.pixelColor(x, y) != background ? 1 : 0;
    }
    EXPECT_GT(inked, 20);
  }
}

TEST_F(PluginOptionsDialogTest, CancelLeavesTheRecordsAlone) {
  TPluginOptionsDialog dialog(nullptr);
  dialog.resize(560, 320);
  dialog.show();
  QApplication::processEvents();
  QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, CellCentre(dialog, 0, kColumnEnabled));
  dialog.reject();
  EXPECT_FALSE(dialog.ChangedOnOk());
  EXPECT_EQ(GetPlugin(0)->enabled, 1);
  EXPECT_EQ(doc.textCacheClears, 0);
}

}  // namespace
}  // namespace zx
