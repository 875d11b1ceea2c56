// The "Recent &Files" pop-up rebuilt from the recent-files list.

#include "analyzer/shell/ui/RecentFilesMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/RecentFiles.h"
#include "analyzer/base/ui/tests/UiTestApp.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class RecentFilesMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UiTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    TheRecentFilesList().Clear();
    TheRecentFilesList().SetLimit(5);
    QMenu* file = bar.addMenu("&File");
    file->addAction("&Load Packets...")->setData(1000);
    recent = file->addMenu("Recent &Files");
    QAction* none = recent->addAction("(None)");
    none->setData(2200);
    none->setEnabled(false);
    file->addSeparator();
    file->addAction("E&xit")->setData(24310);
  }
  void TearDown() override {
    InstallRecentFilesMenu(nullptr);
    TheRecentFilesList().Clear();
    SetPrefsStores(nullptr);
  }
  QStringList Texts() const {
    QStringList out;
    for (QAction* a : recent->actions()) out << a->text();
    return out;
  }

  QApplication& app = test::UiTestApp();  // before any widget member
  QMenuBar bar;
  QMenu* recent = nullptr;
};

TEST_F(RecentFilesMenuTest, ThePopUpFollowsTheList) {
  int made = 0;
  InstallRecentFilesMenu(&bar, [&](QAction*) { ++made; });
  EXPECT_EQ(Texts(), QStringList{"(None)"});

  AddRecentFile("/data/one.pkt");
  AddRecentFile("/data/R&D.pkt");
  EXPECT_EQ(Texts(), (QStringList{"&1 /data/R&&D.pkt", "&2 /data/one.pkt"}));
  const QList<QAction*> actions = recent->actions();
  EXPECT_EQ(actions[0]->data().toInt(), 2200);
  EXPECT_EQ(actions[1]->data().toInt(), 2201);
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_EQ(made, 1 + 1 + 2);

  SetRecentFilesLimit(0);
  EXPECT_EQ(Texts(), QStringList{"(None)"});
  EXPECT_EQ(recent->actions()[0]->data().toInt(), 2200);
}

TEST_F(RecentFilesMenuTest, AMenuWithoutTheCommandIsLeftAlone) {
  QMenuBar other;
  QMenu* edit = other.addMenu("&Edit");
  edit->addAction("Copy")->setData(24322);
  InstallRecentFilesMenu(&other);
  AddRecentFile("/x.pkt");
  ASSERT_EQ(edit->actions().size(), 1);
  EXPECT_EQ(edit->actions()[0]->text(), "Copy");
}

}  // namespace
}  // namespace zx
