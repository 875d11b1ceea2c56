// The capture window's model over a real capture document whose board captures through the
// in-process driver: the counters, gauge and rows after a poll, rows added only for new packets
// across polls (hidden ones included), the button captions, the command enablers, Show Contents,
// the closing that toggles the main window, and the plug-in apply hand-over.
#include <gtest/gtest.h>

#include <chrono>

#include <thread>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/SendMgr.h"
#include "analyzer/capture/tests/CaptureDocTestEnv.h"
#include "analyzer/capture/tests/FakePktList.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/base/RecentFiles.h"
#include "analyzer/widgets/DisplayOptions.h"
#include "analyzer/filters/FilterWindowHooks.h"

namespace zx {
namespace {

using test::Bytes;

class RecordingViewUi : public CaptureViewUi {
 public:
  void RepaintGrid() override { ++gridRepaints; }
  void SetGauge(GaugeReading g) override { gauge = g; }
  void SetGaugeText(const std::string& text) override { gaugeText = text; }
  void RepaintList() override { ++listRepaints; }
  void ListRowsAdded() override { ++rowBatches; }
  void ScrollListToEnd() override { ++scrolls; }
  void UpdateHorizontalExtent() override {}
  void ApplyControls(const Controls& c) override { controls = c; }
  void SetMainTitle(const std::string& t) override { title = t; }
  void SetToolGadgetImage(int gadget, int image) override { gadgets[gadget] = image; }
  bool MainWindowVisible() const override { return mainVisible; }
  void SetMainWindowVisible(bool v) override { mainVisible = v; }
  void CloseMainWindow() override { ++closeRequests; }
  void PollSoon() override { ++pollsAsked; }
  bool IsTopChild() const override { return top; }
  bool AppClosing() const override { return closing; }
  int Ask(std::string_view text, unsigned /*flags*/) override {
    asked.emplace_back(text);
    return answer;
  }
  bool PacketViewsAvailable() const override { return packetViews; }
  bool BringPacketViewToTop(std::uint32_t packet) override {
    return std::find(openViews.begin(), openViews.end(), packet) != openViews.end();
  }
  void OpenPacketView(std::uint32_t packet) override {
    openViews.push_back(packet);
    ++opened;
  }

  int gridRepaints = 0, listRepaints = 0, scrolls = 0, opened = 0, rowBatches = 0, closeRequests = 0, pollsAsked = 0;
  GaugeReading gauge;
  std::string gaugeText;
  Controls controls;
  std::string title;
  std::map<int, int> gadgets;
  bool mainVisible = true, top = true, closing = false, packetViews = true;
  std::vector<std::string> asked;
  int answer = zw::idb::Ok;
  std::vector<std::uint32_t> openViews;
};

// A packet list with counts the test sets.
class CountsList : public PktListPort {
 public:
  std::uint32_t RowCount() const override { return rows; }
  std::uint32_t HiddenCount() const override { return hidden; }
  std::uint32_t SelCount() const override { return static_cast<std::uint32_t>(selected.size()); }
  std::vector<std::uint32_t> SelectedRows() const override { return selected; }
  const PacketRecord* GetRowPacket(std::uint32_t) const override { return nullptr; }
  std::uint32_t RowPacketIndex(std::uint32_t row) const override { return row * 2; }  // every other packet hidden
  void AddPacket(std::uint32_t) override {}
  void Clear() override {}
  void RebuildColumns() override {}
  bool IdleAction(long) override { return false; }
  CommandTarget* Commands() override { return nullptr; }
  void HideSelected() override {}
  void HideUnselected() override {}
  void UnhideAll() override {}
  void SelectRelated() override {}
  void MarkSelectedPackets() override {}
  bool Supports(int) const override { return true; }
  void Select(std::uint32_t count) {
    selected.clear();
    for (std::uint32_t i = 0; i < count; ++i) selected.push_back(i);
  }

  std::uint32_t rows = 0, hidden = 0;
  std::vector<std::uint32_t> selected;
};

class Heard : public TListener {
 public:
  void Notify(std::int32_t code, std::intptr_t) override {
    if (code == ListUpdatedCode) ++listUpdated;
  }
  int listUpdated = 0;
};

// A capture document with its board open on the fake adapter, and the model over it.
class CaptureViewModelTest : public ::testing::Test, protected test::CaptureDocTestEnv {
 protected:
  void SetUp() override { SetUpDocument(); }
  void TearDown() override {
    model_.reset();
    TearDownWorld();
    CapturePlugins() = {};
  }

  template <class List>
  void MakeModel(List& list) {
    model_ = std::make_unique<CaptureViewModel>(*doc, list, ui_);
    model_->AddListener(&heard_);
    model_->Setup();
  }

  bool Enabled(int id) {
    CommandState state;
    EXPECT_TRUE(model_->QueryCommand(id, state)) << id;
    return state.enabled;
  }

