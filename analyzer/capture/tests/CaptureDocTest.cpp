// The capture document over the in-process driver: adapter choice, capture start and stop with
// the steps around them (log, plug-ins, summary, notices), the stop trigger, the poll's dispatch,
// time triggers, buffer resets while frames flow, preference and filter notices, and loading and
// saving packet files.
#include "analyzer/capture/CaptureDoc.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureFileLoad.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/notify/Action.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/RecentFiles.h"
#include "analyzer/base/TimeBase.h"
#include "driver/VanedServer.h"
#include "driver/client/DeviceHandle.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/FillMarkers.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "analyzer/capture/tests/InProcessDriver.h"
#include "analyzer/filters/tests/FilterTestFilters.h"
#include "TraceTestSupport.h"
#include "analyzer/capture/SnifferFile.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kSyncDriverTime = 5'000'000'000;
constexpr Timestamp kSyncLocalTime = 3'000'000'000'000'000;
constexpr std::int64_t kNow = 1'800'000'000;  // the triggers' fixed calendar time

class DocClock : public CaptureClockSource {
 public:
  Timestamp LocalNow() override { return kSyncLocalTime; }
  std::uint64_t DriverNow() override { return kSyncDriverTime; }
};

// Seconds the triggers' clock has gone on past kNow (a test sets it; 0 otherwise).
std::int64_t gClockAdvance = 0;
std::int64_t FixedNow() { return kNow + gClockAdvance; }

bool gInputPending = false;
bool InputPendingNow() { return gInputPending; }

// Everything the document did that a test looks at, in order.
std::vector<std::string> gEvents;

class RecordingView : public TView {
 public:
  explicit RecordingView(TDocument& doc) : TView(doc) {}
  std::string_view GetViewName() const override { return "Recorder"; }
  void VnNotify(std::int32_t code, std::intptr_t param) override {
    gEvents.push_back("notice " + std::to_string(code) + (param ? " " + std::to_string(param) : ""));
  }
};

class RecordingProgress : public LoadProgress {
 public:
  void Begin(std::string_view text, std::uint32_t range) override {
    texts.emplace_back(text);
    ranges.push_back(range);
  }
  void SetPosition(std::uint32_t position) override {
    ++positions;
    last = position;
  }
  void End() override { ++ends; }
  std::vector<std::string> texts;
  std::vector<std::uint32_t> ranges;
  int positions = 0;
  std::uint32_t last = 0;
  int ends = 0;
};

class RecordingUi : public CaptureDocUi {
 public:
  LoadProgress& Progress() override { return progress; }
  std::optional<int> SelectAdapter(AdapterList& list, int current) override {
    ++selectCalls;
    listSize = list.size();
    currentShown = current;
    return selectAnswer;
  }
  std::optional<std::filesystem::path> ChooseFileToOpen() override { return openAnswer; }
  std::optional<std::filesystem::path> ChooseFileToSave() override { return saveAnswer; }

  RecordingProgress progress;
  int selectCalls = 0;
  std::size_t listSize = 0;
  int currentShown = -2;
  std::optional<int> selectAnswer;
  std::optional<std::filesystem::path> openAnswer;
  std::optional<std::filesystem::path> saveAnswer;
};

// A processor that keeps the numbers of the packets it is fed.
class SpyProc : public PktProc {
 public:
  explicit SpyProc(PktProcMgr* manager) : PktProc(manager) {}
  void ProcessPacket(Packet& packet) override {
    numbers.push_back(packet.Number());
    if (onPacket) onPacket();
  }
  void Reset(bool clear) override {
    PktProc::Reset(clear);
    numbers.clear();
    ++resets;
  }
  std::vector<std::int32_t> numbers;
  int resets = 0;
  std::function<void()> onPacket;
};

Bytes EtherFrame(std::size_t size, std::uint8_t seed) {
  Bytes f = vane::test::Frame(size, seed);
  const std::uint8_t src[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
  std::memcpy(f.data() + 6, src, 6);
  f[12] = 0x08;
  f[13] = 0x00;
  return f;
}

// Settings in memory, the protocol tree, a system adapter list with eth0 (and eth1, which the
// driver does not know), the in-process driver (eth0 answers 802.3, 100 Mb/s), fixed clocks, the
// triggers, a filter document, recorders for the neighbouring services and message boxes.
class CaptureDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    gInputPending = false;
    gClockAdvance = 0;
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    ASSERT_TRUE(InitTaxons());
    previousClock_ = SetCaptureClockSource(&clock_);
    SyncCaptureClock();
    previousTriggerClock_ = SetTriggerClock(&FixedNow);
    CreateTriggers();
    previousInput_ = SetInputPendingHook(&InputPendingNow);

    for (const auto& [name, index] : {std::pair{"eth0", "2"}, std::pair{"eth1", "3"}}) {
      std::filesystem::create_directories(sys_ / name);
      std::ofstream(sys_ / name / "ifindex") << index << "\n";
    }
    SetNetworkClassRoot(sys_.path());

    test::ScriptEthernetAdapter(fake_, "eth0", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    fake_.ndis.Script("eth0").answers[vane::kOid8025CurrentAddress] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    fake_.Load();
    test::ConnectToInProcessDriver(fake_);

    savedNotify_ = CaptureNotify();
    savedSummary_ = CaptureSummary();
    savedDecoding_ = CaptureDecoding();
    CaptureNotify().writeLogStamped = [](std::string_view text) {
      gEvents.push_back("log " + std::string(text));
      return 0;
    };
    CaptureNotify().broadcastPluginMessage = [](int message) {
      gEvents.push_back("plugin " + std::to_string(message));
    };
    CaptureSummaryHooks& summary = CaptureSummary();
    summary.summaryCaptureStarted = [] { gEvents.push_back("summary started"); };
    summary.summaryCaptureStopped = [] { gEvents.push_back("summary stopped"); };
    summary.summaryBufferCleared = [] { gEvents.push_back("summary cleared"); };
    SetMessageOwner(&messages_, "CableVane");
    SetActionMessageSink(&messages_);

    PutPrefInt("Capture", "BufferSize", 1024);
    TheRecentFilesList().Clear();
    filters_ = std::make_unique<FiltDoc>();
  }

  void TearDown() override {
    if (view_) view_ = nullptr;
    doc_.reset();
    filters_.reset();
    SetActionMessageSink(nullptr);
    SetMessageOwner(nullptr, "");
    // Opening files puts them on the process's recent-files list: later tests start without them.
    TheRecentFilesList().Clear();
    CaptureNotify() = savedNotify_;
    CaptureSummary() = savedSummary_;
    CaptureDecoding() = savedDecoding_;
    SaveTriggers();
    SetDriverConnector({});
    SetNetworkClassRoot({});
    SetInputPendingHook(previousInput_);
    SetTriggerClock(previousTriggerClock_);
    SetCaptureClockSource(previousClock_);
    SelectEdition(EthernetEdition());
  }

  // The document with a recording view; `adapter` saved as the adapter to open first.
  zxCapDoc& MakeDoc(const char* adapter = nullptr) {
    if (adapter) PutPrefString("Adapter", "AdapterName", adapter);
    doc_ = std::make_unique<zxCapDoc>(nullptr, ui_);
    view_ = new RecordingView(*doc_);  // the document deletes its views
    return *doc_;
  }

  // The document on eth0 with its board open.
  zxCapDoc& OpenDoc() {
    zxCapDoc& doc = MakeDoc("eth0");
    doc.OpenAdapter();
    EXPECT_NE(doc.Board(), nullptr);
    gEvents.clear();
    return doc;
  }

  // Polls until every processor has caught up and is fed by dispatch; forgets what it recorded.
  static void Settle(zxCapDoc& doc) {
    for (int i = 0; i < 10 && doc.FirstPending(); ++i) doc.Poll();
    ASSERT_EQ(doc.FirstPending(), nullptr);
    gEvents.clear();
  }

  // Waits until the receive thread has put the adapter into promiscuous reception.
  void WaitReceiving() { ASSERT_TRUE(fake_.WaitUntilReceiving()); }

  // Appends `n` records straight into the buffer as the receive path would count them.
  static void StoreRecords(CaptureBuffer& buffer, std::uint32_t n, std::uint16_t length = 64) {
    for (std::uint32_t i = 0; i < n; ++i) {
      PacketRecord header{};
      header.length = length;
      const Bytes bytes = EtherFrame(length, static_cast<std::uint8_t>(i));
      ASSERT_TRUE(buffer.Append(header, bytes, kFilterMatchAny));
      buffer.Add(CaptureCounter::PacketsSeen, 1);
      buffer.Add(CaptureCounter::BytesSeen, length);
    }
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& shown : messages_.shown()) texts.push_back(shown.text);
    return texts;
  }

  zw::test::TestFolder sys_;
  zw::test::TestFolder files_;
  vane::test::FakeDriver fake_;
  DocClock clock_;
  CaptureClockSource* previousClock_ = nullptr;
  TriggerClock previousTriggerClock_ = nullptr;
  InputPendingHook previousInput_ = nullptr;
  CaptureNotifyHooks savedNotify_;
  CaptureSummaryHooks savedSummary_;
  CaptureDecodeHooks savedDecoding_;
  zw::RecordingMessageSink messages_;
  RecordingUi ui_;
  std::unique_ptr<FiltDoc> filters_;
  std::unique_ptr<zxCapDoc> doc_;
  RecordingView* view_ = nullptr;
};

