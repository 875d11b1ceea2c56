// The Tools menu as the user meets it: the customize dialog's rows and buttons, the blank menu
// text message, Cancel leaving the list alone, and the frame's menu rebuilt from the list each
// time it opens and saved when the frame closes.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/shell/ui/CustomizeToolsDialog.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"

namespace zx {
namespace {

QPushButton* Button(QWidget& dialog, int id) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (ControlIdOf(b) == id) return b;
  }
  return nullptr;
}

class CustomizeToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetMessageOwner(&messages_, "CableVane");
  }
  void TearDown() override {
    SetMessageOwner(nullptr, {});
    SetPrefsStores(nullptr);
  }
  zw::RecordingMessageSink messages_;
};

TEST_F(CustomizeToolsTest, RowsButtonsAndCancel) {
  UserToolList tools = {{"First", "a", "", ""}, {"Second", "b", "$(AllPackets)", "/tmp"}};
  TCustomizeToolsDialog dialog(nullptr, tools);
  ASSERT_EQ(dialog.List()->count(), 2);
  EXPECT_EQ(dialog.List()->currentRow(), 0);
  EXPECT_EQ(dialog.MenuTextEdit()->text(), "First");
  EXPECT_FALSE(Button(dialog, 104)->isEnabled());  // Move Up at the top
  Button(dialog, 105)->click();                    // Move Down
  EXPECT_EQ(dialog.List()->item(1)->text(), "First");
  EXPECT_EQ(dialog.List()->currentRow(), 1);

  Button(dialog, 102)->click();  // Add
  EXPECT_EQ(dialog.List()->count(), 3);
  EXPECT_EQ(dialog.MenuTextEdit()->text(), "(new tool)");
  dialog.MenuTextEdit()->clear();
  dialog.MenuTextEdit()->textEdited(QString());
  EXPECT_FALSE(dialog.CheckMenuText());
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, kBlankMenuText);
  EXPECT_EQ(messages_.shown()[0].caption, "Invalid Input");
  dialog.MenuTextEdit()->setText("Third");
  dialog.MenuTextEdit()->textEdited("Third");
  EXPECT_EQ(dialog.List()->item(2)->text(), "Third");
  dialog.reject();
  EXPECT_EQ(tools.size(), 2u) << "Cancel leaves the list as it was";
  EXPECT_EQ(tools[0].menuText, "First");

  // Sixteen tools: Add is off; removing the last row leaves the one before selected.
  UserToolList many(16, TUserTool("t", "x", "", ""));
  TCustomizeToolsDialog full(nullptr, many);
  EXPECT_FALSE(Button(full, 102)->isEnabled());
  full.List()->setCurrentRow(15);
  Button(full, 103)->click();
  EXPECT_TRUE(Button(full, 102)->isEnabled());
  EXPECT_EQ(full.List()->currentRow(), 14);

  if (const QByteArray dir = qgetenv("ZW_SHOT_DIR"); !dir.isEmpty()) {
    UserToolList shown = {{"&Wireshark", "wireshark", "-r $(AllPackets)", ""},
                          {"Hex dump of selection", "xxd", "$(SelectedPackets)", "/tmp"}};
    TCustomizeToolsDialog shot(nullptr, shown);
    shot.grab().save(QDir(QString::fromUtf8(dir)).filePath("customize-tools.png"));
  }
}

class NullHost : public FrameHost {
 public:
  bool Find(int) override { return false; }
  CommandState Query(int) override { return {}; }
  bool& PrintingFlag() override { return printing; }
  bool CanClose() override { return true; }
  void SaveWorkspace() override {}
  void FilesDropped(const std::vector<std::string>&) override {}
  bool printing = false;
};

TEST_F(CustomizeToolsTest, TheFrameRebuildsTheToolsMenuAndSavesTheListOnClose) {
  SaveUserTools({{"Alpha", "true", "", ""}, {"Beta", "true", "$(SelectedPackets)", ""}});
  NullHost host;
  TVaneMDIFrame frame(EthernetEdition(), host);
  QMenu* tools = nullptr;
  for (QAction* top : frame.menuBar()->actions()) {
    if (top->menu() != nullptr && top->text() == "&Tools") tools = top->menu();
  }
  ASSERT_NE(tools, nullptr);
  for (int round = 0; round < 2; ++round) {
    Q_EMIT tools->aboutToShow();
    QStringList texts;
    for (QAction* a : tools->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"&Customize...", "-", "Alpha", "Beta"})) << "round " << round;
  }
  EXPECT_TRUE(frame.Query(kFirstUserToolId).enabled);
  EXPECT_FALSE(frame.Query(kFirstUserToolId + 1).enabled) << "no packets to hand over";
  EXPECT_TRUE(frame.Query(cmd::CustomizeTools).enabled);
  SaveUserTools({});
  frame.close();
  EXPECT_EQ(LoadUserTools().size(), 2u) << "the frame writes its list when it closes";
}

}  // namespace
}  // namespace zx