  RecordingViewUi ui_;
  Heard heard_;
  std::unique_ptr<CaptureViewModel> model_;
};

TEST(CaptureViewGauge, ValueAndColourFollowTheFractionUsed) {
  struct Case {
    std::uint32_t used, capacity;
    GaugeReading expected;
  };
  const Case cases[] = {
      {0, 1000, {0, GaugeColor::Blue}},
      {750, 1000, {750, GaugeColor::Blue}},
      {751, 1000, {751, GaugeColor::Orange}},
      {800, 1000, {800, GaugeColor::Orange}},
      {900, 1000, {900, GaugeColor::Orange}},
      {910, 1000, {910, GaugeColor::Red}},
      {1000, 1000, {1000, GaugeColor::Red}},
      {0, 0, {0, GaugeColor::Blue}},                             // no buffer
      {4'000'000'000u, 4'294'901'760u, {931, GaugeColor::Red}},  // the largest buffer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GaugeFor(c.used, c.capacity), c.expected) << c.used << " of " << c.capacity;
  }
}

TEST(CaptureViewCaption, FollowsTheBoardStateAndTheStartTrigger) {
  struct Case {
    std::uint32_t state;
    bool condition;
    const char* caption;
  };
  const Case cases[] = {
      {kBoardIdle, false, "Start &Capture"},        {kBoardIdle, true, "Start &Trigger"},
      {kBoardWaitingStart, true, "Abort &Trigger"}, {kBoardCapturing, true, "Stop &Capture"},
      {kBoardCapturing, false, "Stop &Capture"},    {kBoardTriggerStopped, false, "Start &Capture"},
      {kBoardCleared, true, "Start &Trigger"},      {kBoardConstructed, false, "Start &Capture"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureButtonCaption(c.state, c.condition), c.caption) << c.state << " " << c.condition;
  }
}

TEST_F(CaptureViewModelTest, CountersAfterAPollShowWhatTheAdapterDelivered) {
  test::FakePktList list(doc->Buffer());
  MakeModel(list);
  EXPECT_EQ(ui_.title, "CableVane - " + doc->Board()->Adapter().Description());
  EXPECT_EQ(ui_.controls.captureCaption, "Start &Capture");
  EXPECT_EQ(CaptureViewPtr(), model_.get());

  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
  ASSERT_TRUE(doc->IsCapturing());
  EXPECT_EQ(ui_.controls.captureCaption, "Stop &Capture");
  EXPECT_EQ(ui_.gadgets[3], 1);
  WaitUntilReceiving();

  const std::vector<std::size_t> sizes = {60, 61, 500, 1514, 98};
  Indicate(sizes, 5);
  const int heardBefore = heard_.listUpdated;
  model_->OnTimer();

  std::uint32_t used = 0;
  for (std::uint32_t i = 0; i < 5; ++i) {
    used += static_cast<std::uint32_t>(RecordFootprint(doc->Buffer().GetRecord(i)->HeldLength()));
  }
  const std::uint32_t available = doc->Buffer().Size() - used - 5 * 8;
  const CaptureViewModel::Counters expected{5, 5, 5, available, used};
  EXPECT_EQ(model_->GridValues(), expected);
  EXPECT_EQ(doc->DispatchedCount(), 5u);
  EXPECT_EQ(ui_.gauge, GaugeFor(used, used + available));
  EXPECT_EQ(list.RowCount(), 5u);
  EXPECT_EQ(ui_.rowBatches, 1);  // one notice for the five rows
  EXPECT_EQ(heard_.listUpdated, heardBefore + 1);
  EXPECT_GT(ui_.scrolls, 0);  // scrolling during capture is on by default

  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));  // the same command stops
  EXPECT_FALSE(doc->IsCapturing());
  EXPECT_EQ(ui_.controls.captureCaption, "Start &Capture");
  EXPECT_EQ(ui_.gadgets[3], 0);
}

// During a fast capture a poll gives the processors what it can before the user's turn; the
// rest must not wait for the next tick (a tick's share fell far behind the capture): the model
// says it is still catching up, and its steps, run as soon as the event loop has had its turn,
// bring "Packets processed" up to every stored packet. Frames too long to store show in the
// gauge's text as missed.
TEST_F(CaptureViewModelTest, ProcessorsKeepPaceWithAFastCaptureBetweenTicks) {
  test::FakePktList list(doc->Buffer());
  MakeModel(list);
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
  WaitUntilReceiving();
  const std::vector<std::size_t> sizes(40, 200);
  Indicate(sizes, 40);

  // Every question says that input waits: each poll or step gives one packet, then gives way.
  const InputPendingHook previous = SetInputPendingHook([] { return true; });
  model_->OnTimer();
  EXPECT_LT(doc->DispatchedCount(), 40u);
  int steps = 0;
  while (model_->CatchingUp() && steps < 1000) {
    model_->CatchUpStep();
    ++steps;
  }
  SetInputPendingHook(previous);
  EXPECT_EQ(doc->DispatchedCount(), 40u);
  EXPECT_EQ(model_->GridValues().processed, 40u);
  EXPECT_FALSE(model_->CatchingUp());
  EXPECT_TRUE(ui_.gaugeText.empty());

  const Bytes tooLong = vane::test::Frame(1600, 9);
  ASSERT_TRUE(doc->Board()->OnFrame(tooLong.data(), static_cast<std::uint32_t>(tooLong.size()), 0) == false);
  model_->OnTimer();
  EXPECT_EQ(ui_.gaugeText, "1 frame missed: too long to store, or lost before it reached the buffer");
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));  // stops
}