// ---- Adapter choice ------------------------------------------------------------------------------

TEST_F(CaptureDocTest, OpenAdapterFollowsTheSavedNameTheProbeAndTheMedium) {
  struct Row {
    const char* name;
    const char* saved;
    bool tokenRingMedium;
    bool tokenRingEdition;
    std::optional<int> dialogAnswer;
    bool board;
    int dialogCalls;
    std::string message;  // expected first message ("" = none)
  };
  const std::string noAdapters(kMsgNoAdapters);
  const Row rows[] = {
      {"saved adapter opens", "eth0", false, false, std::nullopt, true, 0, ""},
      {"saved name compared without case", "ETH0", false, false, std::nullopt, true, 0, ""},
      {"saved name gone, dialog cancelled", "gone", false, false, std::nullopt, false, 1, ""},
      {"saved name gone, eth0 chosen", "gone", false, false, 0, true, 1, ""},
      {"saved name gone, OK without choice", "gone", false, false, -1, false, 1, noAdapters},
      {"probe fails", "eth1", false, false, std::nullopt, false, 1, FormatMessage(kMsgCannotOpenAdapter, "eth1")},
      {"Token Ring medium, Ethernet edition", "eth0", true, false, std::nullopt, false, 1,
       FormatMessage(kMsgNotEthernet, "eth0")},
      {"Token Ring medium, Token Ring edition", "eth0", true, true, std::nullopt, true, 0, ""},
      {"802.3 medium, Token Ring edition", "eth0", false, true, std::nullopt, false, 1,
       FormatMessage(kMsgNotTokenRing, "eth0")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    doc_.reset();
    messages_.Clear();
    gEvents.clear();
    ui_ = RecordingUi{};
    ui_.selectAnswer = row.dialogAnswer;
    fake_.ndis.Script("eth0").answers[vane::kOidGenMediaInUse] = {row.tokenRingMedium ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, 0};
    SelectEdition(row.tokenRingEdition ? TokenRingEdition() : EthernetEdition());

    zxCapDoc& doc = MakeDoc(row.saved);
    doc.OpenAdapter();
    EXPECT_EQ(doc.Board() != nullptr, row.board);
    EXPECT_EQ(ui_.selectCalls, row.dialogCalls);
    if (row.dialogCalls) {
      EXPECT_EQ(ui_.listSize, 2u);
    }
    EXPECT_EQ(doc.AdapterIndex(), row.board ? 0 : -1);
    const int opened = static_cast<int>(std::count(gEvents.begin(), gEvents.end(), "notice 2012"));
    EXPECT_EQ(opened, row.board ? 1 : 0);
    if (row.message.empty()) {
      EXPECT_TRUE(messages_.shown().empty());
    } else {
      ASSERT_FALSE(messages_.shown().empty());
      EXPECT_EQ(messages_.shown()[0].text, row.message);
    }
  }
}

TEST_F(CaptureDocTest, NoAdaptersLeaveADocumentForLoadedFiles) {
  SetNetworkClassRoot(files_.path());  // an empty folder: no interfaces
  zxCapDoc& doc = MakeDoc("eth0");
  doc.OpenAdapter();
  EXPECT_EQ(doc.Board(), nullptr);
  EXPECT_EQ(ui_.selectCalls, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{std::string(kMsgNoAdapters)});
  doc.StartCapture(true);  // nothing to start: refused, as the log says
  EXPECT_FALSE(doc.IsCapturing());
  EXPECT_EQ(gEvents, std::vector<std::string>{"log No adapter is in use, so a capture cannot start."});
}

// Start Capture that cannot start says why instead of doing nothing, and the log gives the first
// line of why.
TEST_F(CaptureDocTest, StartCaptureThatCannotStartSaysWhy) {
  struct Row {
    const char* name;
    bool tokenRingEdition;
    bool board;  // an adapter in use, whose capture then cannot be opened
    std::string message;
  };
  const Row rows[] = {
      {"no adapter, Ethernet edition", false, false, FormatMessage(kMsgNoAdapterInUse, "an Ethernet adapter")},
      {"no adapter, Token Ring edition", true, false, FormatMessage(kMsgNoAdapterInUse, "a Token Ring adapter")},
      {"the adapter's capture cannot be opened", false, true, FormatMessage(kMsgCaptureCannotStart, "eth0")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    doc_.reset();
    SelectEdition(row.tokenRingEdition ? TokenRingEdition() : EthernetEdition());
    // The service answers the adapter's probe and is gone when the board opens the adapter.
    int connections = 0;
    SetDriverConnector([&](std::uint32_t& status) -> std::unique_ptr<vane::DeviceHandle> {
      if (++connections > 1) return nullptr;
      status = vane::kStatusSuccess;
      return fake_.Counted();
    });
    zxCapDoc& doc = MakeDoc("eth0");
    if (row.board) doc.OpenAdapter();
    ASSERT_EQ(doc.Board() != nullptr, row.board);
    messages_.Clear();
    gEvents.clear();
    doc.StartCapture(false);
    if (row.board) {
      // The device is opened on the receive channel's thread: the capture is starting until a
      // poll learns that the open failed, and then stops with the message.
      for (int i = 0; i < 2000 && doc.IsCapturing(); ++i) {
        std::this_thread::sleep_for(5ms);
        doc.Poll();
      }
      EXPECT_FALSE(doc.IsCapturing());
      EXPECT_EQ(Messages(), std::vector<std::string>{row.message});
      continue;
    }
    EXPECT_FALSE(doc.IsCapturing());
    EXPECT_EQ(Messages(), std::vector<std::string>{row.message});
    // The log gives the refusal's first line, and nothing says the capture started.
    EXPECT_EQ(gEvents, std::vector<std::string>{"log " + row.message.substr(0, row.message.find("\r\n"))});
  }
  test::ConnectToInProcessDriver(fake_);
}

// The capture service goes during a capture (its connections end without a word, as when vaned
// is killed): the capture ends at the next poll, the log and a message say why, and what was
// stored stays.
TEST_F(CaptureDocTest, ACaptureTheServiceEndsStopsAndSaysWhy) {
  zw::test::TestFolder folder;
  vane::ServerOptions options;
  options.socketPath = (folder / "vane.sock").string();
  auto server = std::make_unique<vane::VanedServer>(*fake_.driver, options);
  std::string error;
  ASSERT_TRUE(server->Listen(error)) << error;
  vane::UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  std::thread runner([&] { server->Run(stop.Get()); });
  SetDriverConnector([&](std::uint32_t& status) -> std::unique_ptr<vane::DeviceHandle> {
    return vane::SocketDeviceHandle::Connect(options.socketPath, status);
  });
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  ASSERT_TRUE(doc.IsCapturing());
  WaitReceiving();
  fake_.ndis.Indicate("eth0", EtherFrame(64, 1));
  // Generous: the frame crosses the service's socket and the receive thread on a busy machine.
  for (int i = 0; i < 3000 && doc.PacketsInBuffer() == 0; ++i) {
    doc.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(doc.PacketsInBuffer(), 1u);

  messages_.Clear();
  gEvents.clear();
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(stop.Get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
  runner.join();
  server.reset();  // every connection ended
  for (int i = 0; i < 1000 && doc.IsCapturing(); ++i) {
    doc.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(doc.IsCapturing()) << "the capture went on without its service";
  const std::string text = CaptureEndedMessage("eth0", vane::kStatusServiceGone);
  EXPECT_NE(text.find("vaned has stopped"), std::string::npos) << text;
  EXPECT_EQ(Messages(), std::vector<std::string>{text});
  const auto said = std::find(gEvents.begin(), gEvents.end(), "log " + text.substr(0, text.find("\r\n")));
  ASSERT_NE(said, gEvents.end());
  EXPECT_NE(std::find(said, gEvents.end(), "log Stop Capture"), gEvents.end());
  EXPECT_EQ(doc.PacketsInBuffer(), 1u);
  test::ConnectToInProcessDriver(fake_);
}

// The adapter refuses the packet filter (no cause this program knows more of): the capture that
// was starting stops at the next poll, with the status in the message and the log, and the
// window's title no longer says it is starting.
TEST_F(CaptureDocTest, APacketFilterTheAdapterRefusesStopsTheStartingCaptureAndSaysSo) {
  zxCapDoc& doc = OpenDoc();
  fake_.ndis.Script("eth0").requestStatus = vane::kNdisNotSupported;
  messages_.Clear();
  gEvents.clear();
  doc.StartCapture(true);
  ASSERT_TRUE(doc.IsCapturing());  // starting
  for (int i = 0; i < 1000 && doc.IsCapturing(); ++i) {
    std::this_thread::sleep_for(5ms);
    doc.Poll();
  }
  EXPECT_FALSE(doc.IsCapturing());
  const std::string text = zw::FillMarkers(kMsgCaptureRefused, {"eth0", "0xC00000BB"});
  EXPECT_EQ(Messages(), std::vector<std::string>{text});
  EXPECT_NE(std::find(gEvents.begin(), gEvents.end(), "log " + text.substr(0, text.find("\r\n"))), gEvents.end());
  EXPECT_NE(std::find(gEvents.begin(), gEvents.end(), "log Stop Capture"), gEvents.end());
  EXPECT_EQ(doc.Board()->GetState(), kBoardIdle);
  fake_.ndis.Script("eth0").requestStatus = vane::kNdisSuccess;
}

TEST_F(CaptureDocTest, TheBoardGetsTheTriggerProgramsTheSettingsAskFor) {
  struct Row {
    const char* name;
    bool startStops, startNotifies, stopStops, stopNotifies;
  };
  const Row rows[] = {
      {"neither", false, false, false, false},
      {"start starts", true, false, false, false},
      {"start notifies, stop stops", false, true, true, false},
      {"stop notifies", false, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    doc_.reset();
    Trigger& start = *StartTriggerPtr();
    Trigger& stop = *StopTriggerPtr();
    start.TimeTrigger = stop.TimeTrigger = true;
    start.TriggerTime = stop.TriggerTime = static_cast<std::int32_t>(kNow + 3600);
    start.StartStopCapture = row.startStops;
    start.Notify = row.startNotifies;
    stop.StartStopCapture = row.stopStops;
    stop.Notify = row.stopNotifies;
    zxCapDoc& doc = OpenDoc();
    EXPECT_EQ(doc.Board()->StartTriggerArmed(), row.startStops || row.startNotifies);
    EXPECT_EQ(doc.Board()->StopTriggerArmed(), row.stopStops || row.stopNotifies);

    // Editing a trigger sets its slot again and tells the views.
    start.StartStopCapture = !row.startStops;
    start.Notify = false;
    filters_->NotifyStartTriggerChanged();
    EXPECT_EQ(doc.Board()->StartTriggerArmed(), !row.startStops);
    EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2008"});
  }
}

TEST_F(CaptureDocTest, DestructionStoresTheBoardsAdapter) {
  PutPrefInt("Adapter", "AdapterMediaType", 99);
  OpenDoc();
  doc_.reset();
  EXPECT_EQ(GetPrefString("Adapter", "AdapterName", ""), "eth0");
  EXPECT_EQ(GetPrefInt("Adapter", "AdapterMediaType", -1), 0);
  EXPECT_EQ(CaptureDocPtr(), nullptr);
}

// ---- Capture start and stop ------------------------------------------------------------------------

TEST_F(CaptureDocTest, StartAndStopRunTheirStepsInOrderAndFramesReachTheProcessors) {
  zxCapDoc& doc = OpenDoc();
  SpyProc spy(&doc);
  Settle(doc);
  doc.StartCapture(true);
  ASSERT_TRUE(doc.IsCapturing());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"log Start Capture", "plugin 9", "summary started", "notice 2000"}));
  EXPECT_EQ(doc.CaptureStartTime(), UtcToLocalWallClock(kNow));
  WaitReceiving();

  gEvents.clear();
  std::uint64_t bytes = 0;
  constexpr std::uint32_t kFrames = 25;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const Bytes frame = EtherFrame(60 + i * 40, static_cast<std::uint8_t>(i));
    fake_.ndis.Indicate("eth0", frame, kSyncDriverTime + i);
    bytes += frame.size() + 4;
  }
  for (int i = 0; i < 400 && doc.PacketsInBuffer() < kFrames; ++i) {
    doc.Poll();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(doc.PacketsInBuffer(), kFrames);
  EXPECT_EQ(doc.PacketsSeen(), kFrames);
  EXPECT_EQ(doc.BytesStored(), bytes);
  EXPECT_EQ(doc.BytesSeen(), bytes);
  EXPECT_EQ(doc.DispatchedCount(), kFrames);
  EXPECT_EQ(doc.FreeBytes(), doc.Buffer().FreeSpace());
  ASSERT_EQ(spy.numbers.size(), kFrames);
  for (std::uint32_t i = 0; i < kFrames; ++i) EXPECT_EQ(spy.numbers[i], static_cast<std::int32_t>(i));
  EXPECT_NE(std::find(gEvents.begin(), gEvents.end(), "notice 2004"), gEvents.end());
  EXPECT_EQ(doc.OwnProcessor().Count(), kFrames);

  gEvents.clear();
  doc.StopCapture();
  EXPECT_FALSE(doc.IsCapturing());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"log Stop Capture", "plugin 10", "summary stopped", "notice 2001"}));
  gEvents.clear();
  doc.StopCapture();  // not capturing: nothing
  doc.Poll();
  EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2006 1"});
}

