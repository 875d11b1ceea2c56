// Start Capture and a running capture against a real vaned that refuses, stops answering or goes:
// two test hosts in network namespaces joined by a veth pair, vaned in the first on a private
// socket, the capture document driving the board as the capture window does. Every refusal
// between Start Capture and the first frame stops the capture with a message that names the cause
// (and the log says its first line); a vaned stopped with SIGSTOP never holds the window thread
// (no poll, start or stop waits for it), and the capture ends with "does not answer", its packets
// kept. Skipped unless the test may create namespaces.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/capture/tests/LiveTestFrames.h"
#include "analyzer/capture/tests/TraceTestSupport.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/tests/FilterTestFilters.h"
#include "driver/client/DeviceHandle.h"
#include "driver/client/Wire.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/AppPaths.h"
#include "platform/FillMarkers.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/StoppedProcess.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The reply limit of the test's handles: the program's own 5 s (a shorter one made a vaned that a
// busy host, or a sanitizer build, kept from answering for two seconds look stopped). What the
// test checks about time is bounded by half of it: a window thread that waited for vaned would
// wait the whole limit (or for ever).
constexpr int kReplyLimitMs = 5000;
constexpr auto kWindowBound = std::chrono::milliseconds(kReplyLimitMs / 2);
// The reply limit while a test stalls vaned on purpose and lets it run again: a busy host may
// stretch a stall of a second or so past kReplyLimitMs (a sleep that overslept by 1.3 s under the
// sanitizer build beside other tests), and the capture then ends as not answering, another state.
constexpr int kStallReplyLimitMs = 10000;

// vaned in the capture host's namespace; continued before it is stopped, so that a test that
// ends while it is stopped (SIGSTOP) never waits for it.
class Vaned {
 public:
  Vaned(const std::string& ns, const std::string& socket, std::vector<std::string> args) {
    args.insert(args.begin(), {"--socket", socket});
    daemon_ = std::make_unique<zw::test::ProgramInNamespace>(ns, VANED_PATH, args);
  }
  // `program` with `args` as given (a daemon run through another program).
  Vaned(const std::string& ns, const std::string& program, const std::vector<std::string>& args, bool)
      : daemon_(std::make_unique<zw::test::ProgramInNamespace>(ns, program, args)) {}
  ~Vaned() { Kill(); }
  // Stops it and waits until every thread of it has stopped.
  void Pause() {
    ::kill(daemon_->Pid(), SIGSTOP);
    for (int i = 0; i < 1000 && !zw::test::AllThreadsStopped(daemon_->Pid()); ++i) std::this_thread::sleep_for(5ms);
  }
  void Resume() {
    if (daemon_) ::kill(daemon_->Pid(), SIGCONT);
  }
  // Kills it as a crash would (SIGKILL): it removes nothing, its socket file stays.
  void KillHard() {
    if (!daemon_) return;
    ::kill(daemon_->Pid(), SIGKILL);
    daemon_.reset();
  }
  void Kill() {
    if (!daemon_) return;
    if (daemon_->Pid() > 0) Resume();
    daemon_.reset();
  }

 private:
  std::unique_ptr<zw::test::ProgramInNamespace> daemon_;
};

// One test's world: the hosts, vaned's socket, the settings, the log and the message boxes.
class LiveWorld {
 public:
  explicit LiveWorld(const std::string& tag) : hosts(tag) {
    socket = (folder / "vane.sock").string();
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);  // a daemon run as nobody makes its socket here
    env_ = std::make_unique<zw::test::ScopedEnv>("VANE_SOCKET", socket);
    SetDriverConnector({});
    vane::SetReplyLimit(kReplyLimitMs);
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    taxons = InitTaxons();
    CreateTriggers();
    savedNeighbours_ = CaptureNotify();
    CaptureNotify().writeLogStamped = [this](std::string_view text) {
      log.emplace_back(text);
      return 0;
    };
    SetMessageOwner(&sink, "CableVane");
    std::filesystem::create_directories(folder / "sys" / hosts.captureIf);
    std::ofstream(folder / "sys" / hosts.captureIf / "ifindex") << "7\n";
    SetNetworkClassRoot(folder / "sys");
    PutPrefString("Adapter", "AdapterName", hosts.captureIf);
    PutPrefInt("Capture", "BufferSize", 4 * 1024);
  }
  ~LiveWorld() {
    CaptureNotify() = savedNeighbours_;
    SetMessageOwner(nullptr, {});
    SetNetworkClassRoot({});
    SaveTriggers();
    vane::SetReplyLimit(0);
  }

  // Polls as the capture window's timer does until `done` (at most `limit`); the longest poll.
  Clock::duration PollUntil(zxCapDoc& doc, const std::function<bool()>& done, Clock::duration limit = 30s) {
    Clock::duration longest{};
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      const auto t = Clock::now();
      doc.Poll();
      longest = std::max(longest, Clock::now() - t);
    }
    return longest;
  }

  // The texts of the message boxes shown since the last take, each ended by a NUL.
  std::string TakeShown() {
    std::string all;
    for (const auto& shown : sink.shown()) all += shown.text + '\0';
    sink.Clear();
    return all;
  }

  zw::test::VethHosts hosts;
  zw::test::TestFolder folder;
  std::string socket;
  bool taxons = false;
  std::vector<std::string> log;
  zw::RecordingMessageSink sink;

 private:
  std::unique_ptr<zw::test::ScopedEnv> env_;
  CaptureNotifyHooks savedNeighbours_;
};

bool MayCreateNamespaces() { return zw::test::RunningAsRoot(); }

std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// A statistics figure: the packets and bytes a processor of the document was given since its
// last reset (a buffer reset resets it).
class ByteTally : public PktProc {
 public:
  explicit ByteTally(PktProcMgr* manager) : PktProc(manager) {}
  void ProcessPacket(Packet& packet) override { bytes += packet.Record().length; }
  void Reset(bool clear) override {
    PktProc::Reset(clear);
    bytes = 0;
  }
  std::uint64_t bytes = 0;
};

// What the document holds and what its statistics say: what a start that does not happen must
// leave as it was.
struct Holdings {
  std::uint32_t packets = 0;
  std::uint64_t seen = 0, stored = 0;
  std::uint32_t tallied = 0;
  std::uint64_t tallyBytes = 0;
  bool operator==(const Holdings&) const = default;
};
Holdings HoldingsOf(zxCapDoc& doc, const ByteTally& tally) {
  return {doc.GetPacketCount(), doc.PacketsSeen(), doc.BytesStored(), tally.Count(), tally.bytes};
}
std::ostream& operator<<(std::ostream& out, const Holdings& h) {
  return out << h.packets << " packets (" << h.seen << " seen, " << h.stored << " bytes), tally " << h.tallied
             << " packets " << h.tallyBytes << " bytes";
}

// Loads a trace into the document and lets the poll hand it to every processor.
void LoadTrace(LiveWorld& world, zxCapDoc& doc, const ByteTally& tally) {
  ASSERT_TRUE(doc.OpenPacketFile(test::TraceData("ethernet.enc")));
  world.PollUntil(doc, [&] { return !doc.DispatchBehind() && tally.Count() == doc.GetPacketCount(); });
  ASSERT_GT(doc.GetPacketCount(), 0u);
  ASSERT_EQ(tally.Count(), doc.GetPacketCount());
}

// vaned running in the capture host and, once opened, the capture document over the saved
// adapter, storing only the test's frames, with a packet socket in the peer host to send them.
struct TestFrameCapture {
  explicit TestFrameCapture(LiveWorld& world, std::vector<std::string> vanedArgs = {})
      : vaned(world.hosts.capture, world.socket, std::move(vanedArgs)) {}
  // A failed step is a fatal failure of the test.
  void Open(LiveWorld& world) {
    ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
    test::SetEtherType(test::AddEnabled(filters, "test frames"), test::kTestType >> 8, test::kTestType & 0xFF);
    filters.SetFilterMode(kFilterModeMatching);
    doc.OpenAdapter();
    ASSERT_NE(doc.Board(), nullptr) << "the saved adapter did not open";
    peer = zw::test::VethHosts::PacketSocketIn(world.hosts.peer, world.hosts.peerIf, test::kTestType);
    ASSERT_GE(peer, 0);
  }
  ~TestFrameCapture() {
    if (peer >= 0) ::close(peer);
  }
  // Starts a capture into an emptied buffer; a capture whose channel does not run is a fatal
  // failure of the test.
  void Start(LiveWorld& world) {
    doc.ResetBuffer(true);
    doc.StartCapture(false);
    world.PollUntil(doc, [&] { return !doc.IsCapturing() || doc.Board()->ChannelRunning(); });
    ASSERT_TRUE(doc.Board()->ChannelRunning()) << "the capture did not start";
  }
  // vaned stopped (SIGSTOP) for `stall`, then Stop Capture while it still is, `afterStop` (when
  // given) as soon as the stop has returned, and vaned running again `resumeAfter` after the stop
  // began. Gives what `sent` read before the stop and once the stop returned; `stalled` tells how
  // long vaned was stopped in fact.
  std::pair<std::uint64_t, std::uint64_t> StopWhileVanedIsStalled(std::chrono::milliseconds stall,
                                                                  std::chrono::milliseconds resumeAfter,
                                                                  const std::atomic<std::uint64_t>& sent,
                                                                  const std::function<void()>& afterStop = {}) {
    const auto paused = Clock::now();
    vaned.Pause();
    std::this_thread::sleep_for(stall);
    std::thread resumer([&] {
      std::this_thread::sleep_for(resumeAfter);
      vaned.Resume();
      stalled = Clock::now() - paused;
    });
    const std::uint64_t before = sent.load();
    doc.StopCapture();
    const std::uint64_t atStop = sent.load();
    if (afterStop) afterStop();
    resumer.join();
    return {before, atStop};
  }
  // How long vaned was stopped in the last StopWhileVanedIsStalled: a busy host may oversleep it.
  Clock::duration stalled{};
  // Polls until the stopped capture's late count is in, and a moment longer.
  void SettleAfterStop(LiveWorld& world) {
    world.PollUntil(doc, [&] { return !doc.Board()->CountingLate(); });
    world.PollUntil(doc, [] { return false; }, std::chrono::milliseconds(300));
  }
  TestFrameCapture(const TestFrameCapture&) = delete;
  TestFrameCapture& operator=(const TestFrameCapture&) = delete;