// The figures counted after the last tick (frames the receive path took while the stop was made)
// are the capture's final ones: the gauge shows them after the stop, as the log's last line does,
// for a full buffer and for frames missed on the way.
TEST_F(CaptureViewModelTest, TheGaugeShowsTheFinalFiguresTheLogGivesAtTheStop) {
  std::vector<std::string> log;
  const CaptureNotifyHooks saved = CaptureNotify();
  CaptureNotify().writeLogStamped = [&log](std::string_view text) {
    log.emplace_back(text);
    return 0;
  };
  const Bytes full = vane::test::Frame(1514, 3), tooLong = vane::test::Frame(1600, 9);
  auto offer = [&](const Bytes& frame, int n) {
    for (int i = 0; i < n; ++i) doc->Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), 0);
  };
  using Text = std::string (zxCapDoc::*)() const;
  struct Row {
    const char* name;
    const Bytes* first;  // offered once before the rest, when given
    const Bytes& frame;
    std::vector<Text> texts;  // what the gauge says, in this order
  };
  const Row rows[] = {{"a full buffer", nullptr, full, {&zxCapDoc::BufferFullText}},
                      {"frames too long to store", nullptr, tooLong, {&zxCapDoc::FramesMissedText}},
                      {"a frame too long to store, then a full buffer", &tooLong, full,
                       {&zxCapDoc::BufferFullText, &zxCapDoc::FramesMissedText}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PutPrefInt("Capture", "BufferSize", 256);  // the smallest buffer
    test::FakePktList list(doc->Buffer());
    MakeModel(list);
    ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
    WaitUntilReceiving();
    if (row.first) {
      offer(*row.first, 1);
      model_->OnTimer();
    }
    // Until storing stops (a full buffer) or the first frame is missed.
    const std::string before = ui_.gaugeText;
    for (int i = 0; i < 1000 && ui_.gaugeText == before; ++i) {
      offer(row.frame, 1);
      model_->OnTimer();
    }
    ASSERT_NE(ui_.gaugeText, before);
    const std::string shown = ui_.gaugeText;
    offer(row.frame, 2);  // after the last tick
    log.clear();
    ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));  // stops
    ASSERT_FALSE(doc->IsCapturing());
    // Every figure the log gives at the stop, and no other, is on the gauge.
    ASSERT_EQ(log.size(), row.texts.size() + 1);
    EXPECT_EQ(log.back(), "Stop Capture");
    std::string figures;
    for (std::size_t i = 0; i < row.texts.size(); ++i) {
      EXPECT_EQ(log[i], ((*doc).*row.texts[i])());
      figures += (i == 0 ? "" : "; ") + log[i];
    }
    EXPECT_EQ(ui_.gaugeText, figures);
    EXPECT_NE(ui_.gaugeText, shown);  // two more than before
    model_.reset();
  }
  CaptureNotify() = saved;
}

// Start Capture, Clear All and Exit ask before captured packets that were never saved go:
// Cancel (or a save dialog cancelled) keeps them and the command does nothing, Save writes them
// through the save command's dialog first, Discard lets them go. Packets loaded from a file are
// on disk: nothing is asked about them.
// From Start Capture until the driver takes frames for the capture (its packet filter is set,
// and the next poll has started the capture) the window's title says that the capture is
// starting; once frames are taken, and after a stop, it is the plain title again.
TEST_F(CaptureViewModelTest, TheTitleSaysTheCaptureIsStartingUntilTheDriverTakesFrames) {
  test::FakePktList list(doc->Buffer());
  MakeModel(list);
  const std::string plain = "CableVane - " + doc->Board()->Adapter().Description();
  ASSERT_EQ(ui_.title, plain);
  Fake().ndis.Script("eth0").requestsPend = true;  // the packet filter is not answered yet
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
  ASSERT_TRUE(doc->IsCapturing());
  EXPECT_EQ(ui_.title, plain + " (capture starting)");
  // The window polls soon while the capture starts, not only at its next tick.
  EXPECT_GT(ui_.pollsAsked, 0);
  model_->OnTimer();
  EXPECT_EQ(ui_.title, plain + " (capture starting)");
  // The receive thread's filter request (and the error counters' queries) reach the adapter on
  // their own time: answered as they come until the driver takes frames (waited for generously).
  // The capture really starts at the poll after that.
  for (int i = 0; i < 3000 && !doc->Board()->ChannelRunning(); ++i) {
    while (Fake().ndis.PendingRequests("eth0") > 0) Fake().ndis.CompleteRequest("eth0");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (doc->Board()->ChannelHeld()) {
      EXPECT_EQ(ui_.title, plain + " (capture starting)");
    }
    model_->OnTimer();
  }
  ASSERT_TRUE(doc->Board()->ChannelRunning());
  Fake().ndis.Script("eth0").requestsPend = false;
  while (Fake().ndis.PendingRequests("eth0") > 0) Fake().ndis.CompleteRequest("eth0");
  model_->OnTimer();
  EXPECT_EQ(ui_.title, plain);
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));  // stops
  EXPECT_FALSE(doc->IsCapturing());
  EXPECT_EQ(ui_.title, plain);
}

