// The capture window over the real packet list (offscreen): packets added to the document reach
// the rows on screen, a selection made on screen reaches the list and stops the scrolling,
// hiding through the window's command leaves the other rows on screen with nothing selected, and
// the long packet commands let events in on a large list without anything changing its rows
// under them.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/capture/ui/CaptureView.h"
#include "analyzer/decode/tests/PacketListSupport.h"
#include "analyzer/decode/ui/PacketListWindow.h"
#include "platform/testing/QtTestApp.h"

namespace zx {
namespace {

using namespace test;

class CaptureWindowListTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetUpEnv();
    for (int i = 0; i < 4; ++i) Add(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), 1000u * static_cast<unsigned>(i));
    doc->AddLoaded(doc->Buffer().PacketCount(), 0, 0);
    auto packetList = std::make_unique<DecodePacketList>(*doc, PacketViewHost{});
    list_ = packetList.get();
    view_ = std::make_unique<CaptureView>(*doc, std::move(packetList), nullptr, CaptureViewHost{});
  }
  void TearDown() override {
    view_.reset();
    TearDownEnv();
  }

  DecodePacketList* list_ = nullptr;  // the window's
  std::unique_ptr<CaptureView> view_;
};

TEST_F(CaptureWindowListTest, RowsSelectionAndHidingOnScreen) {
  doc->NotifyViews(kCapPacketsAdded, 0);
  TPktListView* rows = list_->ListView();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->parentWidget(), view_->ListLayout());
  ASSERT_EQ(rows->model()->rowCount(), 4);
  EXPECT_EQ(list_->List().RowCount(), 4u);

  EXPECT_TRUE(view_->Model()->GetScrollDuringCapture());
  rows->selectionModel()->select(rows->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(list_->List().SelectedRows(), (std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(view_->Model()->GetScrollDuringCapture());  // selecting stops the scrolling

  ASSERT_TRUE(view_->Model()->DoCommand(cmd::HideSelected));
  EXPECT_EQ(rows->model()->rowCount(), 3);
  EXPECT_TRUE(rows->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_EQ(list_->List().HiddenCount(), 1u);
  EXPECT_EQ(list_->List().RowPacketIndex(1), 2u);
}

// Select related, hide, unhide and make threads on a list large enough that each lets the waiting
// events in many times. An event posted before the command runs while the command holds the
// document busy; what it tries (the window's clear, load, capture and packet commands, a file
// handed over, frames arriving, the program's end) waits or is refused, the rows stay as they
// are, and the command's result is the one it gives without letting events in; a selection the
// user makes meanwhile stays only where the command leaves the selection alone. What waited
// happens at the window's next tick: the file's packets and the new frame become rows and the
// main window is asked to close.
class CaptureWindowBusyTest : public ::testing::Test, protected PacketListEnv {
 protected:
  static constexpr std::uint32_t kPackets = 200'000;

  void SetUp() override {
    zw::test::QtTestApp();
    main_ = std::make_unique<QWidget>();
    SetUpEnv();
    // Five kinds of frame in turn: two TCP conversations' directions, UDP, ARP, TCP again.
    const std::vector<std::uint8_t> kinds[] = {
        IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), IpFrame(kMacA, kMacB, kIp2, kIp1, 6, 80, 1025),
        IpFrame(kMacC, kMacA, kIp1, kIp3, 17, 1030, 53), ArpFrame(kMacA, kIp1, kIp3),
        IpFrame(kMacC, kMacB, kIp2, kIp3, 6, 2000, 25)};
    doc->Buffer().SetBufferSize(kPackets * 128u);
    for (std::uint32_t i = 0; i < kPackets; ++i) Add(kinds[i % 5], i);
    doc->AddLoaded(doc->Buffer().PacketCount(), 0, 0);
    file_ = folder_.path() / "two.pkt";
    {
      zx::CaptureBuffer two;
      two.SetBufferSize(1 << 16);
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(two.AppendLoaded(PacketRecord{0, 64, 0, 0, 0, 0}, kinds[0]));
      ASSERT_TRUE(SavePacketFileV7(BufferPacketSource(two), file_));
    }
    auto packetList = std::make_unique<DecodePacketList>(*doc, PacketViewHost{});
    list_ = &packetList->List();
    CaptureViewHost host;
    host.mainWindow = [this] { return main_.get(); };
    host.appClosing = [this] { return closing_; };
    host.setMainTitle = [](const std::string&) {};
    view_ = std::make_unique<CaptureView>(*doc, std::move(packetList), nullptr, host);
    doc->NotifyViews(kCapPacketsAdded, 0);
    ASSERT_EQ(list_->RowCount(), kPackets);
    main_->show();
  }
  void TearDown() override {
    SetEventPumpHook(nullptr);
    view_.reset();
    TearDownEnv();
  }

  void SelectEvery(std::uint32_t step) {
    // From no selection: the view's selection model compares an old selection of many ranges
    // with a new one range by range.
    list_->SelectRanges({});
    std::vector<RowRange> ranges;
    for (std::uint32_t r = 0; r < list_->RowCount(); r += step) ranges.push_back({int(r), int(r)});
    list_->SelectRanges(std::move(ranges));
  }

  // What a command leaves: each row's packet, the selection, the hidden count.
  struct Rows {
    std::vector<std::uint32_t> packets, selected;
    std::uint32_t hidden = 0;
    bool operator==(const Rows&) const = default;
  };
  Rows Snapshot() const {
    Rows rows;
    for (std::uint32_t r = 0; r < list_->RowCount(); ++r) rows.packets.push_back(list_->RowPacketIndex(r));
    rows.selected = list_->SelectedRows();
    rows.hidden = list_->HiddenCount();
    return rows;
  }

  // Every call lets the waiting events in, as the program's hook does once its time is up.
  static void PumpAlways() {
    ++pumps_;
    QCoreApplication::processEvents();
  }

  // The posted event: everything that would change the rows, while the command runs.
  void Interfere() {
    busyDuring_ = doc->Busy();
    const std::uint32_t before = list_->RowCount() + list_->HiddenCount();
    using namespace cmd;
    for (int id : {ClearAllPackets, LoadPackets, StartCapture, SelectRelated, HideSelected, HideUnselected, UnhideAll,
                   MakeThreads}) {
      view_->Model()->DoCommand(id);
    }
    list_->SelectRelated();
    list_->UnhideAll();
    list_->MakeThreads();
    // The user selects every row on screen.
    view_->PacketList().View()->selectAll();
    // A later start hands over a file; a frame arrives and the window's timer ticks.
    EXPECT_FALSE(doc->OpenPacketFile(file_));
    Add(ArpFrame(kMacB, kIp2, kIp1), kPackets);
    doc->AddLoaded(1, 0, 0);
    view_->Model()->OnTimer();
    // The user closes the program: it would delete the window and its list if they agreed.
    closing_ = true;
    if (view_->CanClose()) view_.reset();
    closing_ = false;
    ASSERT_NE(view_, nullptr);
    rowsHeld_ = list_->RowCount() + list_->HiddenCount() == before;
  }

  zw::test::TestFolder folder_;
  std::filesystem::path file_;
  std::unique_ptr<QWidget> main_;  // made once the application is there
  bool closing_ = false;
  PktList* list_ = nullptr;
  std::unique_ptr<CaptureView> view_;
  static inline int pumps_ = 0;
  bool busyDuring_ = false;
  bool rowsHeld_ = false;
};

TEST_F(CaptureWindowBusyTest, LongCommandsLetEventsInAndKeepTheirRows) {
  struct Case {
    const char* name;
    std::function<void()> prepare, run, undo;
    bool userSelectionStays = false;
  };
  const Case cases[] = {
      {"select related", [this] { list_->SelectRanges({{0, 0}}); }, [this] { list_->SelectRelated(); }, {}},
      {"hide selected", [this] { SelectEvery(7); }, [this] { list_->HideSelected(); }, [this] { list_->UnhideAll(); }},
      {"hide unselected", [this] { list_->SelectRanges({{3, 900}, {70'000, 70'500}, {150'000, 150'002}}); },
       [this] { list_->HideUnselected(); }, [this] { list_->UnhideAll(); }},
      {"unhide all",
       [this] {
         SelectEvery(3);
         list_->HideSelected();
         list_->SelectRanges({{0, 10}});
       },
       [this] { list_->UnhideAll(); }, {}},
      {"make threads", [this] { list_->SelectRanges({{0, 999}}); }, [this] { list_->MakeThreads(); }, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    c.run();
    Rows expected = Snapshot();
    if (c.userSelectionStays) {
      expected.selected.resize(expected.packets.size());
      std::iota(expected.selected.begin(), expected.selected.end(), 0u);
    }
    if (c.undo) c.undo();

    c.prepare();
    const std::uint32_t packets = doc->GetPacketCount();
    pumps_ = 0;
    busyDuring_ = rowsHeld_ = false;
    SetEventPumpHook(&PumpAlways);
    QTimer::singleShot(0, view_.get(), [this] { Interfere(); });
    c.run();
    SetEventPumpHook(nullptr);
    EXPECT_GT(pumps_, 10);
    EXPECT_TRUE(busyDuring_);
    EXPECT_TRUE(rowsHeld_);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_FALSE(DecodeState().quiet);
    EXPECT_EQ(doc->Buffer().PacketCount(), packets + 1);  // the frame that arrived, not yet a row
    EXPECT_TRUE(main_->isVisible());
    if (c.undo) c.undo();

    // The next tick: the file and the frame become rows, and the program is asked to end again.
    const std::uint32_t rows = list_->RowCount() + list_->HiddenCount();
    view_->Model()->OnTimer();
    EXPECT_EQ(doc->GetPacketCount(), packets + 3);
    EXPECT_EQ(list_->RowCount() + list_->HiddenCount(), rows + 3);
    EXPECT_FALSE(main_->isVisible());
    main_->show();
  }
}

}  // namespace
}  // namespace zx
