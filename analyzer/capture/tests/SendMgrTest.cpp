// The send manager over a board on the in-process driver: the send packet's file, sends that
// report what went out, bursts bounded and halted, a failing adapter, a fired trigger that
// transmits, and the send options.
#include "analyzer/capture/SendMgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "analyzer/filters/tests/FilterTestFrames.h"
#include "analyzer/base/Edition.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/capture/tests/InProcessDriver.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

const StationAddress kOwn = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

class SendMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    std::filesystem::create_directories(sys_ / "eth0");
    std::ofstream(sys_ / "eth0" / "ifindex") << "2\n";
    SetNetworkClassRoot(sys_.path());
    test::ScriptEthernetAdapter(fake_, "eth0", kOwn);
    fake_.Load();
    test::ConnectToInProcessDriver(fake_);
    adapter_ = TAdapterInfo(AdapterKeyName{'2'});
    ASSERT_TRUE(adapter_.Probe());
    board_ = std::make_unique<TBoard>(adapter_);
    ASSERT_TRUE(board_->Init());
  }
  void TearDown() override {
    board_.reset();
    SetDriverConnector({});
    SetNetworkClassRoot({});
  }
  std::size_t SentCount() { return fake_.ndis.Sent("eth0").size(); }

  zw::test::TestFolder sys_, data_;
  vane::test::FakeDriver fake_;
  TAdapterInfo adapter_{AdapterKeyName{'2'}};
  std::unique_ptr<TBoard> board_;
  const Bytes frame_ = test::EtherFrame(test::kMacB, test::kMacA, 0x0800, 60);
};

