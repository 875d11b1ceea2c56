// The capture document on a live link: two test hosts in network namespaces joined by a veth
// pair, vaned in the first on a private socket. The document opens the capture host's interface
// by its saved name, captures what the second host sends through a capture filter for the test's
// frame type, polls until every frame has been handed down its processor chain and stops; its
// counters must match what was sent. tcpdump, when installed, listens on the same interface and
// must have seen the same frames. Skipped unless the test may create namespaces.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/filters/tests/FilterTestFilters.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/base/Edition.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/ByteView.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"
#include "analyzer/capture/tests/LiveTestFrames.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using test::Daemon;
using test::FrameNumber;
using test::kTestType;
using test::kWarmUp;

constexpr std::uint8_t kPeerSource[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x56};

Bytes TestFrame(std::uint32_t n, std::size_t size) { return test::TestFrame(n, size, kPeerSource); }

// Counts the test's frames it is fed (warm-up frames apart) and every byte.
class FrameCounter : public PktProc {
 public:
  explicit FrameCounter(PktProcMgr* manager) : PktProc(manager) {}
  void ProcessPacket(Packet& packet) override {
    const PacketRecord& r = packet.Record();
    ++all;
    allBytes += r.length;
    if (r.HeldLength() >= 18 && FrameNumber(r.Bytes()) != kWarmUp) {
      numbers.push_back(FrameNumber(r.Bytes()));
      bytes += r.length;
    }
  }
  std::uint64_t all = 0;
  std::uint64_t allBytes = 0;
  std::vector<std::uint32_t> numbers;
  std::uint64_t bytes = 0;
};

// The frames of the test type in a pcap file whose number is not the warm-up's.
std::vector<std::uint32_t> PcapTestFrames(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const zw::ByteView view(data);
  std::vector<std::uint32_t> numbers;
  std::uint32_t magic = 0;
  if (!view.TryLE32(0, magic) || magic != 0xA1B2C3D4) return numbers;
  for (std::size_t at = 24;;) {
    std::uint32_t captured = 0;
    if (!view.TryLE32(at + 8, captured) || !view.Has(at + 16, captured)) break;
    const std::size_t frame = at + 16;
    std::uint16_t type = 0;
    std::uint32_t n = 0;
    if (view.TryBE16(frame + 12, type) && type == kTestType && view.TryLE32(frame + 14, n) && n != kWarmUp)
      numbers.push_back(n);
    at = frame + captured;
  }
  return numbers;
}