  Vaned vaned;
  FiltDoc filters;
  NullCaptureDocUi ui;
  zxCapDoc doc{nullptr, ui};
  int peer = -1;
};

// Numbered test frames of `size` bytes from `source`, sent from the capture's peer until stopped;
// `pace(n)` after frame n keeps the stream's rate.
class TestStream {
 public:
  TestStream(const TestFrameCapture& capture, std::uint32_t size, const std::uint8_t (&source)[6],
             std::function<void(std::uint32_t)> pace)
      : thread_([this, peer = capture.peer, size, &source, pace = std::move(pace)] {
          for (std::uint32_t n = 0; !quit_.load(); ++n) {
            const auto frame = test::TestFrame(n, size, source);
            if (::send(peer, frame.data(), frame.size(), 0) > 0) sent.fetch_add(1);
            pace(n);
          }
        }) {}
  ~TestStream() { Stop(); }
  TestStream(const TestStream&) = delete;
  TestStream& operator=(const TestStream&) = delete;
  void Stop() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<std::uint64_t> sent{0};

 private:
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// A capture from a 64 KiB buffer, started, under a stream of 10,000 numbered 100-byte frames a
// second from `source`, once 2,000 of them are stored.
void StartUnderSteadyStream(LiveWorld& world, TestFrameCapture& capture, const std::uint8_t (&source)[6],
                            std::unique_ptr<TestStream>& stream) {
  PutPrefInt("Capture", "BufferSize", 64 * 1024);
  ASSERT_NO_FATAL_FAILURE(capture.Open(world));
  ASSERT_NO_FATAL_FAILURE(capture.Start(world));
  stream = std::make_unique<TestStream>(capture, 100, source, [begin = Clock::now()](std::uint32_t n) {
    if (n % 10 == 9) std::this_thread::sleep_until(begin + std::chrono::microseconds(100) * (n + 1));
  });
  world.PollUntil(capture.doc, [&] { return capture.doc.PacketsInBuffer() >= 2000; });
}

// ---- Refusals between Start Capture and the first frame ------------------------------------------

// Start Capture (the command: a capture into an emptied buffer) over a loaded trace, refused for
// each cause there is: at once (no adapter in use), when the adapter is opened again (vaned gone,
// or its socket left over) or by vaned between the command and the first frame. Each says its
// cause, and the trace, the totals and the statistics figures stay as they were: nothing is
// emptied before the capture really starts, and no start or stop steps run for it.
TEST(CaptureStartLive, EveryRefusedStartSaysWhyAndKeepsTheBufferAndItsFigures) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";

  using Change = std::function<void(LiveWorld&, std::unique_ptr<Vaned>&)>;
  struct Row {
    const char* name;
    const char* tag;
    std::vector<std::string> vanedArgs;
    Change beforeOpen;  // what happens before the document opens the saved adapter
    Change before;      // ...after the adapter was opened and the trace loaded, before Start Capture
    // The message expected, for the adapter's display name (the log gives its first line).
    std::function<std::string(const std::string&)> message;
  };
  // vaned of the program folder (the test's, which has none) is started where none runs.
  const auto missing = [](const std::string& a) { return CannotOpenAdapterMessage(a, kDriverErrorDaemonMissing); };
  const Row rows[] = {
      {"no adapter in use (the saved one is not there)", "wndk", {},
       [](LiveWorld&, std::unique_ptr<Vaned>&) { PutPrefString("Adapter", "AdapterName", "no such adapter"); },
       nullptr, [](const std::string&) { return FormatMessage(kMsgNoAdapterInUse, "an Ethernet adapter"); }},
      {"vaned ended before the open (its socket removed)", "wndl", {},
       [](LiveWorld&, std::unique_ptr<Vaned>& vaned) { vaned.reset(); }, nullptr, missing},
      // Root may take the left-over socket's place: the program folder's vaned is started.
      {"vaned killed before the open (its socket left over)", "wndm", {},
       [](LiveWorld&, std::unique_ptr<Vaned>& vaned) { vaned->KillHard(); }, nullptr, missing},
      {"the receive ring over this user's ring memory budget", "wnda", {"--ring-memory-per-user", "16"}, nullptr,
       nullptr, [](const std::string& a) { return zw::FillMarkers(kMsgCaptureRefusedRingBudget, {a, "32"}); }},
      // Under 72 MiB: the least kernel ring of a 10 Gb/s veth (64 MiB, and the first ring beside
      // it) does not fit beside even the smallest receive ring.
      {"the adapter's kernel ring over the budget (10 Gb/s veth)", "wndb", {"--ring-memory-per-user", "72"}, nullptr,
       nullptr, [](const std::string& a) { return zw::FillMarkers(kMsgCaptureRefusedKernelRingBudget, {a}); }},
      {"the adapter gone", "wndc", {}, nullptr,
       [](LiveWorld& w, std::unique_ptr<Vaned>&) {
         ASSERT_EQ(zw::test::RunQuietly("ip -n " + w.hosts.capture + " link del " + w.hosts.captureIf), 0);
       },
       [](const std::string& a) { return zw::FillMarkers(kMsgCaptureRefusedAdapterGone, {a}); }},
      {"vaned stopped (does not answer)", "wndd", {}, nullptr,
       [](LiveWorld&, std::unique_ptr<Vaned>& vaned) { vaned->Pause(); },
       [](const std::string& a) { return zw::FillMarkers(kMsgCaptureRefusedNotAnswering, {a}); }},
      {"vaned restarted without the capture rights (the device open)", "wnde", {}, nullptr,
       [](LiveWorld& w, std::unique_ptr<Vaned>& vaned) {
         vaned.reset();
         // A copy of the daemon has none of the file capabilities the run command gives the built one;
         // run by root (the analyzer talks to no other user's vaned) without any capability.
         const std::string copy = (w.folder / "vaned").string();
         std::filesystem::copy_file(VANED_PATH, copy, std::filesystem::copy_options::overwrite_existing);
         vaned = std::make_unique<Vaned>(
             w.hosts.capture, "setpriv",
             std::vector<std::string>{"--inh-caps=-all", "--bounding-set=-all", copy, "--socket", w.socket}, true);
         ASSERT_TRUE(test::WaitForDriver()) << "the second vaned did not come up";
       },
       [](const std::string& a) { return CannotOpenAdapterMessage(a, vane::kNdisNoCaptureRights); }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveWorld world(row.tag);
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    auto vaned = std::make_unique<Vaned>(world.hosts.capture, world.socket, row.vanedArgs);
    ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    ByteTally tally(&doc);
    if (row.beforeOpen) row.beforeOpen(world, vaned);
    world.sink.Clear();
    doc.OpenAdapter();
    // An open that was refused said so, as Start Capture says again below.
    const std::string expected = row.message(world.hosts.captureIf);
    if (row.beforeOpen) {
      EXPECT_EQ(doc.Board(), nullptr);
      for (const auto& shown : world.sink.shown()) EXPECT_EQ(shown.text, expected);
    } else {
      ASSERT_NE(doc.Board(), nullptr) << "the saved adapter did not open";
    }
    ASSERT_NO_FATAL_FAILURE(LoadTrace(world, doc, tally));
    const Holdings held = HoldingsOf(doc, tally);
    if (row.before) row.before(world, vaned);
    world.sink.Clear();
    world.log.clear();

    const auto t = Clock::now();
    doc.StartNewCapture();
    EXPECT_LT(Clock::now() - t, kWindowBound) << "Start Capture waited for vaned";
    const auto longest =
        world.PollUntil(doc, [&] { return !doc.IsCapturing() && !doc.ReopeningAdapter() && !world.sink.shown().empty(); });
    EXPECT_LT(longest, kWindowBound) << "a poll waited for vaned";
    ASSERT_FALSE(doc.IsCapturing()) << "the refused capture still runs";
    ASSERT_EQ(world.sink.shown().size(), 1u);
    // Made now: a rights refusal names the vaned that refused it, which may have been started
    // since the open (by hand, so the message gives the commands that start it again).
    const std::string refused = row.message(world.hosts.captureIf);
    EXPECT_EQ(world.sink.shown().front().text, refused);
    EXPECT_EQ(world.log, std::vector<std::string>{FirstLine(refused)});
    EXPECT_EQ(HoldingsOf(doc, tally), held);
    if (doc.Board()) {
      EXPECT_EQ(doc.Board()->GetState(), kBoardIdle);
    }
    if (vaned) vaned->Resume();
  }
}

// A budget that holds the adapter's kernel ring beside a smaller receive ring than the board's
// starts the capture on the smaller ring, which stores every frame.
TEST(CaptureStartLive, ABudgetTooSmallForTheFullReceiveRingStillStartsACapture) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  // Per budget: 96 MiB holds the kernel ring beside a 16 MiB ring, 80 MiB beside a 4 MiB one.
  for (const char* budget : {"96", "80"}) {
    SCOPED_TRACE(budget);
    LiveWorld world(std::string("wnb") + budget[0]);
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    TestFrameCapture capture(world, {"--ring-memory-per-user", budget});
    ASSERT_NO_FATAL_FAILURE(capture.Open(world));
    world.sink.Clear();
    ASSERT_NO_FATAL_FAILURE(capture.Start(world));
    EXPECT_TRUE(world.sink.shown().empty()) << world.sink.shown().front().text;
    const std::uint8_t source[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x5B};
    constexpr std::uint32_t kFrames = 2000;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const auto frame = test::TestFrame(i, 100, source);
      ASSERT_EQ(::send(capture.peer, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }
    world.PollUntil(capture.doc, [&] { return capture.doc.PacketsInBuffer() >= kFrames; });
    capture.doc.StopCapture();
    EXPECT_EQ(capture.doc.PacketsInBuffer(), kFrames);
  }
}

// ---- vaned stopped (SIGSTOP) while a capture runs, at a stop and at a start ----------------------

TEST(CaptureStartLive, AStoppedVanedNeverHoldsTheWindowAndTheCaptureStopsWithItsPacketsKept) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  LiveWorld world("wndf");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  TestFrameCapture capture(world);
  ASSERT_NO_FATAL_FAILURE(capture.Open(world));
  Vaned& vaned = capture.vaned;
  zxCapDoc& doc = capture.doc;
  const std::uint8_t source[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x57};

