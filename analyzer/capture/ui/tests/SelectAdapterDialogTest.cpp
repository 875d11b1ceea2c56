// The adapter selection dialog: the property texts of probed and unprobed adapters, the dial-up
// question at OK, and the choice it returns (through the capture document's dialog interface).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "analyzer/capture/ui/QtCaptureDocUi.h"
#include "analyzer/capture/ui/SelectAdapterDialog.h"
#include "analyzer/capture/tests/InProcessDriver.h"
#include "analyzer/capture/ui/tests/CaptureUiTestApp.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

TEST(AdapterPropertyTexts, ShowAddressAndSpeedOnlyForTheProbedAdapter) {
  const StationAddress mac = {0x02, 0x11, 0x22, 0xab, 0x0c, 0xff};
  struct Case {
    bool probed;
    std::optional<StationAddress> address;
    std::uint32_t speed;  // units of 100 bit/s
    const char* addressText;
    const char* speedText;
  };
  const Case cases[] = {
      {false, mac, 1'000'000, "Not available until selected", "Not available until selected"},
      {true, mac, 1'000'000, "02:11:22:ab:0c:ff", "100 Mbps"},
      {true, mac, 100'000, "02:11:22:ab:0c:ff", " 10 Mbps"},
      {true, mac, 10'000'000, "02:11:22:ab:0c:ff", "1000 Mbps"},
      {true, mac, 0, "02:11:22:ab:0c:ff", "  0 Mbps"},
      {true, std::nullopt, 15'500, "", "  2 Mbps"},
  };
  for (const Case& c : cases) {
    const auto [address, speed] = AdapterPropertyTexts(c.probed, c.address, c.speed);
    EXPECT_EQ(address, c.addressText) << c.speed;
    EXPECT_EQ(speed, c.speedText) << c.speed;
  }
}

TEST(AdapterPropertyTexts, DialupNamesAreRecognisedInTheirExactCase) {
  for (const char* name : {"Dialup Adapter", "PPP Dial-up", "xDialup0"}) EXPECT_TRUE(IsDialupAdapterName(name)) << name;
  for (const char* name : {"dialup", "DIAL-UP", "eth0 (e1000)", ""}) EXPECT_FALSE(IsDialupAdapterName(name)) << name;
}

// Two interfaces of a /sys fixture: eth0 and a dial-up one. The driver (in this process) opens
// eth0, an Ethernet adapter at 100 Mb/s, and knows no Dialup0 (the tests that script the Token
// Ring adapters ring0 and veth0 add them to the fixture).
class SelectAdapterDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CaptureUiTestApp();
    MakeInterfaces({{"eth0", "2", ""}, {"Dialup0", "3", ""}});
    test::ScriptEthernetAdapter(fake_, "eth0", kMac);
    fake_.Load();
    test::ConnectToInProcessDriver(fake_);
    SetMessageOwner(&sink_, "CableVane");
  }
  void TearDown() override {
    SetMessageOwner(nullptr, {});
    SetDriverConnector({});
    SetNetworkClassRoot({});
    SelectEdition(EthernetEdition());
  }
  struct Interface {
    const char* name;
    const char* index;
    const char* type;  // the link type file's text; empty: none
  };
  void MakeInterfaces(std::initializer_list<Interface> interfaces) {
    std::filesystem::remove_all(sys_.path() / "net");
    for (const Interface& i : interfaces) {
      std::filesystem::create_directories(sys_ / "net" / i.name);
      std::ofstream(sys_ / "net" / i.name / "ifindex") << i.index << "\n";
      if (*i.type) std::ofstream(sys_ / "net" / i.name / "type") << i.type << "\n";
    }
    SetNetworkClassRoot(sys_ / "net");
    adapters_ = EnumerateAdapters();
    ASSERT_TRUE(adapters_);
    ASSERT_EQ(adapters_->size(), interfaces.size());
  }

  static constexpr std::array<std::uint8_t, 6> kMac = {0x02, 0x11, 0x22, 0xab, 0x0c, 0xff};
  zw::test::TestFolder sys_;
  vane::test::FakeDriver fake_{{"eth0", "ring0", "veth0"}};
  std::unique_ptr<AdapterList> adapters_;
  zw::RecordingMessageSink sink_;
};

