// The select window over the capture window's real packet list: the count it shows is there
// before the report's message box opens over it.
#include <gtest/gtest.h>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/decode/tests/PacketListSupport.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>

#include <string>
#include <vector>

#include "analyzer/base/Messages.h"
#include "analyzer/capture/ui/CaptureView.h"
#include "analyzer/filters/ui/SelectWindow.h"
#include "analyzer/decode/ui/DecodeWindowsUi.h"
#include "analyzer/decode/ui/PacketListWindow.h"
#include "platform/MessageBox.h"
#include "platform/testing/QtTestApp.h"

namespace zx {
namespace {

// Records each message with what the select window's count showed as it opened.
class CountAtMessage : public zw::MessageSink {
 public:
  explicit CountAtMessage(const QLabel*& count) : count_(count) {}
  int Show(std::string_view text, std::string_view, unsigned) override {
    shown.push_back(std::string(text) + " | Matches: " + (count_ ? count_->text().toStdString() : "?"));
    return zw::idb::Ok;
  }
  std::vector<std::string> shown;

 private:
  const QLabel*& count_;
};

class SelectWindowUiTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetUpEnv();
    for (int i = 0; i < 6; ++i) Add(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), 1000u * static_cast<unsigned>(i));
    decodeWindows_ = InstallDecodeWindows([] { return nullptr; });
  }
  void TearDown() override {
    decodeWindows_.Undo();
    TearDownEnv();
  }
  Registration decodeWindows_;
};

TEST_F(SelectWindowUiTest, TheCountIsShownBeforeTheSelectionIsReported) {
  doc->AddLoaded(doc->Buffer().PacketCount(), 0, 0);
  CaptureView view(*doc, std::make_unique<DecodePacketList>(*doc, PacketViewHost{}), nullptr, {});
  doc->NotifyViews(kCapPacketsAdded, 0);
  SelectWindow window(*filters);
  const QLabel* count = window.CountLabel();
  CountAtMessage messages(count);
  SetMessageOwner(&messages, "CableVane");
  window.CriterionButton(1)->click();  // contains the empty ASCII text: every packet
  window.CmSelectPackets();
  SetMessageOwner(&sink, "CableVane");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "6 of 6 packets selected. | Matches: 6");
  EXPECT_EQ(count->text().toStdString(), "6");
}

}  // namespace
}  // namespace zx
