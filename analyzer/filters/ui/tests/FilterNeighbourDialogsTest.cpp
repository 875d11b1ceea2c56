// What the filter dialogs reach in other subsystems through the program's hooks: the filter
// editor's and the protocol page's "Name Table..." buttons (the name table's selection dialog),
// and the select window's plug-in list and plug-in criterion. Each is driven with the hook set
// (a recorder standing in for the other subsystem's dialog or plug-in host) and unset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "analyzer/filters/SelectPluginHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/ui/FilterEditDialog.h"
#include "analyzer/filters/ui/ProtocolSheetDialog.h"
#include "analyzer/filters/ui/SelectWindow.h"
#include "analyzer/capture/ui/tests/CaptureUiTestApp.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/SettingsStore.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "platform/testing/PageKeys.h"

namespace zx {
namespace {

class FilterNeighbourDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CaptureUiTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    saved_ = SelectPlugins();
    NameDialogs() = {};
    SelectPlugins().selectingPlugins = nullptr;
    SelectPlugins().pluginSelect = nullptr;
  }
  void TearDown() override {
    SelectPlugins() = saved_;
    NameDialogs() = {};
    SetPrefsStores(nullptr);
  }
  // Installs a name table whose selection dialog answers `chosen` and records what it listed.
  void NameTableAnswers(ChosenName chosen) {
    NameDialogs().chooseName = [this, chosen](bool addresses) -> std::optional<ChosenName> {
      listedAddresses.push_back(addresses);
      return chosen;
    };
  }
  std::vector<bool> listedAddresses;

 private:
  SelectPluginHooks saved_;
};

TEST_F(FilterNeighbourDialogsTest, FilterEditorNameTableButtonFillsTheFocusedAddress) {
  Filter filter("named");
  {
    FilterEditDialog dialog(nullptr, filter, true);
    dialog.show();
    dialog.AddressFilterBox()->click();
    dialog.AddressEdit(2)->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.NameTableButton()->isEnabled()) << "no name table";
  }
  NameTableAnswers({"router", kMediaIPAddr});
  FilterEditDialog dialog(nullptr, filter, true);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.AddressFilterBox()->click();
  dialog.AddressEdit(1)->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), dialog.AddressEdit(1));
  EXPECT_TRUE(dialog.AddressEdit(1)->isEnabled());
  EXPECT_TRUE(dialog.NameTableButton()->isEnabled()) << "the focus is on an address";
  dialog.NameEdit()->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(dialog.NameTableButton()->isEnabled()) << "the focus is on the name";
  dialog.AddressEdit(2)->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(dialog.NameTableButton()->isEnabled());
  QTest::mouseClick(dialog.NameTableButton(), Qt::LeftButton);
  EXPECT_EQ(listedAddresses, std::vector<bool>{true});
  const int ipIndex = FindKindChoice(AddressKindChoices(), kMediaIPAddr);
  EXPECT_EQ(dialog.KindList()->currentIndex(), ipIndex);
  EXPECT_EQ(dialog.Model().KindIndex(), ipIndex);
  EXPECT_EQ(dialog.AddressEdit(2)->text().toStdString(), "router") << "the edit that last had the focus";
  EXPECT_EQ(dialog.AddressEdit(1)->text().toStdString(), "0.0.0.0");
  EXPECT_EQ(QApplication::focusWidget(), dialog.AddressEdit(2));
}

TEST_F(FilterNeighbourDialogsTest, ProtocolPageNameTableButtonSetsKindAndName) {
  ASSERT_TRUE(InitTaxons());
  Filter filter("named");
  {
    ProtocolSheetDialog sheet(nullptr, filter);
    EXPECT_FALSE(sheet.NameTableButton()->isEnabled()) << "no name table";
  }
  NameTableAnswers({"NetBIOS", kMediaLsapProto});
  ProtocolSheetDialog sheet(nullptr, filter);
  sheet.Pages()->setCurrentIndex(ProtocolSheetModel::kProtocolPage);
  ASSERT_TRUE(sheet.NameTableButton()->isEnabled());
  QTest::mouseClick(sheet.NameTableButton(), Qt::LeftButton);
  EXPECT_EQ(listedAddresses, std::vector<bool>{false});
  EXPECT_EQ(sheet.KindList()->currentIndex(), FindKindChoice(ProtocolKindChoices(), kMediaLsapProto));
  EXPECT_EQ(sheet.ValueEdit()->text().toStdString(), "NetBIOS");
}

// Edit Protocol turns its pages by the page keys with the focus on OK, Cancel or Help too, and no
// key presses the button.
TEST_F(FilterNeighbourDialogsTest, ProtocolSheetTurnsItsPagesByKeyFromItsButtons) {
  ASSERT_TRUE(InitTaxons());
  SetDialogHelp([] {});  // the Help button usable
  Filter filter("paged");
  {
    ProtocolSheetDialog sheet(nullptr, filter);
    ASSERT_GE(sheet.Pages()->count(), 2);
    EXPECT_EQ(zw::test::PageKeyMissesFromTheButtons(*sheet.Pages()), std::vector<std::string>{});
    sheet.reject();
  }
  SetDialogHelp({});
}

TEST_F(FilterNeighbourDialogsTest, SelectWindowListsTheSelectingPlugInsAndAsksTheChosenOne) {
  FiltDoc doc;
  {
    SelectWindow window(doc);
    EXPECT_FALSE(window.CriterionButton(4)->isEnabled()) << "no plug-in host";
    EXPECT_EQ(window.PluginList()->count(), 0);
  }
  SelectPlugins().selectingPlugins = [] { return std::vector<SelectingPlugin>{{1, "IP"}, {4, "FTP"}}; };
  std::vector<std::pair<int, int>> asked;  // plug-in index, phase
  SelectPlugins().pluginSelect = [&](int index, int phase, const PacketRecord*, std::uint32_t) {
    asked.emplace_back(index, phase);
    return 0;
  };
  SelectWindow window(doc);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.show();
  ASSERT_TRUE(window.CriterionButton(4)->isEnabled());
  ASSERT_EQ(window.PluginList()->count(), 2);
  EXPECT_EQ(window.PluginList()->itemText(1).toStdString(), "FTP");
  EXPECT_FALSE(window.PluginList()->isEnabled());
  QTest::mouseClick(window.CriterionButton(4), Qt::LeftButton);
  EXPECT_TRUE(window.PluginList()->isEnabled());
  window.PluginList()->setCurrentIndex(1);
  const SelectCriteria c = window.Criteria();
  EXPECT_EQ(c.by, SelectBy::Plugin);
  ASSERT_TRUE(c.pluginBegin && c.pluginEnd);
  EXPECT_TRUE(c.pluginBegin());
  c.pluginEnd();
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{4, 1}, {4, 2}})) << "the chosen plug-in's own index";
}

}  // namespace
}  // namespace zx
