#pragma once
// A capture document over a working board for window tests: settings in memory, the protocol
// tree, the filter document, one system interface ("eth0") behind the in-process driver, a fixed
// capture clock and the two triggers; the document's adapter dialog picks the first adapter.
// Frames indicated by the fake adapter reach the document's buffer through the receive thread.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/filters/tests/FilterTestFrames.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/RecentFiles.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "analyzer/capture/tests/InProcessDriver.h"

namespace zx::test {

class CaptureDocTestEnv {
 public:
  static constexpr std::uint64_t kSyncDriverTime = 5'000'000'000;
  static constexpr Timestamp kSyncLocalTime = 3'000'000'000'000'000;

  class FixedClock : public CaptureClockSource {
   public:
    Timestamp LocalNow() override { return kSyncLocalTime; }
    std::uint64_t DriverNow() override { return kSyncDriverTime; }
  };

  // The document's dialogs: the adapter dialog picks the first adapter, the file-open dialog is
  // cancelled, the save dialog answers `saveAs` (cancelled when empty).
  class PickFirstAdapterUi : public NullCaptureDocUi {
   public:
    std::optional<int> SelectAdapter(AdapterList& /*list*/, int /*current*/) override {
      ++asked;
      return 0;
    }
    std::optional<std::filesystem::path> ChooseFileToSave() override { return saveAs; }
    int asked = 0;
    std::optional<std::filesystem::path> saveAs;
  };

  // Everything but the document.
  void SetUpWorld() {
    savedNotify_ = CaptureNotify();
    savedSummary_ = CaptureSummary();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    // The recent files belong to the settings just replaced: whatever an earlier test opened goes.
    TheRecentFilesList().Clear();
    ASSERT_TRUE(InitTaxons());
    previousClock_ = SetCaptureClockSource(&clock_);
    SyncCaptureClock();
    CreateTriggers();
    SetMessageOwner(&sink, "CableVane");

    std::filesystem::create_directories(sys_ / "eth0");
    std::ofstream(sys_ / "eth0" / "ifindex") << "2\n";
    SetNetworkClassRoot(sys_.path());
    test::ScriptEthernetAdapter(fake_, "eth0", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    fake_.Load();
    test::ConnectToInProcessDriver(fake_);
    filters = std::make_unique<FiltDoc>();
  }

  // The world and a document whose board is open on eth0.
  void SetUpDocument() {
    SetUpWorld();
    doc = std::make_unique<zxCapDoc>(nullptr, docUi);
    doc->OpenAdapter();
    ASSERT_NE(doc->Board(), nullptr);
  }

  void TearDownWorld() {
    doc.reset();
    filters.reset();
    SaveTriggers();
    SetMessageOwner(nullptr, {});
    SetDriverConnector({});
    SetNetworkClassRoot({});
    SetCaptureClockSource(previousClock_);
    CaptureNotify() = savedNotify_;
    CaptureSummary() = savedSummary_;
  }

  // Waits until the receive thread has switched the adapter to promiscuous reception; a capture
  // the Start Capture command began then really starts at the next poll.
  void WaitUntilReceiving() {
    using namespace std::chrono_literals;
    ASSERT_TRUE(fake_.WaitUntilReceiving());
    for (int i = 0; i < 2000 && doc && doc->CaptureStartPending(); ++i) {
      doc->Poll();
      if (doc->CaptureStartPending()) std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(doc && doc->CaptureStartPending()) << "the capture did not start";
  }

  // The adapter indicates one frame of each size; waits until the buffer holds `expectedTotal`.
  void Indicate(const std::vector<std::size_t>& sizes, std::uint32_t expectedTotal) {
    using namespace std::chrono_literals;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      Bytes frame = vane::test::Frame(sizes[i], static_cast<std::uint8_t>(i));
      Put(frame, 6, kMacA);
      fake_.ndis.Indicate("eth0", frame, kSyncDriverTime + i * 1000);
    }
    for (int i = 0; i < 400 && doc->Buffer().PacketCount() < expectedTotal; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(doc->Buffer().PacketCount(), expectedTotal);
  }

  vane::test::FakeDriver& Fake() { return fake_; }

  zw::RecordingMessageSink sink;
  PickFirstAdapterUi docUi;
  std::unique_ptr<FiltDoc> filters;
  std::unique_ptr<zxCapDoc> doc;

 private:
  CaptureNotifyHooks savedNotify_;
  CaptureSummaryHooks savedSummary_;
  zw::test::TestFolder sys_;
  vane::test::FakeDriver fake_;
  FixedClock clock_;
  CaptureClockSource* previousClock_ = nullptr;
};

}  // namespace zx::test