  // Starts a capture on an empty buffer, waits until it runs and stores `frames` of the peer's.
  auto captureSome = [&](std::uint32_t frames) {
    // Right after vaned ran on again, the connection the analyzer gave up may still hold its ring
    // booking for a moment (vaned lets it go once it has seen the hang-up): such a refusal is
    // tried again.
    for (int attempt = 0; attempt < 50; ++attempt) {
      world.sink.Clear();
      doc.ResetBuffer(true);
      doc.StartCapture(false);
      ASSERT_TRUE(doc.IsCapturing());
      world.PollUntil(doc, [&] { return !doc.IsCapturing() || doc.Board()->ChannelRunning(); });
      if (doc.IsCapturing()) break;
      ASSERT_EQ(world.sink.shown().size(), 1u);
      ASSERT_EQ(world.sink.shown().front().text,
                zw::FillMarkers(kMsgCaptureRefusedRingBudget, {world.hosts.captureIf, "32"}));
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(doc.Board()->ChannelRunning()) << "the capture did not start";
    for (std::uint32_t i = 0; i < frames; ++i) {
      const auto frame = test::TestFrame(i, 100, source);
      ASSERT_EQ(::send(capture.peer, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }
    world.PollUntil(doc, [&] { return doc.PacketsInBuffer() >= frames; });
    ASSERT_EQ(doc.PacketsInBuffer(), frames);
  };

  {
    SCOPED_TRACE("Stop Capture while vaned is stopped");
    captureSome(20);
    vaned.Pause();
    world.sink.Clear();
    const auto t = Clock::now();
    doc.StopCapture();
    EXPECT_LT(Clock::now() - t, kWindowBound) << "Stop Capture waited for vaned";
    EXPECT_FALSE(doc.IsCapturing());
    EXPECT_EQ(doc.PacketsInBuffer(), 20u);
    EXPECT_TRUE(world.sink.shown().empty());  // the user stopped it: nothing to say
    // The stopped capture's thread gives vaned up within the reply limit; that says nothing of a
    // vaned that runs again before the next start (which then captures, below).
    world.PollUntil(doc, [&] { return !doc.Board()->CountingLate(); });
    EXPECT_FALSE(doc.Board()->CountingLate());
    vaned.Resume();
  }
  {
    SCOPED_TRACE("Stop Capture while vaned is stopped, then Start Capture while it still is");
    captureSome(5);
    vaned.Pause();
    doc.StopCapture();
    world.sink.Clear();
    doc.ResetBuffer(true);
    const auto t = Clock::now();
    doc.StartCapture(false);
    EXPECT_LT(Clock::now() - t, kWindowBound) << "Start Capture waited for vaned";
    const auto longest = world.PollUntil(doc, [&] { return !doc.IsCapturing(); });
    const auto took = Clock::now() - t;
    EXPECT_LT(longest, kWindowBound) << "a poll waited for vaned";
    ASSERT_FALSE(doc.IsCapturing());
    // The stopped capture's requests found vaned not answering within the reply limit; the new
    // start says so then, without waiting the limit again for a greeting of its own.
    EXPECT_LT(took, std::chrono::milliseconds(kReplyLimitMs) + kWindowBound);
    ASSERT_EQ(world.sink.shown().size(), 1u);
    EXPECT_EQ(world.sink.shown().front().text, zw::FillMarkers(kMsgCaptureRefusedNotAnswering, {world.hosts.captureIf}));
    vaned.Resume();
  }
  {
    SCOPED_TRACE("vaned stopped while the capture runs");
    captureSome(30);
    world.log.clear();
    world.sink.Clear();
    vaned.Pause();
    const auto longest = world.PollUntil(doc, [&] { return !doc.IsCapturing(); });
    EXPECT_LT(longest, kWindowBound) << "a poll waited for vaned";
    ASSERT_FALSE(doc.IsCapturing()) << "the capture was not stopped";
    EXPECT_EQ(doc.PacketsInBuffer(), 30u);  // kept
    const std::string expected = zw::FillMarkers(kMsgCaptureEndedNotAnswering, {world.hosts.captureIf});
    ASSERT_EQ(world.sink.shown().size(), 1u);
    EXPECT_EQ(world.sink.shown().front().text, expected);
    EXPECT_EQ(world.log, (std::vector<std::string>{FirstLine(expected), "Stop Capture"}));
  }
  {
    // The frames the receive thread stored since the last poll are taken by the stop: the
    // message comes once they are processed too, and while it is up (its event loop polls on)
    // the processed count is the received one.
    SCOPED_TRACE("vaned stopped while frames wait for the poll");
    vaned.Resume();
    captureSome(0);
    for (std::uint32_t i = 0; i < 25; ++i) {
      const auto frame = test::TestFrame(i, 100, source);
      ASSERT_EQ(::send(capture.peer, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }
    const auto stored = Clock::now() + 30s;
    while (doc.Buffer().PacketCount() < 25 && Clock::now() < stored) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(doc.Buffer().PacketCount(), 25u);
    vaned.Pause();
    const auto ended = Clock::now() + 30s;
    while (doc.Board()->ChannelEndedBecause() == 0 && Clock::now() < ended) std::this_thread::sleep_for(10ms);
    ASSERT_NE(doc.Board()->ChannelEndedBecause(), 0u) << "the channel did not end";
    struct PollingSink : zw::RecordingMessageSink {
      zxCapDoc* doc = nullptr;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;  // processed, received
      int Show(std::string_view text, std::string_view caption, unsigned flags) override {
        doc->Poll();
        counts.emplace_back(doc->DispatchedCount(), doc->PacketsInBuffer());
        return RecordingMessageSink::Show(text, caption, flags);
      }
    } sink;
    sink.doc = &doc;
    SetMessageOwner(&sink, "CableVane");
    doc.Poll();
    SetMessageOwner(&world.sink, "CableVane");
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown().front().text, zw::FillMarkers(kMsgCaptureEndedNotAnswering, {world.hosts.captureIf}));
    EXPECT_EQ(sink.counts, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{25, 25}}));
  }
  {
    SCOPED_TRACE("Start Capture while vaned is stopped");
    world.sink.Clear();
    doc.ResetBuffer(true);
    const auto t = Clock::now();
    doc.StartCapture(false);
    EXPECT_LT(Clock::now() - t, kWindowBound) << "Start Capture waited for vaned";
    const auto longest = world.PollUntil(doc, [&] { return !doc.IsCapturing(); });
    EXPECT_LT(longest, kWindowBound) << "a poll waited for vaned";
    ASSERT_FALSE(doc.IsCapturing());
    ASSERT_EQ(world.sink.shown().size(), 1u);
    EXPECT_EQ(world.sink.shown().front().text, zw::FillMarkers(kMsgCaptureRefusedNotAnswering, {world.hosts.captureIf}));
  }
  {
    SCOPED_TRACE("vaned runs again: Start Capture captures");
    vaned.Resume();
    captureSome(10);
    doc.StopCapture();
  }
}

// ---- Counts after a stop while vaned is stalled -------------------------------------------------

// vaned stopped (SIGSTOP) under a steady stream long enough for its kernel ring to overflow, then
// Stop Capture, and vaned runs again a moment later while the stop still waits for its answers:
// the losses it then reports come with the frames that crossed after the stop. The capture's
// missed count never goes beyond the frames that crossed while it ran and were not stored; what
// it cannot count (the system's drops while vaned was stalled) the log says, when it learns of them,
// may be missing uncounted.
TEST(CaptureStartLive, FramesAfterStopCaptureAreNoLossOfTheCaptureThoughVanedWasStalled) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  for (const int resumeMs : {20, 100}) {
    SCOPED_TRACE("vaned runs again " + std::to_string(resumeMs) + " ms after Stop Capture");
    LiveWorld world("wndg");
    vane::SetReplyLimit(kStallReplyLimitMs);
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    PutPrefInt("Capture", "BufferSize", 512 * 1024);
    TestFrameCapture capture(world);
    ASSERT_NO_FATAL_FAILURE(capture.Open(world));
    zxCapDoc& doc = capture.doc;
    const std::uint8_t source[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x58};
    ASSERT_NO_FATAL_FAILURE(capture.Start(world));

    // Full-size frames, paced only by the veth: a stall of 1.5 s overflows vaned's kernel ring.
    TestStream stream(capture, 1500, source, [](std::uint32_t n) {
      if (n % 100 == 0) std::this_thread::sleep_for(1ms);
    });
    const std::atomic<std::uint64_t>& sent = stream.sent;
    world.PollUntil(doc, [&] { return doc.PacketsInBuffer() >= 1000; });
    // The stall lasts within the test's reply limit: the capture still runs. At most what was sent
    // before the stop crossed while the capture ran.
    const std::uint64_t crossed =
        capture.StopWhileVanedIsStalled(1500ms, std::chrono::milliseconds(resumeMs), sent).first;
    std::this_thread::sleep_for(500ms);  // more frames after the stop, vaned running again
    stream.Stop();
    capture.SettleAfterStop(world);
    ASSERT_FALSE(doc.IsCapturing());
    const std::uint64_t stored = doc.PacketsInBuffer();
    ASSERT_LE(stored, crossed);
    // Frames sent in the moment between the count and the stop (a few milliseconds of this stream
    // at most) crossed before it too; the losses after the stop that must not count are over a
    // thousand (20 ms of this stream and more).
    constexpr std::uint64_t kInFlight = 200;
    const std::uint64_t missed = doc.FramesMissed() + doc.MissedSinceFull();
    const std::string figures = "sent " + std::to_string(sent.load()) + ", " + std::to_string(crossed) +
                                " of them before the stop; stored " + std::to_string(stored) + ", missed " +
                                std::to_string(missed);
    EXPECT_LE(missed, crossed - stored + kInFlight) << figures;
    // Frames of the capture neither stored nor counted: when the stall's drops reach the capture
    // after the stop, the log says the count may not be whole, at most once (vaned may also count
    // them only after the capture's last question, and then nothing tells the capture).
    const std::string lost = zxCapDoc::LateCountLostText(doc.CaptureStopTime());
    EXPECT_LE(std::count(world.log.begin(), world.log.end(), lost), 1) << figures;
    // The log's last figures are the same.
    if (doc.FramesMissed() != 0) {
      const auto last = std::find_if(world.log.rbegin(), world.log.rend(), [&](const std::string& line) {
        return line != lost && line.find(" missed") != std::string::npos;
      });
      ASSERT_NE(last, world.log.rend());
      EXPECT_EQ(*last, doc.FramesMissedText());
    }
  }
}

// A numbered stream of 10,000 frames a second through a real vaned that is stopped (SIGSTOP)
// under it, Stop Capture while it is still stopped and SIGCONT a moment later: what crossed while
// vaned was stalled lies in its kernel ring until it runs again. Every frame that crossed before
// the stop is stored or counted as missed, and the log's last line gives the final figure; no
// frame sent after the stop is counted. So also when Start Capture comes after the stop and before
// vaned runs again ("Ask before discarding packets" off, the buffer emptied): the stopped
// capture's count still comes, and the log gives its figure for it, naming its stop, while the
// new capture runs.
TEST(CaptureStartLive, FramesThatCrossWhileVanedIsStalledBeforeStopCaptureAreStoredOrCounted) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  // A round whose stall the host stretched well past its plan (a test thread that overslept) is
  // another state: vaned's kernel ring may overflow, and the kernel's own drops that a stalled
  // vaned reports after the stop are left out of the count. Such a round runs again, twice at most.
  for (const bool startAgain : {false, true}) for (int attempt = 1;; ++attempt) {
    // vaned runs again only after the stop's own wait for it (0.464 s) has passed: the stop has
    // given up on it, and what it still held comes as the stopped capture's late count.
    SCOPED_TRACE(startAgain ? "Start Capture 300 ms after the stop gave up, vaned running again 1.3 s after the stop"
                            : "vaned running again 1 s after the stop");
    LiveWorld world("wndj");
    vane::SetReplyLimit(kStallReplyLimitMs);
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    TestFrameCapture capture(world);
    const std::uint8_t source[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x59};
    std::unique_ptr<TestStream> stream;
    ASSERT_NO_FATAL_FAILURE(StartUnderSteadyStream(world, capture, source, stream));
    zxCapDoc& doc = capture.doc;
    const std::atomic<std::uint64_t>& sent = stream->sent;
    // The stall lasts within the test's reply limit: the capture still runs. `before` crossed
    // before the stop; at most `atStop` did. What the stop left stored is taken before any start.
    std::uint64_t stored = 0;
    const auto planned = startAgain ? 2300ms : 2200ms;
    const auto [before, atStop] = capture.StopWhileVanedIsStalled(
        startAgain ? 1000ms : 1200ms, planned - (startAgain ? 1000ms : 1200ms), sent, [&] {
          stored = doc.PacketsInBuffer();
          if (!startAgain) return;
          std::this_thread::sleep_for(300ms);
          doc.ResetBuffer(true);
          doc.StartCapture(false);
        });
    if (capture.stalled > planned + 500ms && attempt < 3) {
      std::printf("vaned stopped for %lld ms where %lld were planned: the round runs again\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(capture.stalled).count()),
                  static_cast<long long>(planned.count()));
      continue;
    }
    std::this_thread::sleep_for(300ms);  // more frames after the stop, vaned running again
    if (startAgain) {
      auto earlierLogged = [&] {
        return std::any_of(world.log.begin(), world.log.end(), [](const std::string& line) {
          return line.find(" missed by the capture stopped at ") != std::string::npos;
        });
      };
      world.PollUntil(doc, [&] { return doc.Board()->ChannelRunning() && earlierLogged(); });
      ASSERT_TRUE(doc.IsCapturing());
      ASSERT_TRUE(doc.Board()->ChannelRunning()) << "the second capture did not start";
      doc.StopCapture();
    }
    stream->Stop();
    capture.SettleAfterStop(world);
    ASSERT_FALSE(doc.IsCapturing());
    const std::uint64_t missed =
        startAgain ? doc.EarlierCaptureMissed() : doc.FramesMissed() + doc.MissedSinceFull();
    const std::string figures = "sent " + std::to_string(sent.load()) + ", " + std::to_string(before) +
                                " before the stop, " + std::to_string(atStop) + " when it returned; stored " +
                                std::to_string(stored) + ", missed " + std::to_string(missed);
    std::printf("%s\n", figures.c_str());
    // A frame sent a moment before the stop may reach the adapter just after it.
    constexpr std::uint64_t kInFlight = 20;
    EXPECT_GE(stored + missed + kInFlight, before) << figures;
    EXPECT_LE(stored + missed, atStop) << figures;
    ASSERT_NE(missed, 0u) << figures;
    ASSERT_FALSE(world.log.empty());
    if (!startAgain) {
      // The figure is the log's last, or comes just before the line that says the count may not be
      // whole (the system dropped frames while vaned was stalled: after the stop, by the figures
      // above, but nothing told vaned when).
      std::vector<std::string> log = world.log;
      if (log.back() == zxCapDoc::LateCountLostText(doc.CaptureStopTime())) log.pop_back();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), doc.FramesMissedText()) << figures;
      break;
    }
    // Start, Stop, Start, the first capture's figure once its count is in, and the second's Stop.
    std::vector<std::string> steps;
    for (const std::string& line : world.log)
      if (line == "Start Capture" || line == "Stop Capture" || line == doc.EarlierMissedText()) steps.push_back(line);
    EXPECT_EQ(steps, (std::vector<std::string>{"Start Capture", "Stop Capture", "Start Capture",
                                               doc.EarlierMissedText(), "Stop Capture"}))
        << figures;
    break;
  }
}

