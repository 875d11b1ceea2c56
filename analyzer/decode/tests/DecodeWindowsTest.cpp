// The decode windows' logic: the decode text model's packet ownership and the settings it
// follows, the packet view's stepping (Ctrl, Shift, the selection), go-to, raw view, closing when
// its row goes, and the decoder choice list.
#include <gtest/gtest.h>

#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/decode/DecodeWindows.h"
#include "analyzer/decode/tests/PacketListSupport.h"

namespace zx {
namespace {

using namespace test;

class RecordingViewUi : public PacketViewUi {
 public:
  void SetCaption(const std::string& c) override { caption = c; }
  void SetRawCaption(const std::string& c) override { rawCaption = c; }
  void SetSummary(const std::string& t, bool e) override {
    summary = t;
    summaryEnabled = e;
  }
  void CloseView() override { ++closed; }
  std::string caption, rawCaption, summary = "unset";
  bool summaryEnabled = true;
  int closed = 0;
};

class DecodeWindowsTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    SetUpEnv();
    for (int i = 0; i < 12; ++i) Add(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), 1000u * static_cast<unsigned>(i));
    MakeList();
  }
  void TearDown() override {
    view.reset();
    TearDownEnv();
  }
  PacketViewModel& Open(bool ctrl = false) {
    view = std::make_unique<PacketViewModel>(*list, captureWindow, ui);
    view->Setup(ctrl);
    return *view;
  }

  TBroadcaster captureWindow;
  RecordingViewUi ui;
  std::unique_ptr<PacketViewModel> view;
};

TEST_F(DecodeWindowsTest, DecodeTextFollowsPacketDecoderAndSettings) {
  PktWinModel text;
  EXPECT_EQ(text.DecoderName(), "Ether Main");
  text.Redecode();
  EXPECT_EQ(text.DecodeCount(), 0);  // no packet: nothing to decode
  text.SetDecoder("Ether Generic");
  EXPECT_EQ(text.DecodeCount(), 0);

  // A packet made from a record is the window's; one given is the caller's.
  text.SetPacketRecord(*list->GetRowPacket(0), 0);
  EXPECT_TRUE(text.OwnsPacket());
  ASSERT_NE(text.Decoded(), nullptr);
  Packet mine(*list->GetRowPacket(1), 1, 0, kSummaryNotAsked);
  text.SetPacket(&mine);
  EXPECT_FALSE(text.OwnsPacket());
  EXPECT_EQ(text.CurrentPacket(), &mine);
  const int before = text.DecodeCount();

  struct Case {
    const char* section;
    const char* name;
    bool redecodes;
  };
  for (const Case& c : {Case{"Decode", "ShowOffsets", true}, Case{"Decode", "EBCDIC", true},
                        Case{"Decode", "QueryUnknownTypes", true}, Case{"Decode", "DecodeRaw", false},
                        Case{"Display", "NodeFormat", false}}) {
    SCOPED_TRACE(c.name);
    const int count = text.DecodeCount();
    PutPrefInt(c.section, c.name, 0);
    EXPECT_EQ(text.DecodeCount(), count + (c.redecodes ? 1 : 0));
  }
  EXPECT_GT(text.DecodeCount(), before);
  text.SetTopLine(-4);
  EXPECT_EQ(text.TopLine(), 0);
}

TEST_F(DecodeWindowsTest, NextAndPreviousWalkRowsOrTheSelection) {
  PacketViewModel& v = Open();
  v.ShowPacket(7);
  EXPECT_EQ(ui.caption, "Packet #8");
  const int decodes = v.DecodeWindow().DecodeCount();
  Select({3, 7, 9});
  struct Step {
    void (PacketViewModel::*move)(bool);
    bool modifier;
    std::int64_t expected;
  };
  // From 7: Ctrl+Next 9, Ctrl+Prev 7 -> 3 ... each from the row the step before left.
  const Step steps[] = {
      {&PacketViewModel::Next, true, 9},  {&PacketViewModel::Next, true, 9},          // none after 9
      {&PacketViewModel::Prev, true, 7},  {&PacketViewModel::Prev, true, 3},
      {&PacketViewModel::GoToNextSelected, false, 7}, {&PacketViewModel::GoToNextSelected, true, 3},
      {&PacketViewModel::Prev, true, 3},  // none before 3
  };
  for (const Step& s : steps) {
    (v.*s.move)(s.modifier);
    EXPECT_EQ(v.Row(), s.expected);
    EXPECT_EQ(list->SelectedRows(), (std::vector<std::uint32_t>{3, 7, 9}));  // left alone
  }
  EXPECT_GT(v.DecodeWindow().DecodeCount(), decodes);

  // Without Ctrl the next row becomes the only selection; on the last row it stays.
  v.ShowPacket(10);
  v.Next(false);
  EXPECT_EQ(v.Row(), 11);
  EXPECT_EQ(list->SelectedRows(), (std::vector<std::uint32_t>{11}));
  const int atLast = v.DecodeWindow().DecodeCount();
  v.Next(false);
  EXPECT_EQ(v.Row(), 11);
  EXPECT_EQ(v.DecodeWindow().DecodeCount(), atLast);  // the same row is not decoded again
  EXPECT_EQ(list->SelectedRows(), (std::vector<std::uint32_t>{11}));
  v.ShowPacket(-5);
  EXPECT_EQ(v.Row(), 0);
  EXPECT_EQ(ui.caption, "Packet #1");
  v.ShowPacket(500);
  EXPECT_EQ(v.Row(), 11);
  EXPECT_EQ(FindPacketView(11), &v);
  EXPECT_EQ(FindPacketView(3), nullptr);
}