TEST_F(CaptureDocTest, AStopByTheStopTriggerRunsTheStopStepsOnceThenReportsTheState) {
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  doc.Poll();
  gEvents.clear();
  doc.Board()->SetState(kBoardTriggerStopped);  // what the receive thread does on the stop frame
  doc.Poll();
  EXPECT_FALSE(doc.IsCapturing());
  EXPECT_FALSE(doc.Board()->HasChannel());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"log Stop Capture", "plugin 10", "summary stopped", "notice 2001",
                                               "notice 2006 1"}));
  EXPECT_EQ(doc.CaptureStopTime(), UtcToLocalWallClock(kNow));
  gEvents.clear();
  doc.Poll();
  EXPECT_TRUE(gEvents.empty());
}

// Clear All Packets during a capture ends it there: its stop steps run at once ("Stop Capture"
// written then, the stop time that of the clear), and the next Start Capture, a minute later,
// writes no second one. The line used to come only with the next start, with that start's time.
// A capture the stop trigger ended, not yet polled, ends alike.
TEST_F(CaptureDocTest, ClearAllDuringACaptureEndsItThereWithItsStopSteps) {
  for (const bool triggerStopped : {false, true}) {
    SCOPED_TRACE(triggerStopped ? "ended by the stop trigger, not yet polled" : "capturing");
    gClockAdvance = 0;
    zxCapDoc& doc = OpenDoc();
    doc.StartCapture(true);
    ASSERT_TRUE(doc.IsCapturing());
    StoreRecords(doc.Buffer(), 3);
    doc.Poll();
    ASSERT_EQ(doc.GetPacketCount(), 3u);
    if (triggerStopped) doc.Board()->SetState(kBoardTriggerStopped);
    gEvents.clear();
    doc.ClearBuffer();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"log Stop Capture", "plugin 10", "summary stopped", "notice 2001",
                                                 "summary cleared", "notice 2004", "notice 2007"}));
    EXPECT_EQ(doc.CaptureStopTime(), UtcToLocalWallClock(kNow));
    EXPECT_FALSE(doc.IsCapturing());
    EXPECT_FALSE(doc.Board()->HasChannel());
    EXPECT_EQ(doc.GetPacketCount(), 0u);

    gClockAdvance = 60;
    gEvents.clear();
    doc.StartCapture(true);
    EXPECT_TRUE(doc.IsCapturing());
    EXPECT_EQ(gEvents, (std::vector<std::string>{"log Start Capture", "plugin 9", "summary started", "notice 2000"}));
    doc.StopCapture();
    EXPECT_FALSE(doc.Board()->HasChannel());
  }
  gClockAdvance = 0;
}

TEST_F(CaptureDocTest, ChoosingAnotherAdapterWhileCapturingEndsTheCaptureFirst) {
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  gEvents.clear();
  ui_.selectAnswer = 0;
  doc.ChooseAdapter();
  EXPECT_EQ(ui_.currentShown, 0);
  ASSERT_NE(doc.Board(), nullptr);
  EXPECT_FALSE(doc.IsCapturing());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"log Stop Capture", "plugin 10", "summary stopped", "notice 2001",
                                               "notice 2012"}));
  // The new board stores into the document's buffer.
  doc.StartCapture(true);
  const Bytes frame = EtherFrame(100, 3);
  ASSERT_TRUE(doc.Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime));
  doc.Poll();
  EXPECT_EQ(doc.GetPacketCount(), 1u);
  doc.StopCapture();
}