// A numbered stream through a real vaned that is stopped (SIGSTOP) under it, Stop Capture while it
// is, and vaned running again only after the reply limit has given it up (1 s before the stop,
// 5 s after it): what crossed while it was stalled is in vaned's kernel ring
// and never comes (the limit is 4 s here, so that a busy host that oversleeps the first stall still
// stops a running capture). The log says that the stopped capture's count is not whole, naming its stop;
// so also when Start Capture comes 0.6 s after the stop, which ends as "does not answer" and keeps
// the stopped capture's packets.
TEST(CaptureStartLive, AStoppedCapturesCountThatVanedNeverGaveIsLoggedAsNotWhole) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  for (const bool startAgain : {false, true}) {
    SCOPED_TRACE(startAgain ? "Start Capture 0.6 s after the stop" : "no Start Capture");
    LiveWorld world("wndn");
    vane::SetReplyLimit(4000);
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    TestFrameCapture capture(world);
    const std::uint8_t source[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x5a};
    std::unique_ptr<TestStream> stream;
    ASSERT_NO_FATAL_FAILURE(StartUnderSteadyStream(world, capture, source, stream));
    zxCapDoc& doc = capture.doc;
    std::uint64_t stored = 0;
    capture.StopWhileVanedIsStalled(1000ms, 5000ms, stream->sent, [&] {
      stored = doc.PacketsInBuffer();
      world.log.clear();
      world.sink.Clear();
      if (!startAgain) return;
      std::this_thread::sleep_for(600ms);
      doc.StartNewCapture();
    });
    stream->Stop();
    // The start (when made) ends as not answering, and the stopped capture's count ends.
    world.PollUntil(doc, [&] {
      return !doc.IsCapturing() && !doc.Board()->CountingLate() && !doc.Board()->EarlierCountingLate();
    });
    world.PollUntil(doc, [] { return false; }, 300ms);
    ASSERT_FALSE(doc.IsCapturing());
    const std::string lost = zxCapDoc::LateCountLostText(doc.CaptureStopTime());
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), lost), 1) << "log: " << ::testing::PrintToString(world.log);
    EXPECT_EQ(doc.PacketsInBuffer(), stored);  // kept
    if (startAgain) {
      ASSERT_EQ(world.sink.shown().size(), 1u);
      EXPECT_EQ(world.sink.shown().front().text,
                zw::FillMarkers(kMsgCaptureRefusedNotAnswering, {world.hosts.captureIf}));
    }
  }
}

// ---- A user the service does not let in ------------------------------------------------------------