// Waits (generously) until the dialog has the driver's answer about every adapter.
void WaitForAnswers(const TSelectAdapterDialog& dialog) {
  ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.Asking(); }, 30000));
}

TEST_F(SelectAdapterDialogTest, ListsTheAdaptersAndPreselectsTheFirstWithoutACurrentOne) {
  TSelectAdapterDialog dialog(nullptr, *adapters_, -1);
  WaitForAnswers(dialog);
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0).toStdString(), "eth0");
  EXPECT_EQ(dialog.List()->headerItem()->text(0).toStdString(), "Adapter");
  ASSERT_EQ(dialog.List()->selectedItems().size(), 1);
  EXPECT_EQ(dialog.List()->selectedItems().front(), dialog.List()->topLevelItem(0));
  dialog.CmOk();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.CurrentIndex(), 0);
  EXPECT_TRUE(sink_.shown().empty());
}

// The highlighted adapter's properties show while it is highlighted, on the first opening of the
// dialog, once the driver has answered; one the driver cannot open reads "Not available until
// selected" and is asked again when highlighted again.
TEST_F(SelectAdapterDialogTest, TheHighlightedAdaptersPropertiesShowOnTheDriversAnswer) {
  TSelectAdapterDialog dialog(nullptr, *adapters_, -1);
  WaitForAnswers(dialog);
  EXPECT_EQ(dialog.AddressText().toStdString(), "02:11:22:ab:0c:ff");
  EXPECT_EQ(dialog.SpeedText().toStdString(), "100 Mbps");
  EXPECT_TRUE((*adapters_)[0]->IsProbed());
  EXPECT_FALSE((*adapters_)[1]->IsProbed());  // the driver does not know it
  dialog.List()->setCurrentItem(dialog.List()->topLevelItem(1));
  WaitForAnswers(dialog);
  EXPECT_EQ(dialog.AddressText().toStdString(), kNotAvailableUntilSelected);
  EXPECT_EQ(dialog.SpeedText().toStdString(), kNotAvailableUntilSelected);
  dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
  WaitForAnswers(dialog);
  EXPECT_EQ(dialog.AddressText().toStdString(), "02:11:22:ab:0c:ff");
  EXPECT_EQ(fake_.ndis.OpenCount("eth0"), 1);  // a probed adapter is not asked again
}