TEST_F(CaptureViewModelTest, CapturedPacketsNeverSavedAreAskedAboutBeforeTheyGo) {
  test::FakePktList list(doc->Buffer());
  MakeModel(list);
  zw::test::TestFolder folder;
  const Bytes frame = vane::test::Frame(100, 7);
  auto captureFrames = [&](int n) {
    ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
    ASSERT_TRUE(doc->IsCapturing());
    WaitUntilReceiving();
    for (int i = 0; i < n; ++i) doc->Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
    model_->OnTimer();
    ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));  // stops: nothing is asked
    ASSERT_FALSE(doc->IsCapturing());
  };
  auto exitAgreed = [&] {
    ui_.closing = true;
    const bool agreed = model_->CanClose();
    ui_.closing = false;
    return agreed;
  };

  captureFrames(3);
  EXPECT_TRUE(ui_.asked.empty());  // the first capture threw nothing away
  ASSERT_EQ(doc->GetPacketCount(), 3u);

  ui_.answer = zw::idb::Cancel;
  model_->DoCommand(cmd::ClearAllPackets);
  model_->DoCommand(cmd::StartCapture);
  EXPECT_FALSE(exitAgreed());
  EXPECT_EQ(ui_.asked, std::vector<std::string>(3, std::string(kMsgSaveCaptured)));
  EXPECT_FALSE(doc->IsCapturing());
  EXPECT_EQ(doc->GetPacketCount(), 3u);

  ui_.answer = zw::idb::Yes;  // Save, but the save dialog is cancelled: the capture does not start
  model_->DoCommand(cmd::StartCapture);
  EXPECT_FALSE(doc->IsCapturing());
  EXPECT_EQ(doc->GetPacketCount(), 3u);

  const std::filesystem::path saved = folder / "kept.pkt";
  docUi.saveAs = saved;
  model_->DoCommand(cmd::StartCapture);
  EXPECT_TRUE(doc->IsCapturing());
  EXPECT_EQ(doc->GetPacketCount(), 3u);  // until the capture really starts
  WaitUntilReceiving();
  EXPECT_EQ(doc->GetPacketCount(), 0u);
  model_->DoCommand(cmd::StartCapture);
  EXPECT_TRUE(std::filesystem::exists(saved));

  captureFrames(2);
  ui_.asked.clear();
  ui_.answer = zw::idb::No;  // Discard
  model_->DoCommand(cmd::ClearAllPackets);
  EXPECT_EQ(ui_.asked.size(), 1u);
  EXPECT_EQ(doc->GetPacketCount(), 0u);

  // What Save wrote holds the three packets; loaded, they are not asked about.
  ASSERT_TRUE(doc->OpenPacketFile(saved));
  model_->OnTimer();
  EXPECT_EQ(doc->GetPacketCount(), 3u);
  ui_.asked.clear();
  model_->DoCommand(cmd::ClearAllPackets);
  EXPECT_EQ(doc->GetPacketCount(), 0u);
  EXPECT_TRUE(exitAgreed());
  EXPECT_TRUE(ui_.asked.empty());
}

// The status bar's capture picture shows the capture's state: it changes with Start and Stop, and
// also when Clear All (captured packets discarded) ends a capture, which the view hears only as a
// change of state (it used to keep the capturing picture while the window offered Start Capture).
TEST_F(CaptureViewModelTest, TheCapturePictureFollowsTheCaptureWhenClearAllEndsIt) {
  test::FakePktList list(doc->Buffer());
  MakeModel(list);
  const Bytes frame = vane::test::Frame(100, 7);
  constexpr int kCaptureGadget = 3;
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
  ASSERT_TRUE(doc->IsCapturing());
  EXPECT_EQ(ui_.gadgets[kCaptureGadget], 1);
  WaitUntilReceiving();
  for (int i = 0; i < 4; ++i) doc->Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
  model_->OnTimer();
  ASSERT_EQ(doc->GetPacketCount(), 4u);

  ui_.answer = zw::idb::No;  // Discard
  ASSERT_TRUE(model_->DoCommand(cmd::ClearAllPackets));
  model_->OnTimer();
  EXPECT_FALSE(doc->IsCapturing());
  EXPECT_EQ(doc->GetPacketCount(), 0u);
  EXPECT_EQ(ui_.controls.captureCaption, "Start &Capture");
  EXPECT_EQ(ui_.gadgets[kCaptureGadget], 0);

  // Started again, the picture is the capturing one once more; stopped, the idle one.
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
  ASSERT_TRUE(doc->IsCapturing());
  EXPECT_EQ(ui_.gadgets[kCaptureGadget], 1);
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
  EXPECT_EQ(ui_.gadgets[kCaptureGadget], 0);
}

// Display > Workspace "Ask before discarding packets" decides whether the question comes: on
// when never set, off lets a capture never saved go without it (Clear All and Exit alike).
TEST_F(CaptureViewModelTest, AskingBeforeCapturedPacketsGoFollowsTheWorkspaceSetting) {
  test::FakePktList list(doc->Buffer());
  MakeModel(list);
  const Bytes frame = vane::test::Frame(100, 7);
  struct Row {
    const char* name;
    int stored;  // -1: never set
    bool asked;
  };
  for (const Row& row : {Row{"never set", -1, true}, Row{"on", 1, true}, Row{"off", 0, false}}) {
    SCOPED_TRACE(row.name);
    if (row.stored >= 0) PutPrefInt(kWorkspaceSection, "AskSave", row.stored);
    for (const bool exiting : {false, true}) {
      ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
      WaitUntilReceiving();
      doc->Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
      model_->OnTimer();
      ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));  // stops
      ASSERT_TRUE(doc->HasUnsavedCapture());
      ui_.asked.clear();
      ui_.answer = zw::idb::Cancel;
      if (exiting) {
        ui_.closing = true;
        EXPECT_EQ(model_->CanClose(), !row.asked);
        ui_.closing = false;
      } else {
        model_->DoCommand(cmd::ClearAllPackets);
        EXPECT_EQ(doc->GetPacketCount(), row.asked ? 1u : 0u);
      }
      EXPECT_EQ(ui_.asked.size(), row.asked ? 1u : 0u);
      EXPECT_EQ(doc->HasUnsavedCapture(), row.asked);
      doc->DiscardUnsavedCapture();
      doc->ClearBuffer();
    }
  }
}