// Runs `body` in a child process acting as `uid` (root: as it is) and returns what it returned;
// "child failed" when the child did not end well. The child may call the function it is given
// to have the test process run `inParent` (as root) and wait until that has run, as often as it
// needs. With `netns`, the child runs in that network namespace (and so does a vaned it starts).
std::string InChildAs(uid_t uid, const std::function<std::string(const std::function<void()>&)>& body,
                      const std::function<void()>& inParent, const std::string& netns = {}) {
  int pipe[2], ask[2], done[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
  if (::pipe2(ask, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    ::close(ask[0]);
    ::close(done[1]);
    if (!netns.empty()) {
      const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(6);
      ::close(ns);
    }
    if (uid != 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
      ::_exit(3);
    const std::string result = body([&] {
      char byte = 1;
      if (::write(ask[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(5);
    });
    const bool sent = ::write(pipe[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    ::_exit(sent ? 0 : 4);
  }
  ::close(pipe[1]);
  ::close(ask[1]);
  ::close(done[0]);
  // The child's end closes the pipe without asking.
  for (;;) {
    char byte = 0;
    ssize_t asked;
    while ((asked = ::read(ask[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (asked != 1) break;
    if (inParent) inParent();
    byte = 1;
    if (::write(done[1], &byte, 1) != 1) {
      ::kill(child, SIGKILL);
      break;
    }
  }
  ::close(ask[0]);
  ::close(done[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
  return result;
}

std::string InChildAs(uid_t uid, const std::function<std::string()>& body) {
  return InChildAs(uid, [&body](const std::function<void()>&) { return body(); }, nullptr);
}

// What a capture document shows when it opens the saved adapter in a child process acting as
// `uid`: the texts of its message boxes, one after another.
std::vector<std::string> OpenAdapterAs(uid_t uid, LiveWorld& world) {
  const std::string texts = InChildAs(uid, [&world] {
    world.sink.Clear();
    {
      NullCaptureDocUi ui;
      zxCapDoc doc(nullptr, ui);
      doc.OpenAdapter();
    }
    std::string all;
    for (const auto& shown : world.sink.shown()) all += shown.text + '\0';
    return all;
  });
  std::vector<std::string> shown;
  std::size_t at = 0;
  for (std::size_t end; (end = texts.find('\0', at)) != std::string::npos; at = end + 1)
    shown.push_back(texts.substr(at, end - at));
  EXPECT_EQ(at, texts.size()) << texts;
  return shown;
}

// A program folder for the analyzer that every user may read (`withVaned`: with vaned in it, as the
// analyzer's own would have).
std::filesystem::path ProgramFolderFor(const std::filesystem::path& folder, bool withVaned) {
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  if (withVaned) std::filesystem::copy_file(VANED_PATH, folder / "vaned");
  return folder;
}

// vaned lets in another user only: a user it does not allow, opening the adapter, is told that
// the service does not let this user in and what its administrator adds, whether or not a vaned
// lies in the program folder. The refusal is vaned's answer, not a missing service: no second
// vaned is started on the socket, and the one that refused goes on serving its users.
TEST(CaptureStartLive, AUserTheServiceDoesNotAllowIsToldSoAndNoSecondServiceIsStarted) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kNotAllowed = 65534;
  const passwd* pw = ::getpwuid(kNotAllowed);
  if (!pw) GTEST_SKIP() << "no user " << kNotAllowed;
  const std::string userName = pw->pw_name;
  LiveWorld world("wndg");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  const std::string log = (world.folder / "vaned.log").string();
  // Its log is kept: the daemon runs through a shell that sends its error output to the file.
  Vaned vaned(world.hosts.capture, "sh",
              {"-c", "exec \"$0\" --socket \"$1\" --allow-user 12345 2>\"$2\"", VANED_PATH, world.socket, log}, true);
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
  struct stat before {};
  ASSERT_EQ(::stat(world.socket.c_str(), &before), 0);

  // A program folder with vaned in it (as the analyzer's own would have), and one without.
  const std::filesystem::path withDaemon = ProgramFolderFor(world.folder / "with", true),
                              without = ProgramFolderFor(world.folder / "without", false);
  const std::filesystem::path programFolder = zw::ProgramFolder();
  for (const auto& folder : {without, withDaemon}) {
    SCOPED_TRACE(folder.filename().string() + " vaned in the program folder");
    zw::SetProgramFolder(folder);
    const std::vector<std::string> shown = OpenAdapterAs(kNotAllowed, world);
    zw::SetProgramFolder(programFolder);
    ASSERT_EQ(shown.size(), 1u);
    // The socket's group is root's (vaned runs as root): the option that lets the user in.
    EXPECT_EQ(shown.front(), zw::FillMarkers(kMsgServiceRefusesUserAsk, {world.hosts.captureIf, world.socket, userName}));
  }
  EXPECT_NE(zw::test::ReadFile(log).find("a connection of uid " + std::to_string(kNotAllowed) +
                                         " refused: not an allowed user"),
            std::string::npos)
      << zw::test::ReadFile(log);
  // The socket is still the one vaned made, and vaned still serves: the adapter opens for root.
  struct stat after {};
  ASSERT_EQ(::stat(world.socket.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "another program took over the socket";
  NullCaptureDocUi ui;
  zxCapDoc doc(nullptr, ui);
  world.sink.Clear();
  doc.OpenAdapter();
  EXPECT_NE(doc.Board(), nullptr);
  EXPECT_TRUE(world.sink.shown().empty());
}

// Each cause for which vaned does not let a user open the adapter reaches that user as itself,
// with advice that works, when the adapter is opened and again at Start Capture, which asks vaned
// again without holding the window while it answers: a user it does not allow, whatever group
// owns its socket (only its --allow-user and --allow-group admit); an allowed user already
// holding as many connections as one user may; a vaned that takes the connection and never
// greets.
TEST(CaptureStartLive, EachRefusedOpenSaysItsOwnCauseAndStartCaptureRepeatsIt) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kAllowed = 12345, kNotAllowed = 65534;
  const passwd* pw = ::getpwuid(kNotAllowed);
  if (!pw) GTEST_SKIP() << "no user " << kNotAllowed;
  const std::string notAllowedName = pw->pw_name;
  LiveWorld world("wndi");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  Vaned vaned(world.hosts.capture, world.socket, {"--allow-user", std::to_string(kAllowed)});
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
  const std::string adapter = world.hosts.captureIf;

  struct Row {
    const char* name;
    uid_t uid;
    std::function<void()> before, after;
    int holdConnections;  // connections the user opens first and keeps
    std::string expected;
  };
  const Row rows[] = {
      {"a user not allowed, the socket owned by another group (a setgid folder)", kNotAllowed,
       [&] { ASSERT_EQ(::chown(world.socket.c_str(), 0, kNotAllowed), 0); },
       [&] { ASSERT_EQ(::chown(world.socket.c_str(), 0, 0), 0); }, 0,
       zw::FillMarkers(kMsgServiceRefusesUserAsk, {adapter, world.socket, notAllowedName})},
      {"an allowed user holding as many connections as one user may", kAllowed, nullptr, nullptr, 8,
       zw::FillMarkers(kMsgServiceTooManyConnections, {adapter})},
      {"vaned stopped: it takes the connection and never greets", 0, [&] { vaned.Pause(); }, [&] { vaned.Resume(); },
       0, zw::FillMarkers(kMsgServiceNotAnswering, {adapter})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.before) row.before();
    const std::string texts = InChildAs(row.uid, [&] {
      std::vector<std::unique_ptr<vane::SocketDeviceHandle>> held;
      for (int i = 0; i < row.holdConnections; ++i) {
        std::uint32_t status = 0;
        held.push_back(vane::SocketDeviceHandle::Connect(world.socket, status));
        if (!held.back()) return "connection " + std::to_string(i) + " refused: " + std::to_string(status);
      }
      world.sink.Clear();
      NullCaptureDocUi ui;
      zxCapDoc doc(nullptr, ui);
      doc.OpenAdapter();
      const auto t = Clock::now();
      doc.StartCapture(false);
      if (Clock::now() - t >= kWindowBound) return std::string("Start Capture waited for vaned");
      world.PollUntil(doc, [&] { return !doc.ReopeningAdapter(); });
      std::string all;
      for (const auto& shown : world.sink.shown()) all += shown.text + '\0';
      return all;
    });
    if (row.after) row.after();
    // The open's message, then the same at Start Capture.
    EXPECT_EQ(texts, row.expected + '\0' + row.expected + '\0');
  }
}

// The adapter selection dialog of a user who looks at what it preselects and cancels.
class PreselectionUi : public NullCaptureDocUi {
 public:
  std::optional<int> SelectAdapter(AdapterList& list, int current) override {
    std::string name = "none";
    if (current >= 0 && static_cast<std::size_t>(current) < list.size()) list[static_cast<std::size_t>(current)]->GetName(name);
    preselected += name + ";";
    return std::nullopt;
  }
  std::string preselected;
};

// A refused open at start-up, then the user does what the message advised (vaned restarted with
// the option that lets the user in; the other captures closed), then Start Capture: vaned is asked
// again and the capture runs on the adapter the user chose, without a word. The Select Adapter
// dialog that follows the refused open preselects that adapter, not the first one listed.
TEST(CaptureStartLive, StartCaptureAfterARefusedOpenCapturesOnceTheCauseIsMended) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kAllowed = 12345, kNotAllowed = 65534;
  const passwd* pw = ::getpwuid(kNotAllowed);
  if (!pw) GTEST_SKIP() << "no user " << kNotAllowed;
  const std::string notAllowedName = pw->pw_name;
  LiveWorld world("wndj");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  const std::string adapter = world.hosts.captureIf;
  std::optional<Vaned> vaned;
  auto startVaned = [&](std::vector<std::string> users) {
    vaned.reset();
    std::vector<std::string> args;
    for (const std::string& user : users) args.insert(args.end(), {"--allow-user", user});
    vaned.emplace(world.hosts.capture, world.socket, args);
    ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
  };

  struct Row {
    const char* name;
    uid_t uid;
    int holdConnections;       // connections the user holds at the open and closes as mending
    std::function<void()> mend;  // what the administrator does (in the test process)
    std::string refusal;
  };
  const Row rows[] = {
      {"a user vaned does not allow; vaned restarted with --allow-user", kNotAllowed, 0,
       [&] { startVaned({std::to_string(kAllowed), std::to_string(kNotAllowed)}); },
       zw::FillMarkers(kMsgServiceRefusesUserAsk, {adapter, world.socket, notAllowedName})},
      {"an allowed user holding as many connections as one user may; they are closed", kAllowed, 8, nullptr,
       zw::FillMarkers(kMsgServiceTooManyConnections, {adapter})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(startVaned({std::to_string(kAllowed)}));
    const std::string report = InChildAs(
        row.uid,
        [&](const std::function<void()>& mendInParent) {
          std::vector<std::unique_ptr<vane::SocketDeviceHandle>> held;
          for (int i = 0; i < row.holdConnections; ++i) {
            std::uint32_t status = 0;
            held.push_back(vane::SocketDeviceHandle::Connect(world.socket, status));
            if (!held.back()) return "connection " + std::to_string(i) + " refused: " + std::to_string(status);
          }
          world.sink.Clear();
          PreselectionUi ui;
          zxCapDoc doc(nullptr, ui);
          doc.OpenAdapter();
          std::string told = "at the open: " + world.TakeShown() + "preselected: " + ui.preselected + "\n";
          held.clear();
          mendInParent();
          doc.ResetBuffer(true);
          doc.StartCapture(false);
          world.PollUntil(doc, [&] {
            return !doc.ReopeningAdapter() && (!doc.IsCapturing() || doc.Board()->ChannelRunning());
          });
          std::string name = "no board";
          if (doc.Board()) doc.Board()->GetName(name);
          told += "at Start Capture: " + world.TakeShown() +
                  (doc.IsCapturing() && doc.Board()->ChannelRunning() ? "capturing on " : "not capturing on ") + name;
          doc.StopCapture();
          return told;
        },
        row.mend);
    EXPECT_EQ(report, "at the open: " + row.refusal + '\0' + "preselected: " + adapter + ";\n" +
                          "at Start Capture: capturing on " + adapter);
  }
}

// ---- A service that is gone ----------------------------------------------------------------------------

// A vaned run by root is killed (SIGKILL): its socket file stays, and nothing listens behind it.
// An allowed user's analyzer, with vaned in its program folder, opening the adapter, is told that
// the capture service is not running, that its socket is left over, and what the administrator
// runs; it starts no vaned of its own (which could not take root's socket). Start Capture over a
// loaded trace says the same and keeps the trace. Once the administrator has started vaned again,
// Start Capture captures. So whether the socket let every user connect (vaned had --allow-user)
// or root's alone (its mode refuses the user before anything listens).
TEST(CaptureStartLive, ALeftOverSocketSaysTheServiceIsNotRunningAndStartCaptureRepeatsIt) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kUser = 65534;
  const passwd* pw = ::getpwuid(kUser);
  if (!pw) GTEST_SKIP() << "no user " << kUser;
  const std::string userName = pw->pw_name;
  struct Row {
    const char* name;
    std::vector<std::string> vanedArgs;
  };
  const Row rows[] = {
      {"the socket open to every user (--allow-user)", {"--allow-user", std::to_string(kUser)}},
      {"the socket root's alone", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveWorld world("wndo");
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    const std::string adapter = world.hosts.captureIf;
    std::optional<Vaned> vaned;
    vaned.emplace(world.hosts.capture, world.socket, row.vanedArgs);
    ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
    vaned->KillHard();
    struct stat st {};
    ASSERT_EQ(::lstat(world.socket.c_str(), &st), 0) << "the killed vaned's socket is gone";
    ASSERT_TRUE(S_ISSOCK(st.st_mode));

    const std::filesystem::path programs = ProgramFolderFor(world.folder / "programs", true);
    const std::filesystem::path programFolder = zw::ProgramFolder();
    zw::SetProgramFolder(programs);
    const std::string report = InChildAs(
        kUser,
        [&](const std::function<void()>& administratorStartsVaned) {
          world.sink.Clear();
          NullCaptureDocUi ui;
          zxCapDoc doc(nullptr, ui);
          ByteTally tally(&doc);
          doc.OpenAdapter();
          std::string told = "at the open: " + world.TakeShown();
          LoadTrace(world, doc, tally);
          const Holdings held = HoldingsOf(doc, tally);
          doc.StartNewCapture();
          world.PollUntil(doc, [&] { return !doc.ReopeningAdapter(); });
          told += "at Start Capture: " + world.TakeShown();
          if (!(HoldingsOf(doc, tally) == held)) told += "the trace and its figures changed\n";
          administratorStartsVaned();
          doc.StartNewCapture();
          world.PollUntil(doc, [&] {
            return !doc.ReopeningAdapter() && (!doc.IsCapturing() || doc.Board()->ChannelRunning());
          });
          told += "once vaned runs: " + world.TakeShown() +
                  (doc.IsCapturing() && doc.Board()->ChannelRunning() ? "capturing" : "not capturing") +
                  (doc.PacketsSeen() < held.seen ? ", the buffer emptied" : ", the buffer not emptied");
          doc.StopCapture();
          return told;
        },
        [&] {
          vaned.reset();
          vaned.emplace(world.hosts.capture, world.socket, std::vector<std::string>{"--allow-user", std::to_string(kUser)});
          EXPECT_TRUE(test::WaitForDriver()) << "vaned did not come up again";
        });
    zw::SetProgramFolder(programFolder);
    const std::string program = (programs / "vaned").string();
    const std::string notRunning =
        zw::FillMarkers(kMsgServiceNotRunning, {adapter, world.socket, program, world.socket, userName});
    EXPECT_EQ(report, "at the open: " + notRunning + '\0' + "at Start Capture: " + notRunning + '\0' +
                          "once vaned runs: capturing, the buffer emptied");
  }
}

// ---- Rights granted, a service ended cleanly, a socket served by a stranger ------------------------

// The name of the user `uid`, or its number when it has none (as the analyzer names it).
std::string NameOf(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

// What the child reports of a Start Capture: the messages shown, and whether the capture runs.
std::string StartAndReport(LiveWorld& world, zxCapDoc& doc) {
  doc.StartNewCapture();
  world.PollUntil(doc,
                  [&] { return !doc.ReopeningAdapter() && (!doc.IsCapturing() || doc.Board()->ChannelRunning()); });
  const bool capturing = doc.IsCapturing() && doc.Board()->ChannelRunning();
  std::string told = world.TakeShown() + (capturing ? "capturing" : "not capturing");
  doc.StopCapture();
  return told;
}

// The adapter selection dialog of a user who cancels until told to press OK on what it offers.
class SelectingUi : public NullCaptureDocUi {
 public:
  std::optional<int> SelectAdapter(AdapterList&, int current) override {
    if (!ok) return std::nullopt;
    return current;
  }
  bool ok = false;
};

// An allowed user's analyzer, where no vaned runs, starts its own from the program folder; that
// one has no capture capabilities, and the open says so with the setcap command. The administrator
// runs exactly that command (the test is root: without sudo) while the analyzer runs; then Start
// Capture captures, and so does Select Adapter > OK before it: the vaned the analyzer started
// before the grant (its capabilities are read at exec) is ended and started again.
TEST(CaptureStartLive, CaptureRightsGrantedWhileTheAnalyzerRunsCountAtTheNextStartOrSelect) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kUser = 12345;
  struct Row {
    const char* name;
    const char* tag;
    bool select;
  };
  const Row rows[] = {{"then Start Capture", "nar1", false},
                      {"then Select Adapter > OK, then Start Capture", "nar2", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveWorld world(row.tag);
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    const std::string adapter = world.hosts.captureIf;
    const std::filesystem::path programs = ProgramFolderFor(world.folder / "programs", true);
    const std::string program = (programs / "vaned").string();
    const std::filesystem::path programFolder = zw::ProgramFolder();
    zw::SetProgramFolder(programs);
    const std::string report = InChildAs(
        kUser,
        [&](const std::function<void()>& administratorGrants) {
          world.sink.Clear();
          SelectingUi ui;
          zxCapDoc doc(nullptr, ui);
          doc.OpenAdapter();
          std::string told = "at the open: " + world.TakeShown();
          administratorGrants();
          if (row.select) {
            ui.ok = true;
            doc.ChooseAdapter();
            told += "at Select Adapter: " + world.TakeShown() + (doc.Board() ? "opened\n" : "not opened\n");
          }
          return told + "at Start Capture: " + StartAndReport(world, doc);
        },
        [&] { EXPECT_EQ(zw::test::RunQuietly("setcap cap_net_raw,cap_net_admin+ep " + program), 0); },
        world.hosts.capture);
    zw::SetProgramFolder(programFolder);
    const std::string refusal = zw::FillMarkers(kMsgNoCaptureRights, {adapter, program});
    EXPECT_NE(refusal.find("sudo setcap cap_net_raw,cap_net_admin+ep " + program + "\r\n"), std::string::npos);
    EXPECT_EQ(report, "at the open: " + refusal + '\0' + (row.select ? "at Select Adapter: opened\n" : "") +
                          "at Start Capture: capturing");
  }
}

// Runs `line` as a user types it in a terminal (through the shell, in a process group of its own);
// the process, whose end the caller waits for or which it ends.
pid_t TypeInTerminal(const std::string& line) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// An allowed user has started vaned by hand (from a copy without capture capabilities) on its
// socket; the analyzer did not start it, so it never starts it again. The open's message says so,
// with the grant and the commands that end that vaned and start it again as it was started. The
// user has the administrator run the grant, then runs exactly those two commands, and Start
// Capture captures. The message used to end "then choose Start Capture" after the grant alone,
// which left the vaned refusing with the same message.
TEST(CaptureStartLive, RightsGrantedToAVanedStartedByHandCountOnceItIsStartedAgainAsTheMessageSays) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kUser = 12345;
  LiveWorld world("nar3");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  const std::filesystem::path programs = ProgramFolderFor(world.folder / "programs", true);
  const std::string program = (programs / "vaned").string();
  const std::filesystem::path programFolder = zw::ProgramFolder();
  zw::SetProgramFolder(programs);
  // What the child saw: the open's message, then the steps after a \x01.
  const std::string seen = InChildAs(
      kUser,
      [&](const std::function<void()>& administratorGrants) {
        world.sink.Clear();
        // Started by hand, in a terminal of the user's.
        const pid_t byHand = TypeInTerminal(program + " --socket " + world.socket);
        if (!test::WaitForDriver()) return std::string("\x01vaned did not come up");
        std::string told, refusal;
        {
          NullCaptureDocUi ui;
          zxCapDoc doc(nullptr, ui);
          doc.OpenAdapter();
          refusal = world.TakeShown();
          told = "at the open: " + std::string(doc.Board() ? "opened\n" : "not opened\n");
          administratorGrants();
          // The two commands between "as it was started:" and "then choose Start Capture", each
          // run as written; the first vaned's end is seen before the second command is typed.
          const std::string from = "as it was started:\r\n\r\n", to = "\r\n\r\nthen choose Start Capture.";
          const std::size_t begin = refusal.find(from), end = refusal.find(to);
          if (begin == std::string::npos || end == std::string::npos || end < begin) {
            ::kill(-byHand, SIGTERM);
            ::waitpid(byHand, nullptr, 0);
            return refusal + '\x01' + told + "no commands";
          }
          const std::string commands = refusal.substr(begin + from.size(), end - begin - from.size());
          const std::size_t split = commands.find("\r\n");
          if (split == std::string::npos) return refusal + '\x01' + told + "one command";
          int status = 0;
          ::waitpid(TypeInTerminal(commands.substr(0, split)), &status, 0);
          told += "first command: " + std::to_string(status) + "\n";
          ::waitpid(byHand, &status, 0);
          told += std::string("the first vaned ") + (WIFEXITED(status) || WIFSIGNALED(status) ? "ended\n" : "runs\n");
          const pid_t again = TypeInTerminal(commands.substr(split + 2));
          if (!test::WaitForDriver()) told += "vaned did not come up again\n";
          told += "at Start Capture: " + StartAndReport(world, doc);
          ::kill(-again, SIGTERM);
          ::waitpid(again, &status, 0);
        }
        return refusal + '\x01' + told;
      },
      [&] { EXPECT_EQ(zw::test::RunQuietly("setcap cap_net_raw,cap_net_admin+ep " + program), 0); },
      world.hosts.capture);
  zw::SetProgramFolder(programFolder);
  const std::string refusal = seen.substr(0, seen.find('\x01'));
  const std::string report = seen.substr(std::min(seen.size(), refusal.size() + 1));
  EXPECT_EQ(report, "at the open: not opened\nfirst command: 0\nthe first vaned ended\nat Start Capture: capturing");
  // The refusal names the grant for the program that runs, and the commands without sudo (the
  // vaned is the user's own).
  EXPECT_NE(refusal.find("sudo setcap cap_net_raw,cap_net_admin+ep " + program + "\r\n"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("was not started by the analyzer"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("\r\nkill "), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("\r\n" + program + " --socket " + world.socket + "\r\n"), std::string::npos) << refusal;
}

// Whether process `pid` has ended (gone, or a zombie nobody has waited for yet).
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
}

// An administrator's root shell in network namespace `ns`, into which lines are typed one by one:
// `sudo` is the system's, or, where none is installed, one that runs its command as it is (what
// root's sudo does).
class RootShell {
 public:
  RootShell(const std::string& ns, const std::filesystem::path& folder) {
    std::string path = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "/usr/bin:/bin";
    if (zw::test::RunQuietly("command -v sudo") != 0) {
      std::filesystem::create_directories(folder / "bin");
      std::ofstream(folder / "bin" / "sudo") << "#!/bin/sh\ncase \"$1\" in -*) exit 1;; esac\nexec \"$@\"\n";
      std::filesystem::permissions(folder / "bin" / "sudo", std::filesystem::perms::owner_all);
      path = (folder / "bin").string() + ":" + path;
    }
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(in[0], 0);
      ::setenv("PATH", path.c_str(), 1);
      ::execlp("ip", "ip", "netns", "exec", ns.c_str(), "sh", "-s", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    input_ = in[1];
  }
  ~RootShell() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RootShell(const RootShell&) = delete;
  RootShell& operator=(const RootShell&) = delete;
  void Type(const std::string& line) {
    const std::string typed = line + "\n";
    EXPECT_EQ(::write(input_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// An administrator has started vaned by hand as root for an allowed user, from a program file of
// its own (not the analyzer's) and without the capture capabilities (setpriv took them from its
// bounding set). The user cannot see that vaned's program file; the open says so, names its process
// and its user, why it has no capabilities, and the commands an administrator runs. The
// administrator types them exactly as written into a root shell, the last once the first vaned has
// ended as the message asks; then the user's Start Capture captures. The message used to name the
// analyzer's own vaned for setcap and for the start: a grant to a program that does not run (and
// that root's vaned does not need), and a start of another program.
TEST(CaptureStartLive, RightsOfAVanedRootStartedByHandAreMendedAsTheMessageSays) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kUser = 12345;
  LiveWorld world("nar4");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  const std::filesystem::path programs = ProgramFolderFor(world.folder / "programs", true);
  const std::string analyzersOwn = (programs / "vaned").string();
  const std::string system = (ProgramFolderFor(world.folder / "system", true) / "vaned").string();
  Vaned byHand(world.hosts.capture, "setpriv",
               {"--bounding-set", "-net_raw,-net_admin", "--", system, "--socket", world.socket, "--allow-user",
                std::to_string(kUser)},
               true);
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
  const std::filesystem::path programFolder = zw::ProgramFolder();
  zw::SetProgramFolder(programs);
  const std::filesystem::path told = world.folder / "refusal.txt";
  std::unique_ptr<RootShell> shell;
  std::vector<std::string> running;
  const std::string report = InChildAs(
      kUser,
      [&](const std::function<void()>& administratorActs) {
        world.sink.Clear();
        NullCaptureDocUi ui;
        zxCapDoc doc(nullptr, ui);
        doc.OpenAdapter();
        std::ofstream(told) << world.TakeShown();
        std::string seen = std::string("at the open: ") + (doc.Board() ? "opened\n" : "not opened\n");
        administratorActs();
        return seen + "at Start Capture: " + StartAndReport(world, doc);
      },
      [&] {
        // The lines between the administrator's part and "then choose Start Capture", typed as written.
        std::string refusal = zw::test::ReadFile(told);
        if (!refusal.empty() && refusal.back() == '\0') refusal.pop_back();
        const std::string to = "\r\n\r\nthen choose Start Capture.";
        const std::size_t end = refusal.find(to), begin = refusal.rfind(":\r\n\r\n", end);
        ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << refusal;
        std::vector<std::string> lines;
        for (std::size_t at = begin + 5; at < end;) {
          const std::size_t next = std::min(refusal.find("\r\n", at), end);
          lines.push_back(refusal.substr(at, next - at));
          at = next + 2;
        }
        shell = std::make_unique<RootShell>(world.hosts.capture, world.folder.path());
        for (const std::string& line : lines) {
          shell->Type(line);
          if (line.rfind("sudo kill ", 0) != 0) continue;
          const pid_t ended = static_cast<pid_t>(std::stol(line.substr(10)));
          for (int i = 0; i < 3000 && !ProcessEnded(ended); ++i) std::this_thread::sleep_for(20ms);
          EXPECT_TRUE(ProcessEnded(ended)) << line;
        }
        EXPECT_TRUE(test::WaitForDriver()) << "vaned did not come up again";
        // The program files of this test's vaneds that run now (other tests may run their own).
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
          std::error_code ec;
          const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", ec).string();
          if (!ec && (exe == system || exe == analyzersOwn) && !ProcessEnded(std::atoi(entry.path().filename().c_str())))
            running.push_back(exe);
        }
      },
      world.hosts.capture);
  zw::SetProgramFolder(programFolder);
  // The same program file as before, and only that.
  EXPECT_EQ(running, std::vector<std::string>{system});
  const std::string refusal = zw::test::ReadFile(told);
  EXPECT_EQ(report, "at the open: not opened\nat Start Capture: capturing");
  EXPECT_EQ(refusal.find(analyzersOwn), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("run by root and was not started by the analyzer. It was started without them"),
            std::string::npos)
      << refusal;
  EXPECT_NE(refusal.find("This user cannot see which program file it runs"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("\r\nsudo \"$p\" --socket " + world.socket + " --allow-user " + std::to_string(kUser) +
                         "\r\n"),
            std::string::npos)
      << refusal;
  EXPECT_EQ(refusal.find("setcap"), std::string::npos) << "root's vaned takes no grant: " << refusal;
}

// A vaned run by root for an allowed user, its socket in root's folder, ends cleanly (SIGTERM: it
// removes its socket) while the user's analyzer has the adapter open. The user's own vaned could
// not listen in root's folder, so none is started: Start Capture says that the capture service is
// not running and what the administrator runs; once the administrator has run exactly that, Start
// Capture captures.
TEST(CaptureStartLive, AVanedEndedCleanlySaysTheServiceIsNotRunningAndWhatStartsItAgain) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kUser = 12345;
  LiveWorld world("nas1");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  const std::string adapter = world.hosts.captureIf;
  const std::filesystem::path service = world.folder / "service";
  std::filesystem::create_directory(service);
  ::chmod(service.c_str(), 0755);
  const std::string socket = (service / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  const std::filesystem::path programs = ProgramFolderFor(world.folder / "programs", true);
  const std::string program = (programs / "vaned").string();
  const std::string user = NameOf(kUser);
  std::optional<Vaned> vaned;
  vaned.emplace(world.hosts.capture, socket, std::vector<std::string>{"--allow-user", std::to_string(kUser)});
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";

  const std::filesystem::path programFolder = zw::ProgramFolder();
  zw::SetProgramFolder(programs);
  int step = 0;
  const std::string report = InChildAs(
      kUser,
      [&](const std::function<void()>& administrator) {
        world.sink.Clear();
        NullCaptureDocUi ui;
        zxCapDoc doc(nullptr, ui);
        doc.OpenAdapter();
        std::string told = "at the open: " + world.TakeShown() + (doc.Board() ? "opened\n" : "not opened\n");
        std::uint32_t status = 0;
        auto watch = vane::SocketDeviceHandle::Connect(socket, status);
        administrator();  // ends vaned
        // The board's connection ends with it, as this one does.
        if (watch) watch->EndedBecause(10000);
        std::this_thread::sleep_for(100ms);
        told += "at Start Capture: " + StartAndReport(world, doc) + "\n";
        administrator();  // starts it again as the message says
        return told + "once vaned runs: " + StartAndReport(world, doc);
      },
      [&] {
        if (step++ == 0) {
          vaned.reset();
          EXPECT_FALSE(std::filesystem::exists(socket)) << "vaned ended by SIGTERM left its socket";
          return;
        }
        vaned.emplace(world.hosts.capture, program, std::vector<std::string>{"--socket", socket, "--allow-user", user},
                      true);
        EXPECT_TRUE(test::WaitForDriver()) << "vaned did not come up again";
      });
  zw::SetProgramFolder(programFolder);
  const std::string gone = zw::FillMarkers(kMsgServiceGone, {adapter, socket, program, socket, user});
  EXPECT_EQ(report,
            "at the open: opened\nat Start Capture: " + gone + '\0' + "not capturing\nonce vaned runs: capturing");
}

// A program run by another user listens at a socket path that anyone may bind (its socket made
// with `umask`), greets every client as vaned does and counts what they send until it is ended.
class StrangerListener {
 public:
  StrangerListener(const std::string& path, uid_t uid, mode_t umask) {
    int ready[2], result[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop_[1]);
      ::close(result[0]);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(3);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
      ::umask(umask);
      const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(listener, 16) != 0)
        ::_exit(4);
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
      std::uint64_t counts[2] = {0, 0};  // connections, bytes received
      std::vector<int> clients;
      for (;;) {
        std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (int c : clients) fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents) {
          const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          const auto hello = vane::wire::EncodeHello(vane::kStatusSuccess);
          if (c >= 0) {
            ++counts[0];
            // A client that has already hung up does not hear it.
            ::send(c, hello.data(), hello.size(), MSG_NOSIGNAL);
            clients.push_back(c);
          }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
          if (!fds[i].revents) continue;
          char buffer[4096];
          const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
          if (n > 0) counts[1] += static_cast<std::uint64_t>(n);
          if (n <= 0) {
            ::close(fds[i].fd);
            std::erase(clients, fds[i].fd);
          }
        }
      }
      ::_exit(::write(result[1], counts, sizeof counts) == sizeof counts ? 0 : 6);
    }
    ::close(ready[1]);
    ::close(stop_[0]);
    ::close(result[1]);
    char byte = 0;
    listening_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    result_ = result[0];
  }
  bool Listening() const { return listening_; }
  // Ends it and waits for it: the connections it took and the bytes they sent.
  std::pair<std::uint64_t, std::uint64_t> End() {
    ::close(stop_[1]);
    std::uint64_t counts[2] = {~0ull, ~0ull};
    if (::read(result_, counts, sizeof counts) != sizeof counts) counts[0] = counts[1] = ~0ull;
    ::close(result_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return {counts[0], counts[1]};
  }

 private:
  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
  int result_ = -1;
  bool listening_ = false;
};

// A vaned run by root for allowed users, its socket in a folder anyone may write to, ends cleanly;
// a user it does not allow binds the path. An allowed user's analyzer asks who serves the socket
// before it sends anything: it sends nothing, says who serves it and what the administrator runs;
// once that is done, Start Capture captures. So whether the stranger's socket lets every user
// connect (one that waits for others' requests) or its own user only.
TEST(CaptureStartLive, ASocketServedByAnotherUserGetsNothingAndTheMessageSaysWho) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kUser = 12345, kStranger = 65534;
  struct Row {
    const char* name;
    const char* tag;
    mode_t umask;
    bool reached;  // whether the analyzer's connects reach the stranger
  };
  const Row rows[] = {{"the socket open to every user", "nai1", 0, true},
                      {"the socket open to its own user only", "nai2", 022, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveWorld world(row.tag);
    if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
    ASSERT_TRUE(world.taxons);
    const std::string adapter = world.hosts.captureIf;
    const std::filesystem::path programs = ProgramFolderFor(world.folder / "programs", true);
    const std::string program = (programs / "vaned").string();
    const std::string user = NameOf(kUser);
    std::optional<Vaned> vaned;
    vaned.emplace(world.hosts.capture, world.socket, std::vector<std::string>{"--allow-user", std::to_string(kUser)});
    ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
    vaned.reset();
    ASSERT_FALSE(std::filesystem::exists(world.socket));
    StrangerListener stranger(world.socket, kStranger, row.umask);
    ASSERT_TRUE(stranger.Listening());

    const std::filesystem::path programFolder = zw::ProgramFolder();
    zw::SetProgramFolder(programs);
    const std::string report = InChildAs(
        kUser,
        [&](const std::function<void()>& administratorStartsVaned) {
          world.sink.Clear();
          NullCaptureDocUi ui;
          zxCapDoc doc(nullptr, ui);
          doc.OpenAdapter();
          std::string told = "at the open: " + world.TakeShown();
          told += "at Start Capture: " + StartAndReport(world, doc) + "\n";
          administratorStartsVaned();
          return told + "once vaned runs: " + StartAndReport(world, doc);
        },
        [&] {
          vaned.emplace(world.hosts.capture, program,
                        std::vector<std::string>{"--socket", world.socket, "--allow-user", user}, true);
          EXPECT_TRUE(test::WaitForDriver()) << "vaned did not come up again";
        });
    zw::SetProgramFolder(programFolder);
    const auto [connections, bytes] = stranger.End();
    if (row.reached) {
      EXPECT_GE(connections, 2u) << "the analyzer did not reach the stranger's socket";
    }
    EXPECT_EQ(bytes, 0u) << "the analyzer sent the stranger requests";
    const std::string refused = zw::FillMarkers(
        kMsgServiceImpostor,
        {adapter, world.socket, NameOf(kStranger), std::to_string(kStranger), program, world.socket, user});
    EXPECT_EQ(report, "at the open: " + refused + '\0' + "at Start Capture: " + refused + '\0' +
                          "not capturing\nonce vaned runs: capturing");
  }
}

// ---- Quick restarts on a busy host --------------------------------------------------------------------

// Busy loops at the ordinary priority, three for every core, for as long as the guard lives.
class BusyLoops {
 public:
  BusyLoops() {
    const unsigned n = 3 * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      loops_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyLoops() {
    stop_ = true;
    for (auto& loop : loops_) loop.join();
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

// One user's captures on a 10 Gb/s veth, each stopped after 0.3 s and the next started at once,
// beside busy loops on every core, under vaned's default ring budget: one such capture (its ring
// and the adapter's kernel ring, made to fit the room left) takes all of a user's share, so every
// start finds the last capture's rings still there, however long vaned takes to let them go.
// No start is refused, as root and as an allowed user.
TEST(CaptureStartLive, ACaptureStoppedAndStartedAgainAtOnceIsNeverRefusedOnABusyHost) {
  if (!MayCreateNamespaces()) GTEST_SKIP() << "needs root to create network namespaces";
  constexpr uid_t kAllowed = 12345;
  // Not in a sanitizer build: there the storm beside three busy loops a core did not end within
  // ten minutes, where the normal build takes half a minute.
  if (vane::test::kUnderSanitizer) GTEST_SKIP() << "a restart storm on a busy host: normal build only";
  constexpr int kCycles = 20;
  LiveWorld world("wndh");
  if (!world.hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  ASSERT_TRUE(world.taxons);
  vane::SetReplyLimit(0);  // the program's own: a start that vaned answers within it is no refusal
  Vaned vaned(world.hosts.capture, world.socket, {"--allow-user", std::to_string(kAllowed)});
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";
  BusyLoops busy;
  for (const uid_t uid : {uid_t{0}, kAllowed}) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as an allowed user");
    // The child says "started N", then a line for every start that did not capture, then how
    // long the slowest start took.
    const std::string report = InChildAs(uid, [&world] {
      NullCaptureDocUi ui;
      zxCapDoc doc(nullptr, ui);
      doc.OpenAdapter();
      if (!doc.Board()) return std::string("the adapter did not open");
      std::string failures;
      int started = 0;
      std::int64_t slowest = 0;
      for (int cycle = 0; cycle < kCycles; ++cycle) {
        world.sink.Clear();
        doc.ResetBuffer(true);
        const auto t = Clock::now();
        doc.StartCapture(false);
        world.PollUntil(doc, [&] { return !doc.IsCapturing() || doc.Board()->ChannelRunning(); }, 60s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
        slowest = std::max<std::int64_t>(slowest, took);
        if (doc.Board()->ChannelRunning()) {
          ++started;
          world.PollUntil(doc, [] { return false; }, 300ms);
        } else {
          failures += "cycle " + std::to_string(cycle) + " after " + std::to_string(took) + " ms: " +
                      (world.sink.shown().empty() ? std::string("no capture and no message") : FirstLine(world.sink.shown().front().text)) + "\n";
        }
        doc.StopCapture();
      }
      return "started " + std::to_string(started) + "\n" + failures + "the slowest start took " +
             std::to_string(slowest) + " ms";
    });
    const std::string head = "started " + std::to_string(kCycles) + "\nthe slowest start took ";
    EXPECT_EQ(report.substr(0, head.size()), head) << report;
    std::printf("%s: %s\n", uid == 0 ? "root" : "allowed user", report.substr(report.rfind('\n') + 1).c_str());
  }
}

}  // namespace
}  // namespace zx