// The dialog asks the driver about every adapter as it opens, and marks the adapters the edition
// cannot capture from only once the driver has answered (by the medium it reports; by the link
// type for an adapter the driver does not know), then preselects the first it can use. ring0 is
// a Token Ring adapter that the system takes for Ethernet (a replayed ring on a veth): the driver
// says medium 1.
TEST_F(SelectAdapterDialogTest, AdaptersOfAnotherMediumAreMarkedOnTheDriversAnswerAndAUsableOneIsPreselected) {
  struct Case {
    const char* name;
    bool tokenRing;
    int preselected;
    std::vector<std::string> rows;  // once the driver has answered
  };
  const Case cases[] = {
      {"Token Ring edition", true, 1,
       {"lo (not Token Ring)", "tr0", "eth0 (not Token Ring)", "tun0 (not Token Ring)", "ring0"}},
      {"Ethernet edition", false, 0, {"lo", "tr0 (not Ethernet)", "eth0", "tun0 (not Ethernet)", "ring0 (not Ethernet)"}},
  };
  auto& ring = fake_.ndis.Script("ring0");
  ring.answers[vane::kOidGenMediaInUse] = {1, 0, 0, 0};
  ring.answers[vane::kOidGenLinkSpeed] = {0x00, 0x71, 0x02, 0x00};  // 16 Mb/s
  ring.answers[vane::kOid8025CurrentAddress] = {0x40, 0, 0, 0, 0, 0x01};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectEdition(c.tokenRing ? TokenRingEdition() : EthernetEdition());
    MakeInterfaces({{"lo", "1", "772"}, {"tr0", "2", "800"}, {"eth0", "3", ""}, {"tun0", "5", "65534"}, {"ring0", "6", "1"}});
    TSelectAdapterDialog dialog(nullptr, *adapters_, -1);
    QTreeWidget* list = dialog.List();
    WaitForAnswers(dialog);
    EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), c.preselected);
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      rows.push_back(list->topLevelItem(i)->text(0).toStdString());
      const bool marked = rows.back().find("(not") != std::string::npos;
      EXPECT_EQ(list->topLevelItem(i)->toolTip(0).isEmpty(), !marked) << i;
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// A replayed ring on the first start of the Token Ring edition: every adapter looks like Ethernet
// to the system. No row is marked before the driver has answered, and once it has, the ring
// adapter is the one preselected; a row the user picked meanwhile stays picked.
TEST_F(SelectAdapterDialogTest, TheRingAdapterTheDriverServesIsPreselectedOnceItAnswers) {
  SelectEdition(TokenRingEdition());
  auto& ring = fake_.ndis.Script("veth0");
  ring.answers[vane::kOidGenMediaInUse] = {1, 0, 0, 0};
  ring.answers[vane::kOidGenLinkSpeed] = {0x00, 0x71, 0x02, 0x00};
  ring.answers[vane::kOid8025CurrentAddress] = {0x40, 0, 0, 0, 0, 0x01};
  MakeInterfaces({{"lo", "1", "772"}, {"veth0", "7", "1"}});
  for (const bool userPicks : {false, true}) {
    SCOPED_TRACE(userPicks ? "the user picks lo" : "untouched");
    for (auto& adapter : *adapters_) *adapter = TAdapterInfo(adapter->KeyName());  // not probed
    TSelectAdapterDialog dialog(nullptr, *adapters_, -1);
    QTreeWidget* list = dialog.List();
    if (userPicks) {
      list->setCurrentItem(list->topLevelItem(1));
      list->setCurrentItem(list->topLevelItem(0));
    } else {
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        EXPECT_EQ(list->topLevelItem(i)->text(0).toStdString().find("(not"), std::string::npos) << i;
      }
    }
    WaitForAnswers(dialog);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "lo (not Token Ring)");
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "veth0");
    EXPECT_TRUE(list->topLevelItem(1)->toolTip(0).isEmpty());
    EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), userPicks ? 0 : 1);
    if (!userPicks) {
      EXPECT_EQ(dialog.SpeedText().toStdString(), " 16 Mbps");
    }
    dialog.CmOk();
    EXPECT_EQ(dialog.CurrentIndex(), userPicks ? 0 : 1);
  }
}

TEST_F(SelectAdapterDialogTest, ADialupAdapterAsksAndNoKeepsTheDialogOpen) {
  struct Case {
    int answer;
    bool accepted;
  };
  for (const Case& c : {Case{zw::idb::No, false}, Case{zw::idb::Yes, true}}) {
    sink_.Clear();
    sink_.Answer(c.answer);
    TSelectAdapterDialog dialog(nullptr, *adapters_, 1);
    WaitForAnswers(dialog);
    dialog.CmOk();
    ASSERT_EQ(sink_.shown().size(), 1u);
    EXPECT_EQ(sink_.shown()[0].text, kDialupQuestion);
    EXPECT_EQ(sink_.shown()[0].flags, zw::mb::YesNo | zw::mb::IconExclamation);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dialog.CurrentIndex(), 1);
    }
  }
}

TEST_F(SelectAdapterDialogTest, TheDocumentsDialogInterfaceAnswersTheChoiceOrCancel) {
  QtCaptureDocUi ui;
  // OK on the preselected (current) adapter; Cancel.
  QTimer::singleShot(0, [] {
    if (auto* d = dynamic_cast<TSelectAdapterDialog*>(QApplication::activeModalWidget())) d->CmOk();
  });
  EXPECT_EQ(ui.SelectAdapter(*adapters_, 0), std::optional<int>(0));
  QTimer::singleShot(0, [] {
    if (auto* d = dynamic_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  EXPECT_EQ(ui.SelectAdapter(*adapters_, 0), std::nullopt);

  // The file dialogs: a chosen file comes back as the path, a cancel as nothing.
  const std::filesystem::path chosen = sys_ / "net" / "eth0" / "ifindex";
  SetFileDialogRunner([&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(chosen.string()));
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(ui.ChooseFileToOpen(), std::optional<std::filesystem::path>(chosen));
  SetFileDialogRunner([](QFileDialog&) { return int(QDialog::Rejected); });
  EXPECT_EQ(ui.ChooseFileToSave(), std::nullopt);
  SetFileDialogRunner({});
}

}  // namespace
}  // namespace zx