TEST_F(CaptureViewModelTest, RowsAreAddedOnlyForNewPacketsAcrossPolls) {
  test::FakePktList list(doc->Buffer());
  MakeModel(list);
  ASSERT_TRUE(model_->DoCommand(cmd::StartCapture));
  WaitUntilReceiving();
  Indicate({60, 60, 60}, 3);
  model_->OnTimer();
  ASSERT_EQ(list.RowCount(), 3u);
  // A hidden packet keeps its place: the next poll starts after rows + hidden.
  list.selected = {1};
  list.HideSelected();
  Indicate({70, 70}, 5);
  model_->OnTimer();
  std::vector<std::uint32_t> rows;
  for (std::uint32_t r = 0; r < list.RowCount(); ++r) rows.push_back(list.RowPacketIndex(r));
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{0, 2, 3, 4}));
  EXPECT_EQ(list.HiddenCount(), 1u);

  // Clearing empties the list (the captured packets are let go when asked).
  model_->DoCommand(cmd::StartCapture);
  ui_.answer = zw::idb::No;
  ASSERT_TRUE(model_->DoCommand(cmd::ClearAllPackets));
  EXPECT_EQ(ui_.asked, std::vector<std::string>{std::string(kMsgSaveCaptured)});
  model_->OnPacketsAdded();
  EXPECT_EQ(list.RowCount() + list.HiddenCount(), 0u);
  EXPECT_EQ(model_->GridValues().filtered, 0u);
}