// The pages of the buffer's block that are present (resident) now.
std::size_t PresentPages(CaptureBuffer& buffer) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t length = (std::size_t{buffer.Size()} + CaptureBuffer::kHeaderSize + page - 1) / page * page;
  std::vector<unsigned char> present(length / page);
  if (::mincore(buffer.Block(), length, present.data()) != 0) return SIZE_MAX;
  return static_cast<std::size_t>(std::count_if(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; }));
}

TEST_F(CaptureDocTest, AnAdapterLetGoWithNoneInItsPlaceGivesBackTheBuffersFreePartAndKeepsItsPackets) {
  PutPrefInt("Capture", "BufferSize", 8192);
  zxCapDoc& doc = OpenDoc();
  CaptureBuffer& buffer = doc.Buffer();
  const std::uint64_t whole = buffer.Size() + CaptureBuffer::kHeaderSize;
  for (int i = 0; i < 3000 && buffer.BackedBytes() < whole; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(buffer.BackedBytes(), whole) << "the board makes the buffer of the adapter chosen present";
  doc.StartCapture(true);
  const Bytes frame = EtherFrame(100, 3);
  ASSERT_TRUE(doc.Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime));
  doc.Poll();
  doc.StopCapture();
  ASSERT_EQ(doc.GetPacketCount(), 1u);
  ASSERT_GT(PresentPages(buffer), buffer.Size() / 4096 / 2);

  // Select Adapter: eth1, which cannot be opened.
  ui_.selectAnswer = 1;
  doc.ChooseAdapter();
  ASSERT_EQ(doc.Board(), nullptr);
  EXPECT_LE(PresentPages(buffer), 4u) << "the header, the record and the index entry's pages";
  ASSERT_EQ(doc.GetPacketCount(), 1u);
  const PacketRecord* record = doc.GetRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(0, std::memcmp(record->Bytes(), frame.data(), frame.size()));

  // The adapter chosen again makes it present again, and a capture stores into it.
  ui_.selectAnswer = 0;
  doc.ChooseAdapter();
  ASSERT_NE(doc.Board(), nullptr);
  for (int i = 0; i < 3000 && buffer.BackedBytes() < whole; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(buffer.BackedBytes(), whole);
  EXPECT_EQ(doc.GetPacketCount(), 1u);
}

TEST_F(CaptureDocTest, CloseStopsARunningCapture) {
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  EXPECT_TRUE(doc.Close());
  EXPECT_FALSE(doc.IsCapturing());
  EXPECT_FALSE(doc.Board()->HasChannel());
  EXPECT_EQ(gEvents[gEvents.size() - 1], "notice 2001");
}

// ---- The poll ----------------------------------------------------------------------------------------

TEST_F(CaptureDocTest, PollDispatchesAllOrYieldsToInputWhileCapturing) {
  struct Row {
    const char* name;
    bool capturing;
    bool inputPending;
    std::uint32_t dispatchedAfterOnePoll;
    bool progress;
  };
  constexpr std::uint32_t kNew = 500;
  const Row rows[] = {
      {"capturing, input waiting", true, true, 1, false},
      {"capturing, no input", true, false, kNew, false},
      {"not capturing, input waiting", false, true, kNew, true},
      {"not capturing, no input", false, false, kNew, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    doc_.reset();
    ui_ = RecordingUi{};
    gInputPending = false;
    zxCapDoc& doc = OpenDoc();
    SpyProc spy(&doc);
    Settle(doc);
    if (row.capturing) doc.StartCapture(true);
    StoreRecords(doc.Buffer(), kNew);
    gEvents.clear();
    gInputPending = row.inputPending;
    doc.Poll();
    EXPECT_EQ(doc.PacketsInBuffer(), kNew);
    EXPECT_EQ(doc.DispatchedCount(), row.dispatchedAfterOnePoll);
    EXPECT_EQ(spy.numbers.size(), row.dispatchedAfterOnePoll);
    EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "notice 2004"), 1);
    if (row.progress) {
      EXPECT_EQ(ui_.progress.texts, std::vector<std::string>{std::string(kProcessingPacketsText)});
      EXPECT_EQ(ui_.progress.ranges, std::vector<std::uint32_t>{kNew});
      EXPECT_EQ(ui_.progress.positions, static_cast<int>(kNew));
      EXPECT_EQ(ui_.progress.ends, 1);
    } else {
      EXPECT_TRUE(ui_.progress.texts.empty());
    }
    // Later polls hand over the rest, one packet each while input keeps waiting.
    for (int i = 0; i < 3; ++i) doc.Poll();
    EXPECT_EQ(doc.DispatchedCount(), row.capturing && row.inputPending ? 4u : kNew);
    gInputPending = false;
    doc.Poll();
    EXPECT_EQ(doc.DispatchedCount(), kNew);
    // Nothing new: no notice.
    gEvents.clear();
    doc.Poll();
    EXPECT_TRUE(gEvents.empty());
    if (row.capturing) doc.StopCapture();
  }
}

// Packets the document has counted but not yet handed to the processors (a stop takes the last
// frames into the count; a poll that gave way to the user leaves the rest for the next one) are
// dispatched by the next poll. A processor that catches up in between (the history chart fed
// again after the stop, a window opened then, a restart of every processor) must not be fed them
// on both paths: it gets each stored packet once, in order, and ends level with the others.
TEST_F(CaptureDocTest, AProcessorCaughtUpBeforeThePollDispatchesGetsEachPacketOnce) {
  // The records a processor was fed, as buffer indexes (the catch-up's packets carry no number).
  struct IndexSpy : PktProc {
    explicit IndexSpy(zxCapDoc& doc) : PktProc(&doc), document(doc) {}
    void ProcessPacket(Packet& packet) override {
      std::int32_t index = -1;
      for (std::uint32_t i = 0; i < document.Buffer().PacketCount(); ++i) {
        if (document.Buffer().GetRecord(i) == &packet.Record()) index = static_cast<std::int32_t>(i);
      }
      fed.push_back(index);
    }
    void Reset(bool clear) override {
      PktProc::Reset(clear);
      fed.clear();
    }
    zxCapDoc& document;
    std::vector<std::int32_t> fed;
  };
  enum class Held { ByTheStop, ByInput };
  enum class Catching { Restarted, Joined, AllRestarted };
  struct Case {
    const char* name;
    Held held;
    Catching catching;
  };
  const Case cases[] = {
      {"the stop took the last frames; one processor restarted", Held::ByTheStop, Catching::Restarted},
      {"the stop took the last frames; a processor joined", Held::ByTheStop, Catching::Joined},
      {"the stop took the last frames; every processor restarted", Held::ByTheStop, Catching::AllRestarted},
      {"a poll gave way to input; one processor restarted", Held::ByInput, Catching::Restarted},
      {"a poll gave way to input; a processor joined", Held::ByInput, Catching::Joined},
      {"a poll gave way to input; every processor restarted", Held::ByInput, Catching::AllRestarted},
  };
  constexpr std::uint32_t kBefore = 6;  // dispatched while capturing
  constexpr std::uint32_t kHeld = 2;    // the last echo and its reply
  std::vector<std::int32_t> all;
  for (std::uint32_t i = 0; i < kBefore + kHeld; ++i) all.push_back(static_cast<std::int32_t>(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc_.reset();
    gInputPending = false;
    zxCapDoc& doc = OpenDoc();
    IndexSpy kept(doc);
    Settle(doc);
    doc.StartCapture(true);
    StoreRecords(doc.Buffer(), kBefore);
    doc.Poll();
    ASSERT_EQ(doc.DispatchedCount(), kBefore);
    StoreRecords(doc.Buffer(), kHeld);
    if (c.held == Held::ByTheStop) {
      doc.StopCapture();
    } else {
      gInputPending = true;
      doc.Poll();
      gInputPending = false;
    }
    ASSERT_EQ(doc.GetPacketCount(), kBefore + kHeld);
    ASSERT_LT(doc.DispatchedCount(), kBefore + kHeld) << "the hand-off is held";

    std::optional<IndexSpy> joined;
    switch (c.catching) {
      case Catching::Restarted:
        doc.Restart(&kept);
        break;
      case Catching::Joined:
        joined.emplace(doc);
        break;
      case Catching::AllRestarted:
        doc.RestartAll(true);
        break;
    }
    doc.CatchUp();
    for (int i = 0; i < 10 && (doc.FirstPending() != nullptr || doc.DispatchBehind()); ++i) doc.Poll();
    ASSERT_EQ(doc.FirstPending(), nullptr);
    ASSERT_EQ(doc.DispatchedCount(), kBefore + kHeld);
    EXPECT_EQ(kept.fed, all);
    EXPECT_EQ(kept.Count(), kBefore + kHeld);
    if (joined) {
      EXPECT_EQ(joined->fed, all);
      EXPECT_EQ(joined->Count(), kBefore + kHeld);
    }
    EXPECT_EQ(doc.OwnProcessor().Count(), kBefore + kHeld);
    if (doc.IsCapturing()) doc.StopCapture();
  }
}

TEST_F(CaptureDocTest, PollReportsSentCountsAndIgnoresANestedCall) {
  zxCapDoc& doc = OpenDoc();
  SpyProc spy(&doc);
  Settle(doc);
  int nested = 0;
  spy.onPacket = [&] {
    ++nested;
    doc.Poll();  // a message loop inside a processor: returns at once
  };
  StoreRecords(doc.Buffer(), 10);
  doc.Buffer().Add(CaptureCounter::PacketsSent, 2);
  doc.Buffer().Add(CaptureCounter::BytesSent, 120);
  doc.Poll();
  EXPECT_EQ(nested, 10);
  EXPECT_EQ(spy.numbers.size(), 10u);
  EXPECT_EQ(doc.DispatchedCount(), 10u);
  EXPECT_EQ(doc.PacketsSent(), 2u);
  EXPECT_EQ(doc.BytesSent(), 120u);
  EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "notice 2005 2"), 1);
  EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "notice 2004"), 1);

  gEvents.clear();
  doc.ResetSentCounters();
  EXPECT_EQ(doc.PacketsSent(), 0u);
  EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2005"});
}