TEST(CaptureDocLive, CapturesWhatThePeerSendsAndCountsItExactly) {
  if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
  zw::test::VethHosts hosts("d");
  if (!hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";

  zw::test::TestFolder folder;
  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  SetDriverConnector({});
  Daemon daemon(hosts.capture, socket);
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";

  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  ASSERT_TRUE(InitTaxons());
  CreateTriggers();
  const CaptureNotifyHooks savedNeighbours = CaptureNotify();
  std::vector<std::string> log;
  CaptureNotify().writeLogStamped = [&](std::string_view text) {
    log.emplace_back(text);
    return 0;
  };

  std::filesystem::create_directories(folder / "sys" / hosts.captureIf);
  std::ofstream(folder / "sys" / hosts.captureIf / "ifindex") << "7\n";
  SetNetworkClassRoot(folder / "sys");
  PutPrefString("Adapter", "AdapterName", hosts.captureIf);
  PutPrefInt("Capture", "BufferSize", 8 * 1024);

  // Only the test's frames are stored.
  FiltDoc filters;
  test::SetEtherType(test::AddEnabled(filters, "test frames"), kTestType >> 8, kTestType & 0xFF);
  filters.SetFilterMode(kFilterModeMatching);

  {
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    doc.OpenAdapter();
    ASSERT_NE(doc.Board(), nullptr) << "the saved adapter did not open";
    EXPECT_EQ(doc.AdapterIndex(), 0);
    FrameCounter counter(&doc);
    doc.Poll();
    doc.Poll();

    // tcpdump on the same interface, when it is there, writing each frame as it comes.
    const std::filesystem::path pcap = folder / "cross.pcap";
    std::unique_ptr<zw::test::ProgramInNamespace> tcpdump;
    if (::access("/usr/bin/tcpdump", X_OK) == 0 || ::access("/usr/sbin/tcpdump", X_OK) == 0) {
      tcpdump = std::make_unique<zw::test::ProgramInNamespace>(
          hosts.capture, "tcpdump",
          std::vector<std::string>{"-i", hosts.captureIf, "-U", "-B", "16384", "-Z", "root", "-w", pcap.string(), "ether", "proto",
                                   "0x88b5"});
    }

    doc.ResetBuffer(true);
    doc.StartCapture(false);
    ASSERT_TRUE(doc.IsCapturing());
    // The capture starts on the receive channel's thread: until its ring is mapped nothing the
    // link carries is the capture's (neither stored nor counted).
    for (int i = 0; i < 3000 && doc.IsCapturing() && !doc.Board()->ChannelRunning(); ++i) {
      std::this_thread::sleep_for(10ms);
      doc.Poll();
    }
    ASSERT_TRUE(doc.Board()->ChannelRunning()) << "the capture did not start";
    int peerSocket = zw::test::VethHosts::PacketSocketIn(hosts.peer, hosts.peerIf, kTestType);
    ASSERT_GE(peerSocket, 0);
    auto send = [&](const Bytes& frame) {
      return ::send(peerSocket, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
    };
    // Promiscuous reception (and tcpdump) are switched on as they start: send until a frame
    // comes through both (up to 30 s: slow on a busy machine or in a checking build).
    std::uint64_t warmUps = 0;
    for (int i = 0; i < 1500; ++i) {
      ASSERT_TRUE(send(TestFrame(kWarmUp, 60)));
      ++warmUps;
      std::this_thread::sleep_for(20ms);
      doc.Poll();
      const bool tcpdumpReady = !tcpdump || (std::filesystem::exists(pcap) && std::filesystem::file_size(pcap) > 24);
      if (counter.all > 0 && tcpdumpReady) break;
    }
    ASSERT_GT(counter.all, 0u) << "nothing was captured";

    constexpr std::uint32_t kFrames = 400;
    std::uint64_t sentBytes = 0;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const Bytes frame = TestFrame(i, 60 + (i * 53) % 1455);
      ASSERT_TRUE(send(frame));
      sentBytes += frame.size() + 4;  // the record counts the check sequence
    }
    for (int i = 0; i < 500 && counter.numbers.size() < kFrames; ++i) {
      doc.Poll();
      std::this_thread::sleep_for(10ms);
    }
    doc.StopCapture();
    doc.Poll();
    ::close(peerSocket);

    ASSERT_EQ(counter.numbers.size(), kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(counter.numbers[i], i);
    EXPECT_EQ(counter.bytes, sentBytes);
    // Everything stored was a test frame and reached the chain.
    EXPECT_EQ(doc.PacketsInBuffer(), counter.all);
    EXPECT_EQ(doc.DispatchedCount(), counter.all);
    EXPECT_EQ(doc.BytesStored(), counter.allBytes);
    EXPECT_GE(doc.PacketsSeen(), doc.PacketsInBuffer());
    EXPECT_EQ(doc.OwnProcessor().Count(), counter.all);
    // The warm-up frames that vaned did not take from the adapter are counted as missed (with the
    // few the link itself may carry meanwhile), said in the log when first known and again at the
    // stop (once when first known at the stop).
    const std::uint64_t warmUpsStored = counter.all - kFrames;
    EXPECT_GE(doc.FramesMissed(), warmUps - warmUpsStored);
    EXPECT_LE(doc.FramesMissed(), warmUps - warmUpsStored + 10);
    if (doc.FramesMissed() == 0) {
      EXPECT_EQ(log, (std::vector<std::string>{"Start Capture", "Stop Capture"}));
    } else {
      ASSERT_GE(log.size(), 3u);
      ASSERT_LE(log.size(), 4u);
      EXPECT_EQ(log.front(), "Start Capture");
      EXPECT_EQ(log[log.size() - 2], doc.FramesMissedText());
      EXPECT_EQ(log.back(), "Stop Capture");
    }

    if (tcpdump) {
      // tcpdump writes each frame as it comes; it is stopped once it has them (or after 3 s).
      for (int i = 0; i < 300 && PcapTestFrames(pcap).size() < kFrames; ++i) std::this_thread::sleep_for(10ms);
      tcpdump->Stop();
      const auto seen = PcapTestFrames(pcap);
      EXPECT_EQ(seen.size(), kFrames) << "tcpdump saw a different number of test frames";
      EXPECT_EQ(seen, counter.numbers);
    }
  }
  CaptureNotify() = savedNeighbours;
  SaveTriggers();
  SetNetworkClassRoot({});
}

}  // namespace
}  // namespace zx

namespace zx {
namespace {

// vaned without the capture capabilities (run by a user the test picks, with none): opening the
// saved adapter shows what is missing and the command that grants it, not the general list.
TEST(CaptureDocLive, WithoutCaptureRightsTheMessageNamesWhatIsMissingAndTheFix) {
  if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
  zw::test::VethHosts hosts("r");
  if (!hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces and a veth pair here";
  zw::test::TestFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);  // the daemon's user makes its socket here
  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  SetDriverConnector({});
  // A copy of the daemon: a copy has none of the file capabilities the run command gives the
  // built one. It runs as root (the analyzer talks to no other user's vaned) without any
  // capability.
  const std::string vaned = (folder / "vaned").string();
  std::filesystem::copy_file(VANED_PATH, vaned);
  zw::test::ProgramInNamespace daemon(hosts.capture, "setpriv",
                                      {"--inh-caps=-all", "--bounding-set=-all", vaned, "--socket", socket});
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";

  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  ASSERT_TRUE(InitTaxons());
  CreateTriggers();
  zw::RecordingMessageSink sink;
  SetMessageOwner(&sink, "CableVane");
  std::filesystem::create_directories(folder / "sys" / hosts.captureIf);
  std::ofstream(folder / "sys" / hosts.captureIf / "ifindex") << "7\n";
  SetNetworkClassRoot(folder / "sys");
  PutPrefString("Adapter", "AdapterName", hosts.captureIf);
  {
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    doc.OpenAdapter();
    EXPECT_EQ(doc.Board(), nullptr);
  }
  ASSERT_FALSE(sink.shown().empty());
  const std::string& text = sink.shown().front().text;
  EXPECT_EQ(text, CannotOpenAdapterMessage(hosts.captureIf, vane::kNdisNoCaptureRights));
  // The grant names the program that runs (this vaned is not the program folder's), and what
  // starts it again: it takes up capabilities only when it starts.
  EXPECT_NE(text.find("sudo setcap cap_net_raw,cap_net_admin+ep " + vaned + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n" + vaned + " --socket " + socket + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("NDIS"), std::string::npos) << text;
  SetMessageOwner(nullptr, {});
  SetNetworkClassRoot({});
  SaveTriggers();
}

}  // namespace
}  // namespace zx