TEST_F(CaptureViewModelTest, EnablersFollowCaptureTopRowsSelectionAndHidden) {
  CountsList list;
  MakeModel(list);
  struct Case {
    const char* name;
    bool capturing, top;
    std::uint32_t rows, selected, hidden;
    std::vector<int> enabled, disabled;
  };
  using namespace cmd;
  const Case cases[] = {
      {"idle, empty",
       false,
       true,
       0,
       0,
       0,
       {StartCapture, SelectAdapter, LoadPackets, HideMainWindow, ScrollDuringCapture},
       {ClearAllPackets, SaveAllPackets, SaveSelectedPackets, HideSelected, HideUnselected, UnhideAll, DecodeSelected}},
      {"capturing with rows",
       true,
       true,
       5,
       1,
       0,
       {StartCapture, ClearAllPackets, HideSelected, HideUnselected, SelectRelated, MakeFilter, DecodeSelected},
       {SelectAdapter, LoadPackets, SaveAllPackets, SaveSelectedPackets, UnhideAll}},
      {"idle, two selected",
       false,
       true,
       5,
       2,
       1,
       {SaveAllPackets, SaveSelectedPackets, HideSelected, UnhideAll, ResolveNames},
       {MakeFilter, InsertIntoNameTable}},
      {"all selected", false, true, 3, 3, 0, {HideSelected}, {HideUnselected}},
      {"another child on top",
       false,
       false,
       5,
       1,
       2,
       {ClearAllPackets, UnhideAll, LoadPackets},
       {SaveAllPackets, SaveSelectedPackets, HideSelected, HideUnselected, SelectRelated, DecodeSelected}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc->Board()->SetState(c.capturing ? kBoardCapturing : kBoardIdle);
    ui_.top = c.top;
    list.rows = c.rows;
    list.hidden = c.hidden;
    list.Select(c.selected);
    for (int id : c.enabled) EXPECT_TRUE(Enabled(id)) << id;
    for (int id : c.disabled) EXPECT_FALSE(Enabled(id)) << id;
  }
  doc->Board()->SetState(kBoardIdle);

  // What the program cannot do yet stays disabled: the select window, plug-ins and dialogs
  // without their services.
  list.rows = 5;
  list.Select(1);
  for (int id : {Select, NameLookupOptions, PlugIns, ApplyPlugInFirst, ApplyPlugInLast}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  // The statistics windows, the summary among them, are the application's commands: the capture
  // window leaves them to it, so they stay live while it is on top.
  for (int id : {StatsSource, StatsSize, StatsSummary, StatsHistory}) {
    CommandState state;
    EXPECT_FALSE(model_->QueryCommand(id, state)) << id;
  }
  // Sending: the toggles always, the others while no repeated sending runs; the packet commands
  // only while the capture window is on top.
  EXPECT_FALSE(Enabled(SendSelected));
  EXPECT_FALSE(Enabled(SetSendPacket));
  ui_.top = true;
  for (int id : {104, InitiateSend, SendSelected, TransmitOne, SetSendPacket, EditSendPacket, EchoOnCapture, 1307,
                 SendParameters}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  // Recent files: enabled when the list is not empty and no capture runs.
  EXPECT_FALSE(Enabled(RecentFileFirst));
  AddRecentFile(std::string("/tmp/a.pkt"));
  EXPECT_TRUE(Enabled(RecentFileFirst + 3));
  doc->Board()->SetState(kBoardCapturing);
  EXPECT_FALSE(Enabled(RecentFileFirst));
  doc->Board()->SetState(kBoardIdle);
  TheRecentFilesList().Clear();

  // Texts.
  CommandState state;
  model_->QueryCommand(StartCapture, state);
  EXPECT_EQ(state.text, "Start &Capture\tCtrl+Y");
  model_->QueryCommand(HideMainWindow, state);
  EXPECT_EQ(state.text, "Hide Main &Window");
  ui_.mainVisible = false;
  model_->QueryCommand(HideMainWindow, state);
  EXPECT_EQ(state.text, "Show Main &Window");
  model_->QueryCommand(ScrollDuringCapture, state);
  EXPECT_EQ(state.checked, true);
}

TEST_F(CaptureViewModelTest, AListThatCannotDoACommandLeavesItDisabled) {
  test::FakePktList list(doc->Buffer(), {cmd::HideSelected, cmd::HideUnselected, cmd::UnhideAll, cmd::SelectRelated});
  MakeModel(list);
  // The list has rows and a selection, yet no decoding for these.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(doc->Buffer().AppendLoaded(PacketRecord{0, 64, 0, 0, 0, 0}, Bytes(60, 0)));
  doc->AddLoaded(2, 128, 128);
  model_->OnPacketsAdded();
  ASSERT_EQ(list.RowCount(), 2u);
  list.selected = {0};
  for (int id : {cmd::MakeFilter, cmd::InsertIntoNameTable, cmd::ResolveNames, cmd::ProtocolInfo, cmd::MakeThreads}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  EXPECT_TRUE(Enabled(cmd::HideSelected));
  // A disabled command does nothing when it arrives anyway (an accelerator).
  const int asked = docUi.asked;
  doc->Board()->SetState(kBoardCapturing);
  EXPECT_TRUE(model_->DoCommand(cmd::SelectAdapter));
  EXPECT_EQ(docUi.asked, asked);
  doc->Board()->SetState(kBoardIdle);
}

TEST_F(CaptureViewModelTest, ShowContentsAsksAboveTenAndOpensTheFirstTen) {
  CountsList list;
  MakeModel(list);
  list.rows = 30;
  struct Case {
    std::uint32_t selected;
    int answer;
    bool asks;
    int opened;
  };
  for (const Case& c : {Case{12, zw::idb::Cancel, true, 0}, Case{12, zw::idb::Ok, true, 10},
                        Case{10, zw::idb::Ok, false, 10}, Case{1, zw::idb::Ok, false, 1}}) {
    SCOPED_TRACE(c.selected);
    ui_ = RecordingViewUi{};
    ui_.answer = c.answer;
    list.Select(c.selected);
    model_->DoCommand(cmd::DecodeSelected);
    EXPECT_EQ(ui_.asked.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(ui_.asked[0], "12 packets are selected. Only the first 10 will be displayed.");
    }
    EXPECT_EQ(ui_.opened, c.opened);
    if (c.opened > 0) {
      // Packet windows are opened over rows, not buffer indexes.
      EXPECT_EQ(ui_.openViews.back(), static_cast<std::uint32_t>(c.opened - 1));
    }
  }
  // A packet already shown is brought forward, not opened again.
  ui_ = RecordingViewUi{};
  ui_.openViews = {0, 2};
  list.Select(3);
  model_->ShowContents();
  EXPECT_EQ(ui_.opened, 1);

  // Without decode windows to make, nothing is asked or opened and the commands are disabled.
  ui_ = RecordingViewUi{};
  ui_.packetViews = false;
  list.Select(12);
  EXPECT_FALSE(Enabled(cmd::DecodeSelected));
  model_->ShowContents();
  EXPECT_TRUE(ui_.asked.empty());
  EXPECT_EQ(ui_.opened, 0);
}

TEST_F(CaptureViewModelTest, ClosingTogglesTheMainWindowUntilTheProgramEnds) {
  CountsList list;
  MakeModel(list);
  EXPECT_FALSE(model_->CanClose());
  EXPECT_FALSE(ui_.mainVisible);
  EXPECT_FALSE(model_->CanClose());
  EXPECT_TRUE(ui_.mainVisible);
  ui_.closing = true;
  EXPECT_TRUE(model_->CanClose());
  EXPECT_TRUE(ui_.mainVisible);
}

// While a command holds the document busy (the packet list's long commands let events in as they
// walk the rows), nothing may change the buffer or the rows under it: the window's commands that
// would are disabled and swallowed, the frames the receive path stores become rows only after the
// command, a clear, a load and a capture start that come by other paths wait for the first poll
// after it, and a shut-down waits for the next tick.
TEST_F(CaptureViewModelTest, ABusyDocumentHoldsOffWhatWouldChangeItsRows) {
  using namespace cmd;
  const std::set<int> listCommands = {SelectRelated, HideSelected, HideUnselected, UnhideAll, MakeThreads,
                                      MakeFilter,    InsertIntoNameTable, ResolveNames, ProtocolInfo};
  test::FakePktList list(doc->Buffer(), listCommands);
  MakeModel(list);
  zw::test::TestFolder files;
  const std::filesystem::path file = files.path() / "two.pkt";
  {
    zx::CaptureBuffer two;
    two.SetBufferSize(1 << 16);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(two.AppendLoaded(PacketRecord{0, 64, 0, 0, 0, 0}, Bytes(60, 0)));
    ASSERT_TRUE(SavePacketFileV7(BufferPacketSource(two), file));
  }
  AddRecentFile(file.string());

  // Frames stored during the command wait for the poll after it; a capture can still be stopped.
  ASSERT_TRUE(model_->DoCommand(StartCapture));
  WaitUntilReceiving();
  Indicate({60, 60, 60}, 3);
  model_->OnTimer();
  ASSERT_EQ(list.RowCount(), 3u);
  list.selected = {0};
  {
    zxCapDoc::BusyScope busy(*doc);
    Indicate({70, 70}, 5);
    model_->OnTimer();
    EXPECT_EQ(list.RowCount(), 3u);
    EXPECT_TRUE(Enabled(StartCapture));
    EXPECT_FALSE(Enabled(ClearAllPackets));
  }
  model_->OnTimer();
  EXPECT_EQ(list.RowCount(), 5u);
  ASSERT_TRUE(model_->DoCommand(StartCapture));
  ASSERT_FALSE(doc->IsCapturing());
  model_->OnTimer();

  // Idle with rows, a selection and hidden packets: every command here would be enabled.
  list.selected = {1};
  list.HideSelected();
  list.selected = {0};
  FilterWindows().showSelectWindow = [] {};
  std::vector<int> guarded(listCommands.begin(), listCommands.end());
  for (int id : {ClearAllPackets, LoadPackets, SaveAllPackets, SaveSelectedPackets, RecentFileFirst, Select,
                 StartCapture, 103}) {
    guarded.push_back(id);
  }
  for (int id : guarded) EXPECT_TRUE(Enabled(id)) << id;
  const std::uint32_t packets = doc->GetPacketCount();
  const std::vector<std::uint32_t> rows = list.rows;
  {
    zxCapDoc::BusyScope busy(*doc);
    for (int id : guarded) {
      EXPECT_FALSE(Enabled(id)) << id;
      EXPECT_TRUE(model_->DoCommand(id)) << id;  // swallowed, as a greyed item is
    }
    // What does not touch the rows stays.
    for (int id : {DecodeSelected, HideMainWindow, ScrollDuringCapture}) EXPECT_TRUE(Enabled(id)) << id;
    // The same operations by other paths: a later start handing over a file, a trigger, a
    // preference.
    doc->ClearBuffer();
    EXPECT_FALSE(doc->OpenPacketFile(file));
    doc->StartCapture(true);
    // The program cannot close; asked to end, it ends after the command.
    EXPECT_FALSE(doc->CanClose());
    ui_.closing = true;
    EXPECT_FALSE(model_->CanClose());
    ui_.closing = false;
    model_->OnTimer();
    EXPECT_EQ(ui_.closeRequests, 0);
    EXPECT_TRUE(ui_.mainVisible);

    EXPECT_EQ(doc->GetPacketCount(), packets);
    EXPECT_EQ(doc->Buffer().PacketCount(), packets);
    EXPECT_EQ(list.rows, rows);
    EXPECT_EQ(list.HiddenCount(), 1u);
    EXPECT_FALSE(doc->IsCapturing());
  }
  FilterWindows().showSelectWindow = {};
  EXPECT_TRUE(doc->CanClose());
  // The first tick after: the clear, then the file, then the capture, in the order they came.
  model_->OnTimer();
  EXPECT_EQ(doc->GetPacketCount(), 2u);
  EXPECT_EQ(list.RowCount(), 2u);
  EXPECT_EQ(list.HiddenCount(), 0u);
  EXPECT_TRUE(doc->IsCapturing());
  EXPECT_EQ(ui_.closeRequests, 1);
  doc->StopCapture();
  TheRecentFilesList().Clear();
}

TEST_F(CaptureViewModelTest, NoticesUpdateTheSentCounterStopTriggerAndTitle) {
  CountsList list;
  MakeModel(list);
  model_->VnNotify(kCapSentChanged, 7);
  EXPECT_TRUE(ui_.controls.sentShown);
  EXPECT_EQ(ui_.controls.sent, 7u);
  model_->VnNotify(kCapSentChanged, 0);
  EXPECT_FALSE(ui_.controls.sentShown);

  EXPECT_FALSE(ui_.controls.stopTriggerShown);
  StopTriggerPtr()->FilterTrigger = true;
  StartTriggerPtr()->TimeTrigger = true;
  model_->VnNotify(kCapTriggersChanged, 0);
  EXPECT_TRUE(ui_.controls.stopTriggerShown);
  EXPECT_EQ(ui_.controls.captureCaption, "Start &Trigger");
  StopTriggerPtr()->FilterTrigger = false;
  StartTriggerPtr()->TimeTrigger = false;

  filters->SetFilterMode(kFilterModeExcluding);
  model_->VnNotify(kCapFilterModeChanged, 0);
  EXPECT_EQ(ui_.gadgets[1], kFilterModeExcluding);
  EXPECT_EQ(ui_.controls.sendCaption, std::optional<std::string>("Initiate &Send"));  // the board has a send manager
}

// A list whose rows are the buffer's packets.
class BufferRowsList : public CountsList {
 public:
  explicit BufferRowsList(zxCapDoc& d) : doc_(d) {}
  const PacketRecord* GetRowPacket(std::uint32_t row) const override { return doc_.GetPacketRecord(row); }

 private:
  zxCapDoc& doc_;
};

TEST_F(CaptureViewModelTest, SendCommandsStoreAndSendThePacketsOfTheList) {
  using namespace cmd;
  zw::test::TestFolder data;
  zw::test::ScopedEnv home("XDG_DATA_HOME", data.path().string());
  doc->StartCapture(true);
  WaitUntilReceiving();
  Indicate({60, 100}, 2);
  doc->StopCapture();
  doc->Poll();
  ASSERT_EQ(doc->GetPacketCount(), 2u);
  BufferRowsList list(*doc);
  list.rows = 2;
  MakeModel(list);
  ui_.top = true;

  list.selected = {1};
  ASSERT_TRUE(model_->DoCommand(SetSendPacket));
  const PacketRecord* second = doc->GetPacketRecord(1);
  ASSERT_NE(second, nullptr);
  const Bytes stored(second->Bytes(), second->Bytes() + second->HeldLength());
  std::ifstream file(DefaultSendPacketFile(), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), stored) << "kept in the user's data folder";
  EXPECT_EQ(DefaultSendPacketFile().parent_path().parent_path(), EthernetEdition().UserDataFolder());

  ASSERT_TRUE(model_->DoCommand(TransmitOne));
  list.selected = {0, 1};
  ASSERT_TRUE(model_->DoCommand(SendSelected));
  const auto sent = Fake().ndis.Sent("eth0");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], stored);
  EXPECT_EQ(sent[1].size(), 64u);  // the first packet with its check sequence
  EXPECT_TRUE(ui_.asked.empty());

  // The adapter refuses: the user is told.
  Fake().ndis.Script("eth0").sendStatus = vane::kNdisFailure;
  model_->DoCommand(TransmitOne);
  ASSERT_EQ(ui_.asked.size(), 1u);
  EXPECT_EQ(ui_.asked[0], kSendFailedText);

  // Repeated sending runs until halted, and greys what must wait for it.
  Fake().ndis.Script("eth0").sendStatus = vane::kNdisSuccess;
  PutPrefInt("Send", "SendInterval", 10000);
  ASSERT_TRUE(model_->DoCommand(InitiateSend));
  EXPECT_TRUE(doc->HasActiveSend());
  EXPECT_EQ(ui_.controls.sendCaption, std::optional<std::string>("Halt &Send"));
  EXPECT_FALSE(Enabled(EditSendPacket));
  EXPECT_FALSE(Enabled(SetSendPacket));
  model_->DoCommand(InitiateSend);
  EXPECT_FALSE(doc->HasActiveSend());
  EXPECT_TRUE(Enabled(EditSendPacket));
}

TEST_F(CaptureViewModelTest, ScrollingDuringCaptureIsReadOnceAndSwitchedOffBySelecting) {
  PutPrefInt("Display", "ScrollDuringCapture", 1);
  CountsList list;
  MakeModel(list);
  EXPECT_TRUE(model_->GetScrollDuringCapture());
  model_->OnListSelectionChanged();
  EXPECT_FALSE(model_->GetScrollDuringCapture());
  EXPECT_EQ(GetPrefInt("Display", "ScrollDuringCapture", 1), 0);
  model_->DoCommand(cmd::ScrollDuringCapture);
  EXPECT_TRUE(model_->GetScrollDuringCapture());
  // The double click switches it off and opens the selected packet.
  list.rows = 3;
  list.Select(1);
  model_->OnListDoubleClick();
  EXPECT_FALSE(model_->GetScrollDuringCapture());
  EXPECT_EQ(ui_.opened, 1);
}

TEST_F(CaptureViewModelTest, ApplyPlugInHandsTheSelectedPacketsInListOrder) {
  CountsList list;
  MakeModel(list);
  list.rows = 10;
  list.selected = {1, 4, 5};
  std::vector<std::int32_t> got;
  int gotPlugin = -1;
  CapturePlugins().getPluginCount = [] { return 2; };
  CapturePlugins().usable = [](int n) { return n == 1; };
  CapturePlugins().apply = [&](int n, std::span<const std::int32_t> packets) {
    gotPlugin = n;
    got.assign(packets.begin(), packets.end());
  };
  EXPECT_FALSE(Enabled(cmd::ApplyPlugInFirst));  // plug-in 0 is disabled
  EXPECT_TRUE(Enabled(cmd::ApplyPlugInFirst + 1));
  EXPECT_FALSE(Enabled(cmd::ApplyPlugInFirst + 2));  // no such plug-in
  model_->DoCommand(cmd::ApplyPlugInFirst + 1);
  EXPECT_EQ(gotPlugin, 1);
  EXPECT_EQ(got, (std::vector<std::int32_t>{2, 8, 10}));
  EXPECT_GT(ui_.listRepaints, 0);
}

TEST_F(CaptureViewModelTest, TheModelGoesWithItsDocument) {
  CountsList list;
  MakeModel(list);
  CaptureViewModel* raw = model_.release();
  (void)raw;
  doc.reset();  // deletes the views still attached
  EXPECT_EQ(CaptureViewPtr(), nullptr);
}

}  // namespace
}  // namespace zx