TEST_F(CaptureDocTest, TotalsKeepCountingPastThirtyTwoBits) {
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  // Four polls of 1.5 GB seen each: beyond what 32 bits hold.
  for (int i = 0; i < 4; ++i) {
    doc.Buffer().Add(CaptureCounter::PacketsSeen, 1'000'000);
    doc.Buffer().Add(CaptureCounter::BytesSeen, 1'500'000'000);
    doc.Poll();
  }
  EXPECT_EQ(doc.PacketsSeen(), 4'000'000u);
  EXPECT_EQ(doc.BytesSeen(), 6'000'000'000u);
  doc.StopCapture();
}

// ---- Time triggers -----------------------------------------------------------------------------------

TEST_F(CaptureDocTest, APastStartTimeStartsTheCaptureAtTheFirstPoll) {
  Trigger& start = *StartTriggerPtr();
  start.TimeTrigger = true;
  start.StartStopCapture = true;
  start.TriggerTime = static_cast<std::int32_t>(kNow - 60);
  zxCapDoc& doc = OpenDoc();
  doc.ResetBuffer(true);
  doc.StartCapture(false);
  EXPECT_EQ(doc.Board()->GetState(), kBoardWaitingStart);
  gEvents.clear();
  doc.Poll();
  EXPECT_EQ(doc.Board()->GetState(), kBoardCapturing);
  EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2006 4"});
  doc.StopCapture();
}

// A time condition that only notifies (Start/Stop capture unticked): the start trigger never
// holds the capture, so its time is due while capturing, as the stop trigger's is. Each fires
// once, the capture runs on, and a new capture arms it again.
TEST_F(CaptureDocTest, ATimeTriggerThatOnlyNotifiesFiresOnceWhileCapturing) {
  for (Trigger* trigger : {StartTriggerPtr(), StopTriggerPtr()}) {
    SCOPED_TRACE(trigger->name);
    messages_.Clear();
    trigger->TimeTrigger = true;
    trigger->Notify = true;
    trigger->StartStopCapture = false;
    trigger->TriggerTime = static_cast<std::int32_t>(kNow + 1);
    trigger->message = ActionMessage("Time is up", true);
    zxCapDoc& doc = OpenDoc();
    doc.StartCapture(false);
    ASSERT_EQ(doc.Board()->GetState(), kBoardCapturing);  // nothing holds it
    doc.Poll();
    EXPECT_TRUE(Messages().empty()) << "before its time";
    trigger->TriggerTime = static_cast<std::int32_t>(kNow - 1);
    for (int i = 0; i < 5; ++i) doc.Poll();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Time is up"});
    EXPECT_TRUE(doc.IsCapturing());
    // A new capture re-arms it.
    doc.StartCapture(false);
    doc.Poll();
    doc.Poll();
    EXPECT_EQ(Messages().size(), 2u);
    doc.StopCapture();
    trigger->TimeTrigger = false;
    doc_.reset();
  }
}

TEST_F(CaptureDocTest, AStopTimeWithStartStopEndsTheCaptureThroughTheStopSteps) {
  Trigger& stop = *StopTriggerPtr();
  stop.TimeTrigger = true;
  stop.StartStopCapture = true;
  stop.TriggerTime = static_cast<std::int32_t>(kNow - 1);
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  gEvents.clear();
  doc.Poll();
  EXPECT_FALSE(doc.IsCapturing());
  // The poll saw the board idle before and idle now: no state notice.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"log Stop Capture", "plugin 10", "summary stopped", "notice 2001"}));
}

// The stop trigger is set in its dialog to stop the capture on a filter (the program running);
// whether the capture was then started by hand or by the start trigger's time, the first frame
// of that filter stops it.
TEST_F(CaptureDocTest, AStopTriggerEditedToStopOnAFilterStopsTheCapture) {
  struct Row {
    const char* name;
    bool startByTime;
  };
  for (const Row& row : {Row{"started by hand", false}, Row{"started by the start time", true}}) {
    SCOPED_TRACE(row.name);
    doc_.reset();
    Filter& ip = test::AddEnabled(*filters_, std::string("ip ") + row.name);
    test::SetEtherType(ip, 0x08, 0x00);
    ip.trigStop = true;
    Trigger& start = *StartTriggerPtr();
    start.TimeTrigger = row.startByTime;
    start.StartStopCapture = row.startByTime;
    start.TriggerTime = static_cast<std::int32_t>(kNow - 60);
    zxCapDoc& doc = OpenDoc();
    doc.ResetBuffer(true);

    Trigger edited;
    edited.Assign(*StopTriggerPtr());
    edited.FilterTrigger = true;
    edited.StartStopCapture = true;
    ApplyEditedTrigger(*StopTriggerPtr(), edited);

    doc.StartCapture(!row.startByTime);
    doc.Poll();
    ASSERT_EQ(doc.Board()->GetState(), kBoardCapturing);
    const Bytes frame = EtherFrame(64, 1);
    EXPECT_TRUE(doc.Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime));
    EXPECT_EQ(doc.Board()->GetState(), kBoardTriggerStopped);
    doc.Poll();
    EXPECT_FALSE(doc.IsCapturing());
    ASSERT_EQ(doc.Buffer().PacketCount(), 1u);
    EXPECT_EQ(doc.Buffer().GetRecord(0)->flags & PacketRecord::kFlagTrigger, PacketRecord::kFlagTrigger);
    doc.StopCapture();
  }
}

// Frames counted after the last poll belong to the capture that stops: the stop steps (the
// summary's final "Total") see them, whether the user or the stop trigger stopped it.
TEST_F(CaptureDocTest, TheStopStepsSeeTheCapturesLastFrames) {
  for (const bool byTrigger : {false, true}) {
    SCOPED_TRACE(byTrigger ? "stop trigger" : "by hand");
    zxCapDoc& doc = OpenDoc();
    std::uint64_t seenAtStop = 0;
    CaptureSummary().summaryCaptureStopped = [&] { seenAtStop = doc.PacketsSeen(); };
    doc.StartCapture(true);
    doc.Poll();
    const Bytes frame = EtherFrame(64, 1);
    for (int i = 0; i < 3; ++i) doc.Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
    if (byTrigger) {
      doc.Board()->SetState(kBoardTriggerStopped);
      doc.Poll();
    } else {
      doc.StopCapture();
    }
    EXPECT_FALSE(doc.IsCapturing());
    EXPECT_EQ(seenAtStop, 3u);
    CaptureSummary().summaryCaptureStopped = nullptr;
    doc_.reset();
  }
}

// The lines the document wrote to the log, in order.
std::vector<std::string> LoggedLines() {
  std::vector<std::string> lines;
  for (const std::string& e : gEvents)
    if (e.rfind("log ", 0) == 0) lines.push_back(e.substr(4));
  return lines;
}

// Storing stops when the buffer is full and the capture goes on: the log says so once, with the
// packets stored, the capture window's gauge says so with the frames missed since, and the stop
// logs the final figures; a new capture starts without the note.
TEST_F(CaptureDocTest, AFullBufferSaysStoringStoppedAndCountsWhatItMissed) {
  PutPrefInt("Capture", "BufferSize", 256);  // the smallest buffer
  zxCapDoc& doc = OpenDoc();
  doc.ResetBuffer(true);
  doc.StartCapture(true);
  doc.Poll();
  gEvents.clear();
  auto logged = LoggedLines;
  const Bytes frame = EtherFrame(1514, 1);
  auto offer = [&](int n) {
    for (int i = 0; i < n; ++i) doc.Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
    doc.Poll();
  };
  std::uint32_t offered = 0;
  while (!doc.StoringStoppedFull()) {
    ASSERT_TRUE(logged().empty());
    ASSERT_LT(++offered, 1000u);
    offer(1);
  }
  // The frame that did not fit is the first one missed; the capture goes on (the stop rule is
  // the user's), storing nothing more.
  ASSERT_TRUE(doc.IsCapturing());
  const std::uint64_t stored = doc.PacketsInBuffer();
  EXPECT_EQ(stored, offered - 1);
  EXPECT_EQ(doc.MissedSinceFull(), 1u);
  auto text = [&](std::uint64_t missed) {
    return "Buffer full: storing stopped with " + FormatNumberUInt64(stored) + " packets stored, " +
           FormatNumberUInt64(missed) + (missed == 1 ? " frame missed since" : " frames missed since");
  };
  EXPECT_EQ(logged(), std::vector<std::string>{text(1)});
  offer(4);
  EXPECT_EQ(doc.PacketsInBuffer(), stored);
  EXPECT_EQ(doc.MissedSinceFull(), 5u);
  EXPECT_EQ(doc.BufferFullText(), text(5));
  EXPECT_EQ(logged().size(), 1u);  // said once while it lasts

  gEvents.clear();
  doc.StopCapture();
  EXPECT_EQ(logged(), (std::vector<std::string>{text(5), "Stop Capture"}));

  doc.ResetBuffer(true);
  doc.StartCapture(true);
  doc.Poll();
  EXPECT_FALSE(doc.StoringStoppedFull());
  EXPECT_EQ(doc.MissedSinceFull(), 0u);
  // Full only by what the stop itself takes in: said once, with the final figures.
  gEvents.clear();
  for (std::uint32_t i = 0; i < offered + 2; ++i)
    doc.Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
  doc.StopCapture();
  EXPECT_EQ(doc.MissedSinceFull(), 3u);
  EXPECT_EQ(logged(), (std::vector<std::string>{doc.BufferFullText(), "Stop Capture"}));
}

// Frames the capture could not store for another reason than a full buffer (here frames longer
// than the edition takes) are counted: the log says so once when the first come and gives the
// final figure at the stop, before "Stop Capture"; a new capture starts from 0.
TEST_F(CaptureDocTest, FramesTooLongToStoreAreCountedAndLoggedAsMissed) {
  zxCapDoc& doc = OpenDoc();
  doc.ResetBuffer(true);
  doc.StartCapture(true);
  doc.Poll();
  gEvents.clear();
  auto logged = LoggedLines;
  auto text = [](std::uint64_t n) {
    return n == 1 ? std::string("1 frame missed: too long to store, or lost before it reached the buffer")
                  : FormatNumberUInt64(n) + " frames missed: too long to store, or lost before they reached the buffer";
  };
  const Bytes small = EtherFrame(100, 1), tooLong = EtherFrame(1519, 2);  // 1518 is the most it takes
  auto offer = [&](const Bytes& frame, int n) {
    for (int i = 0; i < n; ++i) doc.Board()->OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
    doc.Poll();
  };
  offer(small, 3);
  EXPECT_EQ(doc.FramesMissed(), 0u);
  EXPECT_TRUE(logged().empty());
  offer(tooLong, 2);
  EXPECT_EQ(doc.FramesMissed(), 2u);
  EXPECT_EQ(doc.PacketsInBuffer(), 3u);  // the others are stored as before
  EXPECT_EQ(logged(), std::vector<std::string>{text(2)});
  offer(tooLong, 1);
  offer(small, 1);
  EXPECT_EQ(doc.FramesMissed(), 3u);
  EXPECT_EQ(doc.FramesMissedText(), text(3));
  EXPECT_EQ(logged().size(), 1u);  // said once while the capture runs

  gEvents.clear();
  doc.StopCapture();
  EXPECT_EQ(logged(), (std::vector<std::string>{text(3), "Stop Capture"}));
  doc.StartCapture(true);
  doc.Poll();
  EXPECT_EQ(doc.FramesMissed(), 0u);
  // The first come with what the stop itself takes in (as the receive thread's last count often
  // does): said once, the final figure.
  gEvents.clear();
  for (int i = 0; i < 2; ++i)
    doc.Board()->OnFrame(tooLong.data(), static_cast<std::uint32_t>(tooLong.size()), kSyncDriverTime);
  doc.StopCapture();
  EXPECT_EQ(logged(), (std::vector<std::string>{text(2), "Stop Capture"}));
}

// A failed open names its cause when the driver's error says it, with the one command that
// mends it; any other cause keeps the general list.
TEST(CannotOpenAdapterMessage, NamesTheCauseTheDriverGave) {
  zw::test::TestFolder folder;
  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  std::ofstream(socket) << "";
  const std::string vaned = DaemonProgramPath().string();
  struct Row {
    std::uint32_t error;
    std::string says;
  };
  const Row rows[] = {
      {vane::kNdisNoCaptureRights, "sudo setcap cap_net_raw,cap_net_admin+ep " + vaned + "\r\n"},
      {vane::kStatusAccessDenied, "the capture service at " + socket + " does not let this user in.\r\nHave it "
                                  "started with the option:\r\n\r\n--allow-user "},
      {kDriverErrorDaemonMissing, "could not be started.\r\nThe program " + vaned + " is missing."},
      {kDriverErrorDaemonUntrusted, "sudo chown root:root " + vaned + " && sudo chmod 755 " + vaned},
      {vane::kStatusTooManyConnections, "this user already holds as many connections to the capture service vaned "
                                        "as one user may.\r\nClose another capture of this user"},
      {vane::kStatusNoFreeConnection, "every connection of the capture service vaned is taken by other users."},
      {vane::kStatusServiceNotAnswering, "the capture service vaned does not answer."},
      {vane::kNdisAdapterNotFound, "Possible causes:"},
      {vane::kStatusNoSuchDevice, "Possible causes:"},
  };
  for (const Row& row : rows) {
    const std::string text = CannotOpenAdapterMessage("eth0", row.error);
    EXPECT_EQ(text.rfind("Unable to open the adapter \"eth0\"", 0), 0u) << text;
    EXPECT_NE(text.find(row.says), std::string::npos) << text;
  }
  // A socket of a group of its own (a setgid folder): joining that group admits no one; the
  // service's own option is still the advice.
  if (::chown(socket.c_str(), 0, 65534) == 0) {
    const std::string text = CannotOpenAdapterMessage("eth0", vane::kStatusAccessDenied);
    EXPECT_NE(text.find("--allow-user "), std::string::npos) << text;
    EXPECT_EQ(text.find("usermod"), std::string::npos) << text;
  }
}

// ---- Buffer resets -----------------------------------------------------------------------------------

TEST_F(CaptureDocTest, ResetEmptiesTheBufferAndRestartsEveryProcessor) {
  zxCapDoc& doc = OpenDoc();
  SpyProc spy(&doc);
  Settle(doc);
  StoreRecords(doc.Buffer(), 20);
  doc.Poll();
  ASSERT_EQ(spy.numbers.size(), 20u);
  gEvents.clear();
  PutPrefInt("Capture", "BufferSize", 512);  // the document hears it and resizes
  EXPECT_EQ(doc.BufferSize(), 512u * 1024u);
  EXPECT_EQ(doc.GetPacketCount(), 0u);
  EXPECT_EQ(doc.PacketsSeen(), 0u);
  EXPECT_EQ(doc.BytesStored(), 0u);
  EXPECT_EQ(doc.DispatchedCount(), 0u);
  EXPECT_EQ(doc.FreeBytes(), doc.BufferSize());
  EXPECT_TRUE(spy.numbers.empty());
  EXPECT_EQ(spy.Count(), 0u);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"summary cleared", "notice 2004", "notice 2007"}));

  // Clear All Packets on an empty buffer does nothing.
  gEvents.clear();
  doc.ClearBuffer();
  EXPECT_TRUE(gEvents.empty());

  StoreRecords(doc.Buffer(), 5);
  doc.Poll();
  EXPECT_EQ(spy.numbers, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

// The receive path writes frames as fast as it can while the window thread resizes and clears
// the buffer: no frame may be written into a freed or reset block (the sanitizer build catches
// the first), and every packet the document counts afterwards is a whole record.
TEST_F(CaptureDocTest, ResizeAndClearWhileFramesFlowWriteNothingIntoOldMemory) {
  zxCapDoc& doc = OpenDoc();
  SpyProc spy(&doc);
  Settle(doc);
  doc.StartCapture(true);
  ASSERT_TRUE(doc.IsCapturing());
  TBoard& board = *doc.Board();

  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> frames{0};
  std::thread receiver([&] {
    const Bytes frame = EtherFrame(300, 7);
    while (!done.load()) {
      board.OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime);
      frames.fetch_add(1);
    }
  });
  auto waitFrames = [&] {
    const std::uint64_t target = frames.load() + 200;
    while (frames.load() < target) std::this_thread::yield();
  };
  auto checkRecords = [&] {
    doc.Poll();
    for (std::uint32_t i = 0; i < doc.GetPacketCount(); ++i) {
      const PacketRecord* r = doc.GetRecord(i);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->length, 304u) << i;
    }
    EXPECT_EQ(spy.numbers.size(), doc.DispatchedCount());
  };
  const int sizes[] = {256, 2048, 512, 1024};
  for (int round = 0; round < 12; ++round) {
    waitFrames();
    checkRecords();
    gEvents.clear();
    PutPrefInt("Capture", "BufferSize", sizes[round % 4]);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"summary cleared", "notice 2004", "notice 2007"}));
    EXPECT_TRUE(spy.numbers.empty());
    EXPECT_EQ(doc.DispatchedCount(), 0u);
    waitFrames();
    checkRecords();
    EXPECT_GT(doc.GetPacketCount(), 0u);  // the capture stores into the new buffer
  }
  // Clear All Packets: the capture ends, and nothing more is stored.
  doc.ClearBuffer();
  EXPECT_FALSE(doc.IsCapturing());
  waitFrames();
  doc.Poll();
  EXPECT_EQ(doc.GetPacketCount(), 0u);
  EXPECT_EQ(doc.Buffer().PacketCount(), 0u);
  done = true;
  receiver.join();
  doc.StartCapture(true);
  doc.StopCapture();
}