TEST_F(DecodeWindowsTest, GoToProposalAndEntries) {
  PacketViewModel& v = Open();
  EXPECT_EQ(v.GotoProposal(), 1u);  // nothing selected: the second row
  Select({4, 6});
  EXPECT_EQ(v.GotoProposal(), 4u);
  struct Case {
    const char* text;
    std::optional<std::uint32_t> row;
  };
  for (const Case& c : {Case{"1", 0u}, Case{"12", 11u}, Case{" 5 ", 4u}, Case{"0", std::nullopt},
                        Case{"13", std::nullopt}, Case{"-1", std::nullopt}, Case{"3x", std::nullopt},
                        Case{"", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(v.GotoEntry(c.text), c.row);
  }
}

TEST_F(DecodeWindowsTest, RawViewSummaryAndClosing) {
  PutPrefInt("Decode", "DecodeRaw", 0);
  {
    PacketViewModel& v = Open(true);  // Ctrl held while opening inverts the preference
    EXPECT_TRUE(v.Raw());
    EXPECT_EQ(ui.rawCaption, "&Decode");
    EXPECT_EQ(v.DecodeWindow().DecoderName(), "Ether Generic");
    v.ShowPacket(0);
    EXPECT_EQ(ui.summary, "");  // no decoder chose anything: no summary, button disabled
    EXPECT_FALSE(ui.summaryEnabled);
    PutPrefInt("Decode", "DecodeRaw", 0);
    EXPECT_FALSE(v.Raw());
    EXPECT_EQ(v.DecodeWindow().DecoderName(), "Ether Main");
  }
  PutPrefInt("Decode", "DecodeRaw", 1);
  PacketViewModel& v = Open(false);
  EXPECT_TRUE(v.Raw());
  v.ShowPacket(11);

  // Rows added: the view stays; its row gone: it closes (once).
  captureWindow.Broadcast(ListUpdatedCode, 0);
  EXPECT_EQ(ui.closed, 0);
  Select({11});
  list->HideSelected();
  captureWindow.Broadcast(ListUpdatedCode, 0);
  EXPECT_EQ(ui.closed, 1);
  list->Clear();
  captureWindow.Broadcast(ListUpdatedCode, 0);
  EXPECT_EQ(ui.closed, 1);
}

TEST_F(DecodeWindowsTest, ViewForgetsACaptureWindowThatGoes) {
  auto window = std::make_unique<TBroadcaster>();
  PacketViewModel v(*list, *window, ui);
  v.Setup(false);
  v.ShowPacket(2);
  window.reset();
  EXPECT_EQ(ui.closed, 1);
  EXPECT_EQ(v.List(), nullptr);
  v.Next(false);  // nothing of the list is used any more
  EXPECT_EQ(v.Row(), 2);
}

TEST(DecoderChoiceTest, ListDefaultAndAnswer) {
  struct Case {
    int preselected;
    int selected;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{-1, -1}, Case{3, -1}, Case{99, -1}}) {
    SCOPED_TRACE(c.preselected);
    DecoderChoice choice({"TCP Telnet", "TCP FTP", "TCP HTTP"}, c.preselected);
    EXPECT_EQ(choice.Selected(), c.selected);
    EXPECT_EQ(choice.CanUse(), c.selected >= 0);
    EXPECT_EQ(choice.Answer(true), c.selected >= 0 ? std::optional<int>(c.selected) : std::nullopt);
    EXPECT_EQ(choice.Answer(false), std::nullopt);
  }
  DecoderChoice empty({}, 1);
  EXPECT_FALSE(empty.CanUse());
  empty.Select(0);
  EXPECT_EQ(empty.Answer(true), std::nullopt);
}

}  // namespace
}  // namespace zx