TEST_F(SendMgrTest, TheSendPacketIsKeptInAPrivateFileAndReadBack) {
  const auto file = data_ / "CONFIG/SndPkt.dat";
  {
    TSendMgr mgr(*board_, file);
    EXPECT_TRUE(mgr.SendPacket().empty());
    ASSERT_TRUE(mgr.SetSendPacket(frame_));
    EXPECT_EQ(mgr.SendPacket(), frame_);
    EXPECT_FALSE(mgr.SetSendPacket(Bytes(kMaxSendPacketBytes + 1, 1))) << "beyond what the editor holds";
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TSendMgr again(*board_, file);
  EXPECT_EQ(again.SendPacket(), frame_);
  // An unwritable folder: the old packet stays, in memory and on disk.
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::string error;
  if (::geteuid() != 0) {
    EXPECT_FALSE(again.SetSendPacket(Bytes{1, 2, 3}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(again.SendPacket(), frame_);
  }
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(DefaultSendPacketFile(), EthernetEdition().UserDataFolder() / "CONFIG" / "SndPkt.dat");
}

TEST_F(SendMgrTest, SendsArriveByteForByteAndTheCheckSequenceIsDroppedOnRequest) {
  TSendMgr mgr(*board_, data_ / "SndPkt.dat");
  ASSERT_TRUE(mgr.SetSendPacket(frame_));
  EXPECT_EQ(mgr.SendCurrent(3), 3);
  ASSERT_EQ(SentCount(), 3u);
  EXPECT_EQ(fake_.ndis.Sent("eth0")[2], frame_);
  PutPrefInt("Send", "SendNoFCS", 1);
  EXPECT_EQ(mgr.SendCurrent(1), 1);
  EXPECT_EQ(fake_.ndis.Sent("eth0")[3], Bytes(frame_.begin(), frame_.end() - 4));
  EXPECT_EQ(mgr.Send({}, 2), 0) << "an empty frame sends nothing";
  EXPECT_EQ(mgr.FramesSent(), 4u);
  EXPECT_EQ(mgr.FramesFailed(), 2u);
}

TEST_F(SendMgrTest, AFailingAdapterIsReportedAndEndsRepeatedSending) {
  fake_.ndis.Script("eth0").sendStatus = vane::kNdisFailure;
  TSendMgr mgr(*board_, data_ / "SndPkt.dat");
  ASSERT_TRUE(mgr.SetSendPacket(frame_));
  EXPECT_EQ(mgr.SendCurrent(2), 0);
  EXPECT_EQ(mgr.FramesFailed(), 2u);
  PutPrefInt("Send", "SendBurstCount", 4);
  PutPrefInt("Send", "SendInterval", 1);
  ASSERT_TRUE(mgr.StartSending());
  for (int i = 0; i < 500 && mgr.IsSending(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(mgr.IsSending());
  EXPECT_TRUE(mgr.StoppedByFailure());
  EXPECT_EQ(mgr.BurstsSent(), 1u);
  EXPECT_EQ(mgr.FramesFailed(), 6u);
}

TEST_F(SendMgrTest, RepeatedBurstsAreWholeAndStopWhenHalted) {
  TSendMgr mgr(*board_, data_ / "SndPkt.dat");
  EXPECT_FALSE(mgr.StartSending()) << "no send packet yet";
  ASSERT_TRUE(mgr.SetSendPacket(frame_));
  PutPrefInt("Send", "SendBurstCount", 7);
  PutPrefInt("Send", "SendInterval", 40);
  ASSERT_TRUE(mgr.StartSending());
  EXPECT_TRUE(mgr.IsSending());
  EXPECT_FALSE(mgr.StartSending()) << "already running";
  for (int i = 0; i < 1000 && mgr.BurstsSent() < 3; ++i) std::this_thread::sleep_for(2ms);
  mgr.HaltSending();
  EXPECT_FALSE(mgr.IsSending());
  const std::uint64_t bursts = mgr.BurstsSent();
  EXPECT_GE(bursts, 3u);
  EXPECT_EQ(SentCount(), bursts * 7) << "every burst went out whole";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(SentCount(), bursts * 7) << "nothing after the halt";
  EXPECT_EQ(mgr.FramesFailed(), 0u);
}

TEST_F(SendMgrTest, SettingsOutsideTheirRangesAreKeptToThem) {
  struct Case {
    int stored;
    int burst;
    int interval;
  } const cases[] = {{0, 1, 1}, {-5, 1, 1}, {100001, 100000, 32767}, {5, 5, 5}};
  for (const Case& c : cases) {
    PutPrefInt("Send", "SendBurstCount", c.stored);
    PutPrefInt("Send", "SendInterval", c.stored);
    EXPECT_EQ(SendBurstCountPref(), c.burst) << c.stored;
    EXPECT_EQ(SendIntervalPref(), c.interval) << c.stored;
  }
}

TEST_F(SendMgrTest, DestroyingTheManagerStopsItsBursts) {
  auto mgr = std::make_unique<TSendMgr>(*board_, data_ / "SndPkt.dat");
  ASSERT_TRUE(mgr->SetSendPacket(frame_));
  PutPrefInt("Send", "SendBurstCount", 100000);
  PutPrefInt("Send", "SendInterval", 32767);
  ASSERT_TRUE(mgr->StartSending());
  for (int i = 0; i < 500 && SentCount() < 5; ++i) std::this_thread::sleep_for(1ms);
  const auto start = std::chrono::steady_clock::now();
  mgr.reset();  // a halt between two sends of a long burst
  EXPECT_LT(std::chrono::steady_clock::now() - start, 16s);  // not the 32.767-s interval
  const std::size_t sent = SentCount();
  EXPECT_LT(sent, 100000u);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(SentCount(), sent);
}

// A trigger that fires with Transmit set sends through the send manager: one packet, or the
// repeated bursts; what could not go out is written to the notification log.
TEST_F(SendMgrTest, AFiredTriggerTransmitsThroughTheSendManager) {
  CaptureNotifyHooks saved = CaptureNotify();
  std::vector<std::string> logged;
  CaptureNotify().writeLogStamped = [&](std::string_view text) {
    logged.emplace_back(text);
    return 0;
  };
  PutPrefInt("Send", "SendBurstCount", 2);
  PutPrefInt("Send", "SendInterval", 1);
  TSendMgr mgr(*board_, data_ / "SndPkt.dat");
  Trigger trigger;
  trigger.name = std::string(kStopTriggerName);
  trigger.isStart = false;

  trigger.Fire(&mgr);
  EXPECT_EQ(SentCount(), 0u) << "Transmit off";
  trigger.Transmit = true;
  trigger.TransmitOne = true;
  trigger.Fire(&mgr);
  EXPECT_EQ(SentCount(), 0u);
  EXPECT_EQ(logged, std::vector<std::string>{"Stop Trigger: There is no send packet to send."});

  ASSERT_TRUE(mgr.SetSendPacket(frame_));
  logged.clear();
  trigger.Fire(&mgr);
  ASSERT_EQ(SentCount(), 1u) << "one packet only";
  EXPECT_EQ(fake_.ndis.Sent("eth0")[0], frame_);
  EXPECT_FALSE(mgr.IsSending());

  trigger.TransmitOne = false;  // "Initiate send"
  trigger.Fire(&mgr);
  EXPECT_TRUE(mgr.IsSending());
  trigger.Fire(&mgr);  // fires again while the send runs: it goes on
  EXPECT_TRUE(mgr.IsSending());
  for (int i = 0; i < 500 && mgr.BurstsSent() < 2; ++i) std::this_thread::sleep_for(2ms);
  mgr.HaltSending();
  EXPECT_GE(mgr.BurstsSent(), 2u);
  EXPECT_TRUE(logged.empty());

  fake_.ndis.Script("eth0").sendStatus = vane::kNdisFailure;
  trigger.TransmitOne = true;
  trigger.Fire(&mgr);
  EXPECT_EQ(logged, std::vector<std::string>{"Stop Trigger: The packet could not be sent."});
  CaptureNotify() = saved;
}

TEST(SendOptionsModel, BothValuesAreCheckedBeforeAnythingIsStored) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  struct Case {
    const char* burst;
    const char* interval;
    int failedEdit;
  } const cases[] = {{"0", "1000", 101}, {"100001", "1000", 101}, {"5", "32768", 103},
                     {"5", "0", 103},   {"1", "1", 0},           {"100000", "32767", 0}};
  for (const Case& c : cases) {
    PutPrefInt("Send", "SendBurstCount", 5);
    PutPrefInt("Send", "SendInterval", 1000);
    TSendOptionsModel model;
    EXPECT_EQ(model.burstText, "5");
    EXPECT_EQ(model.intervalText, "1000");
    model.burstText = c.burst;
    model.intervalText = c.interval;
    int failed = 0;
    std::string error;
    EXPECT_EQ(model.Ok(&failed, &error), c.failedEdit == 0) << c.burst << "/" << c.interval;
    EXPECT_EQ(failed, c.failedEdit);
    if (c.failedEdit != 0) {
      EXPECT_EQ(GetPrefInt("Send", "SendBurstCount", 0), 5);
      EXPECT_EQ(GetPrefInt("Send", "SendInterval", 0), 1000);
    } else {
      EXPECT_EQ(std::to_string(GetPrefInt("Send", "SendBurstCount", 0)), c.burst);
    }
  }
}

}  // namespace
}  // namespace zx