// ---- Preferences and filter notices ------------------------------------------------------------------

TEST_F(CaptureDocTest, PreferenceChangesReachTheBoard) {
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  TBoard& board = *doc.Board();
  EXPECT_EQ(board.GetSliceLength(), 0);
  PutPrefInt("Capture", "SliceLength", 100);
  EXPECT_EQ(board.GetSliceLength(), 0);  // slicing is off
  PutPrefInt("Capture", "SlicingOn", 1);
  EXPECT_EQ(board.GetSliceLength(), 100);
  // The next stored frame is sliced.
  const Bytes frame = EtherFrame(400, 1);
  ASSERT_TRUE(board.OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), kSyncDriverTime));
  doc.Poll();
  ASSERT_EQ(doc.GetPacketCount(), 1u);
  EXPECT_EQ(doc.GetRecord(0)->sliceLength, 100);
  EXPECT_EQ(doc.GetRecord(0)->length, 404);

  PutPrefInt("Capture", "LinkSpeedKBits", 10000);
  EXPECT_EQ(board.GetLinkSpeed(), 10'000'000u);

  gEvents.clear();
  PutPrefString("Display", "PacketListColumns", "x");
  PutPrefInt("Capture", "Unrelated", 1);
  EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2011"});
  doc.StopCapture();
}

