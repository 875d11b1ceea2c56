// A replayed Token Ring captured end to end: vaned runs in a test namespace with the replay back
// end presenting the ring trace (a pcap of link type 6) as adapter "tr0". The Ethernet edition
// refuses the adapter for its medium; the Token Ring edition opens it, captures every frame
// through the driver's ring and the receive path, and what it stores (bytes, status, addresses,
// routing and classification) agrees with the trace and with tshark's reading of it. Skipped
// unless the test may create namespaces and tshark is installed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RingTshark.h"
#include "TraceTestSupport.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/capture/tests/LiveTestFrames.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace zx {
namespace {

using namespace std::chrono_literals;

class TokenRingReplay : public ::testing::Test {
 protected:
  void TearDown() override {
    SetMessageOwner(nullptr, {});
    SetDriverConnector({});
    SetNetworkClassRoot({});
    SelectEdition(EthernetEdition());
    ReloadTaxonsForEdition();
  }

  // The edition's settings in memory, with the replayed adapter saved as the one to open.
  static void UseEdition(const Edition& edition) {
    SelectEdition(edition);
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(edition);
    ASSERT_TRUE(ReloadTaxonsForEdition());
    PutPrefString("Adapter", "AdapterName", "tr0");
    PutPrefInt("Capture", "BufferSize", 1024);
  }
};

TEST_F(TokenRingReplay, TheRingEditionCapturesAReplayedRingThroughVaned) {
  if (!zw::test::RunningAsRoot()) GTEST_SKIP() << "needs root to create network namespaces";
  if (!test::HaveTool("tshark")) GTEST_SKIP() << "needs tshark";
  zw::test::VethHosts hosts("q");
  if (!hosts.Ok()) GTEST_SKIP() << "cannot create network namespaces here";

  const std::filesystem::path trace = test::TraceData("ring.pcap");
  std::string error;
  const auto frames = zw::ReadTrace(trace, error);
  ASSERT_TRUE(frames) << error;
  ASSERT_EQ(frames->linkType, 6u);

  zw::test::TestFolder folder;
  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  SetDriverConnector({});
  zw::test::ProgramInNamespace vaned(hosts.capture, VANED_PATH,
                                     {"--socket", socket, "--backend", "replay", "--replay", "tr0=" + trace.string(),
                                      "--replay-fast"});
  ASSERT_TRUE(test::WaitForDriver()) << "vaned did not come up";

  // The system's view of the adapter: an IEEE 802 link.
  std::filesystem::create_directories(folder / "sys" / "tr0");
  std::ofstream(folder / "sys" / "tr0" / "ifindex") << "7\n";
  std::ofstream(folder / "sys" / "tr0" / "type") << "6\n";
  SetNetworkClassRoot(folder / "sys");
  zw::RecordingMessageSink sink;

  // The Ethernet edition lists the adapter as another medium and does not open it.
  UseEdition(EthernetEdition());
  SetMessageOwner(&sink, "CableVane");
  {
    FiltDoc filters;
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    doc.OpenAdapter();
    EXPECT_EQ(doc.Board(), nullptr);
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "The adapter \"tr0\" does not support Ethernet.");
  }
  sink.Clear();

  // The Token Ring edition captures it.
  UseEdition(TokenRingEdition());
  SetMessageOwner(&sink, "RingVane");
  CreateTriggers();
  {
    FiltDoc filters;
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    doc.OpenAdapter();
    ASSERT_NE(doc.Board(), nullptr) << (sink.shown().empty() ? "" : sink.shown()[0].text);
    EXPECT_EQ(doc.Board()->GetMedium(), 1);
    doc.ResetBuffer(true);
    doc.StartCapture(false);
    ASSERT_TRUE(doc.IsCapturing());
    const std::uint32_t want = static_cast<std::uint32_t>(frames->frames.size());
    for (int i = 0; i < 500 && doc.Buffer().PacketCount() < want; ++i) {
      doc.Poll();
      std::this_thread::sleep_for(10ms);
    }
    doc.StopCapture();
    doc.Poll();
    EXPECT_TRUE(sink.shown().empty());

    const CaptureBuffer& buffer = doc.Buffer();
    ASSERT_EQ(buffer.PacketCount(), want);
    for (std::uint32_t i = 0; i < want; ++i) {
      SCOPED_TRACE(i);
      const PacketRecord& r = *buffer.GetRecord(i);
      const std::vector<std::uint8_t>& sent = frames->frames[i].bytes;
      // The record counts (and holds) the check sequence after the frame.
      const std::size_t length = sent.size() + 4;
      ASSERT_EQ(r.HeldLength(), length);
      EXPECT_EQ(std::vector<std::uint8_t>(r.Bytes(), r.Bytes() + sent.size()), sent);
      // The receive path's marks: routed, runt (nothing here is the station's own), oversize.
      std::uint8_t flags = (sent[8] & 0x80) ? PacketRecord::kFlagRouted : 0;
      if (length < 64) flags |= PacketRecord::kFlagRunt;
      if (length > 1518) flags |= PacketRecord::kFlagOversize;
      EXPECT_EQ(r.flags, flags);
      EXPECT_EQ(r.length, length);
    }
    EXPECT_TRUE(test::ExpectRingTraceAgreesWithTshark(
        trace, buffer.PacketCount(), [&](std::size_t i) -> const PacketRecord& {
          return *buffer.GetRecord(static_cast<std::uint32_t>(i));
        }));
  }
  SaveTriggers();
}

}  // namespace
}  // namespace zx