TEST_F(CaptureDocTest, FilterDocumentNoticesBecomeViewNotices) {
  OpenDoc();
  filters_->SetFilterMode(kFilterModeMatching);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"notice 2009", "notice 2010"}));
  gEvents.clear();
  filters_->NotifyStopTriggerChanged();
  EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2008"});
}

TEST_F(CaptureDocTest, TheFilterDocumentGoingFirstIsForgotten) {
  zxCapDoc& doc = OpenDoc();
  filters_.reset();
  gEvents.clear();
  doc.Notify(kFiltersChangedCode, -1);  // a late notice finds no filter document to ask
  EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2009"});
}

// ---- Files -------------------------------------------------------------------------------------------

class CaptureDocFileTest : public CaptureDocTest {
 protected:
  // A packet file of `n` packets.
  std::filesystem::path WriteFile(std::uint32_t n, const char* name = "trace.pkt") {
    CaptureBuffer buffer;
    buffer.SetBufferSize(1 << 20);
    StoreRecords(buffer, n, 100);
    const std::filesystem::path path = files_ / name;
    EXPECT_TRUE(SavePacketFileV7(BufferPacketSource(buffer), path));
    return path;
  }
};

TEST_F(CaptureDocFileTest, OpeningAFileAppendsItsPacketsAndTellsViewsAndPlugins) {
  const auto path = WriteFile(7);
  zxCapDoc& doc = OpenDoc();
  SpyProc spy(&doc);
  Settle(doc);
  EXPECT_TRUE(doc.OpenPacketFile(path));
  EXPECT_EQ(doc.GetPacketCount(), 7u);
  EXPECT_EQ(doc.PacketsSeen(), 7u);
  EXPECT_EQ(doc.BytesStored(), 700u);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"notice 2004", "plugin 11"}));
  EXPECT_TRUE(messages_.shown().empty());
  doc.Poll();  // the next poll hands them down the chain under the progress indicator
  EXPECT_EQ(spy.numbers.size(), 7u);
  EXPECT_EQ(ui_.progress.texts, std::vector<std::string>{std::string(kProcessingPacketsText)});

  ASSERT_NE(GetRecentFile(0), nullptr);
  EXPECT_EQ(*GetRecentFile(0), path.string());

  // A second file follows the first and goes on top of the recent files.
  const auto second = WriteFile(7, "second.pkt");
  EXPECT_TRUE(doc.OpenPacketFile(second));
  EXPECT_EQ(doc.GetPacketCount(), 14u);
  EXPECT_EQ(*GetRecentFile(0), second.string());
  EXPECT_EQ(*GetRecentFile(1), path.string());

  // Through the open command's dialog; Cancel loads nothing.
  ui_.openAnswer = std::nullopt;
  EXPECT_FALSE(doc.ChooseAndOpenFile());
  ui_.openAnswer = path;
  EXPECT_TRUE(doc.ChooseAndOpenFile());
  EXPECT_EQ(doc.GetPacketCount(), 21u);
}

TEST_F(CaptureDocFileTest, AFileIsRefusedWhileCapturingAndAMissingOneIsReported) {
  const auto path = WriteFile(3);
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  StoreRecords(doc.Buffer(), 2);
  doc.Poll();
  gEvents.clear();
  EXPECT_FALSE(doc.OpenPacketFile(path));
  EXPECT_FALSE(doc.Open(0, path));
  EXPECT_EQ(doc.GetPacketCount(), 2u);
  EXPECT_EQ(doc.Buffer().PacketCount(), 2u);
  EXPECT_TRUE(gEvents.empty());
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[0].text, FormatMessage(kMsgStopCaptureFirst, path.string()));
  doc.StopCapture();

  messages_.Clear();
  const auto missing = files_ / "missing.pkt";
  EXPECT_FALSE(doc.OpenPacketFile(missing));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, "Error opening file \"" + missing.string() + "\".\r\n\r\nNo such file or directory.");
  EXPECT_EQ(messages_.shown()[0].flags & zw::mb::IconMask, zw::mb::IconStop);
  EXPECT_EQ(doc.GetPacketCount(), 2u);
  EXPECT_EQ(GetRecentFile(0), nullptr);  // neither the refused nor the missing file
}

TEST_F(CaptureDocFileTest, SaveWritesAllOrTheMarkedPacketsAndOpenKeepsNoPath) {
  const auto path = WriteFile(6);
  zxCapDoc& doc = OpenDoc();
  EXPECT_TRUE(doc.Open(0, path));
  EXPECT_TRUE(doc.GetDocPath().empty());
  doc.Poll();
  for (std::uint32_t i : {1u, 4u}) doc.Buffer().GetRecord(i)->flags2 |= PacketRecord::kFlag2Selected;

  const auto all = files_ / "all.pkt";
  const auto marked = files_ / "marked.pkt";
  EXPECT_TRUE(doc.SavePackets(all, false));
  doc.selectedOnly = true;
  ui_.saveAnswer = marked;
  EXPECT_TRUE(doc.Commit(true));  // no path: asks for one
  doc.selectedOnly = false;

  for (const auto& [file, count] : {std::pair{all, 6u}, std::pair{marked, 2u}}) {
    CaptureBuffer buffer;
    buffer.SetBufferSize(1 << 20);
    BufferLoadTarget target(buffer);
    EXPECT_TRUE(LoadPacketFile(target, file));
    EXPECT_EQ(buffer.PacketCount(), count) << file;
  }
  ui_.saveAnswer = std::nullopt;
  EXPECT_FALSE(doc.Commit(true));  // Cancel
  EXPECT_FALSE(doc.SavePackets(files_ / "no" / "such" / "folder.pkt", false));
  EXPECT_EQ(messages_.shown().size(), 1u);
}

// Saved under the edition's Sniffer extension, the packets become a Sniffer trace: the analyzer
// opens it again and tshark reads it with the same frames, lengths and times (within one tick).
// Any other name still gets a packet file.
TEST_F(CaptureDocFileTest, SavingAsASnifferTraceWritesOneThatReopensAndTsharkReads) {
  struct Row {
    const char* name;
    bool ring;
    bool sniffer;
  };
  test::ScopedZone zone("<+03>-3");  // the same zone for our times and tshark's
  const Row rows[] = {{"t.enc", false, true}, {"T.ENC", false, true}, {"t.pkt", false, false},
                      {"t.trc", true, true},  {"t.enc", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.ring ? " (ring)" : ""));
    SelectEdition(row.ring ? TokenRingEdition() : EthernetEdition());
    doc_.reset();
    zxCapDoc& doc = MakeDoc();
    const std::uint16_t lengths[] = {64, 1518, 100, 600};
    for (std::uint32_t i = 0; i < std::size(lengths); ++i) {
      PacketRecord header{};
      header.length = lengths[i];
      header.timestamp = kSyncLocalTime + i * 1'234'567u;
      ASSERT_TRUE(doc.Buffer().AppendLoaded(header, EtherFrame(lengths[i], static_cast<std::uint8_t>(i))));
    }
    doc.AddLoaded(std::size(lengths), 0, 0);
    const std::filesystem::path file = files_ / (std::string(row.ring ? "ring-" : "eth-") + row.name);
    ASSERT_TRUE(doc.SavePackets(file, false));
    const std::string bytes = zw::test::ReadFile(file);
    EXPECT_EQ(bytes.rfind(std::string(kSnifferSignature.begin(), kSnifferSignature.end()), 0) == 0, row.sniffer);
    if (!row.sniffer) continue;

    // The analyzer opens it again.
    MakeDoc();
    zxCapDoc& again = *doc_;
    ASSERT_TRUE(again.OpenPacketFile(file));
    ASSERT_EQ(again.GetPacketCount(), std::size(lengths));
    for (std::uint32_t i = 0; i < std::size(lengths); ++i) {
      const PacketRecord& r = *again.Buffer().GetRecord(i);
      EXPECT_EQ(r.length, lengths[i]);
      const Timestamp want = kSyncLocalTime + i * 1'234'567u;
      EXPECT_LE(std::uint64_t{r.timestamp}, want);
      EXPECT_LE(want - r.timestamp, 1u);  // rounded down to the 0.838 us tick
    }

    // tshark reads the same frames, lengths and times.
    if (!test::HaveTool("tshark") || !test::HaveTool("editcap")) continue;
    const auto theirs = test::ReadWithWireshark(file, files_);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(test::TsharkFrameCount(file), static_cast<long>(std::size(lengths)));
    ASSERT_EQ(theirs->frames.size(), std::size(lengths));
    for (std::uint32_t i = 0; i < std::size(lengths); ++i) {
      const zw::TraceFrame& t = theirs->frames[i];
      EXPECT_EQ(t.originalLength + 4, lengths[i]);
      const std::int64_t ours = test::StampToUtcNs(kSyncLocalTime + i * 1'234'567u);
      const auto wireshark = static_cast<std::int64_t>(t.timeNs);
      EXPECT_LE(wireshark, ours);
      EXPECT_LT(ours - wireshark, 1000);  // within one tick
    }
  }
  SelectEdition(EthernetEdition());
}

// A capture cut by the slice counts each frame's length as seen and as stored; saved and opened
// again (as a packet file and as a Sniffer trace) it shows the same packets and byte totals.
TEST_F(CaptureDocFileTest, ASlicedCaptureCountsTheSameBytesLiveAndWhenOpenedAgain) {
  PutPrefInt("Capture", "SliceLength", 64);
  PutPrefInt("Capture", "SlicingOn", 1);
  zxCapDoc& doc = OpenDoc();
  doc.StartCapture(true);
  ASSERT_TRUE(doc.IsCapturing());
  WaitReceiving();
  const std::size_t sizes[] = {60, 64, 100, 1514, 600, 62};
  std::uint64_t lengths = 0;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    fake_.ndis.Indicate("eth0", EtherFrame(sizes[i], static_cast<std::uint8_t>(i)), kSyncDriverTime + i);
    lengths += sizes[i] + 4;  // the record counts the check sequence
  }
  for (int i = 0; i < 400 && doc.PacketsInBuffer() < std::size(sizes); ++i) {
    doc.Poll();
    std::this_thread::sleep_for(5ms);
  }
  doc.StopCapture();
  doc.Poll();
  ASSERT_EQ(doc.GetPacketCount(), std::size(sizes));
  std::size_t cut = 0;
  for (std::uint32_t i = 0; i < std::size(sizes); ++i) cut += doc.GetRecord(i)->sliceLength != 0;
  ASSERT_EQ(cut, std::size(sizes) - 1);  // all but the 60-byte frame, whose record is 64 bytes
  EXPECT_EQ(doc.BytesSeen(), lengths);
  EXPECT_EQ(doc.BytesStored(), lengths);

  const std::uint64_t packets = doc.PacketsInBuffer();
  const std::filesystem::path files[] = {files_ / "sliced.pkt", files_ / "sliced.enc"};
  for (const auto& file : files) ASSERT_TRUE(doc.SavePackets(file, false));
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    zxCapDoc& again = MakeDoc();
    ASSERT_TRUE(again.OpenPacketFile(file));
    ASSERT_EQ(again.GetPacketCount(), std::size(sizes));
    EXPECT_EQ(again.PacketsSeen(), packets);
    EXPECT_EQ(again.PacketsInBuffer(), packets);
    EXPECT_EQ(again.BytesSeen(), lengths);
    EXPECT_EQ(again.BytesStored(), lengths);
    for (std::uint32_t i = 0; i < std::size(sizes); ++i) {
      EXPECT_EQ(again.GetRecord(i)->length, sizes[i] + 4);
      EXPECT_EQ(again.GetRecord(i)->HeldLength(), 64u);
    }
  }
}

// ---- What the plug-in host reads -------------------------------------------------------------------

TEST_F(CaptureDocTest, ThePluginHostSeesOnlyCountedPackets) {
  zxCapDoc& doc = OpenDoc();
  StoreRecords(doc.Buffer(), 3);
  PluginHostDocument& host = doc;
  EXPECT_EQ(host.GetPacketRecord(0), nullptr);  // not taken by a poll yet
  doc.Poll();
  EXPECT_EQ(&host.ProcessorChain(), static_cast<PktProcMgr*>(&doc));
  EXPECT_NE(host.GetPacketRecord(2), nullptr);
  EXPECT_EQ(host.GetPacketRecord(3), nullptr);
  EXPECT_EQ(host.GetPacketRecord(-1), nullptr);
  host.SetSummaryWord(1, 5);
  host.SetSummaryWord(3, 5);  // ignored
  EXPECT_EQ(host.GetSummaryWord(1), 5);
  EXPECT_EQ(host.GetSummaryWord(3), kSummaryNotAsked);
  gEvents.clear();
  EXPECT_EQ(doc.ClearSummaryCache(), 3u);
  EXPECT_EQ(host.GetSummaryWord(1), kSummaryNotAsked);
  EXPECT_EQ(gEvents, std::vector<std::string>{"notice 2013"});
  EXPECT_FALSE(host.HasSendManager());
  EXPECT_TRUE(host.PlainDecodeText(0).empty());  // no decoder installed

  // With a decoder: the packet it gets is the one asked for; a refusal gives no text.
  std::vector<std::int32_t> asked;
  bool refuse = false;
  CaptureDecoding().plainDecodeText = [&](Packet& packet, std::string& text) {
    asked.push_back(packet.Number());
    text = "decoded " + std::to_string(packet.CapturedLength());
    return !refuse;
  };
  EXPECT_EQ(host.PlainDecodeText(2), "decoded " + std::to_string(doc.GetRecord(2)->HeldLength()));
  EXPECT_TRUE(host.PlainDecodeText(3).empty());  // not counted: not asked
  refuse = true;
  EXPECT_TRUE(host.PlainDecodeText(1).empty());
  CaptureDecoding().plainDecodeText = nullptr;
  EXPECT_EQ(asked, (std::vector<std::int32_t>{2, 1}));
}

}  // namespace
}  // namespace zx
