// The capture option dialogs' models: ranges checked at OK in their order whether or not an edit
// is enabled, the resize question, the order of the writes, and the network speed's radios.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureOptions.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class PrefWrites : public TListener {
 public:
  void Notify(std::int32_t code, std::intptr_t param) override {
    if (code == PrefChangedCode) names.emplace_back(PrefNameFromParam(param));
  }
  std::vector<std::string> names;
};

class CaptureOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    AddPrefsListener(&writes_);
  }
  void TearDown() override { RemovePrefsListener(&writes_); }
  PrefWrites writes_;
};

TEST(ParseDecimalEdit, TakesOnlyWholeDecimalNumbers) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  } const cases[] = {{"64", 64},       {" 1518 ", 1518}, {"+14", 14},         {"-3", -3}, {"", std::nullopt},
                     {"12a", std::nullopt}, {"0x10", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseDecimalEdit(c.text), c.value) << c.text;
}

TEST_F(CaptureOptionsTest, EachEditIsCheckedAgainstItsRangeEvenWhenDisabled) {
  struct Case {
    const char* maxFile;
    const char* slice;
    const char* buffer;
    int failedEdit;  // 0: accepted
  } const cases[] = {
      {"10", "64", "1024", 0},       {"1", "14", "256", 0},          {"10000", "1518", "4096", 0},
      {"0", "64", "1024", 109},      {"10001", "64", "1024", 109},   {"10", "13", "1024", 113},
      {"10", "1519", "1024", 113},   {"10", "64", "255", 116},       {"10", "64", "8193", 116},
      {"", "64", "1024", 109},       {"x", "13", "255", 109},        {"10", "13", "255", 113},
  };
  for (const Case& c : cases) {
    TCaptureOptionsModel model(8192);
    model.slicingOn = false;  // the slice edit is disabled, and still checked
    model.maxFileSizeText = c.maxFile;
    model.sliceLengthText = c.slice;
    model.bufferSizeText = c.buffer;
    writes_.names.clear();
    const auto outcome = model.Ok([] { return true; });
    EXPECT_EQ(outcome.failedEdit, c.failedEdit) << c.maxFile << "/" << c.slice << "/" << c.buffer;
    if (c.failedEdit != 0) {
      EXPECT_EQ(outcome.result, TCaptureOptionsModel::CloseResult::StayOpen);
      EXPECT_TRUE(writes_.names.empty()) << "nothing is written after a failed check";
    }
    SetPrefsStores(zw::SettingsStore::InMemory());
  }
  TCaptureOptionsModel model(8192);
  model.sliceLengthText = "13";
  EXPECT_EQ(model.Ok({}).error, "Value is not in the range 14 to 1518.");

  // The Token Ring edition slices from 18 to 18000 bytes.
  SelectEdition(TokenRingEdition());
  for (const auto& [slice, failedEdit] : {std::pair{"18000", 0}, std::pair{"18", 0}, std::pair{"17", 113},
                                          std::pair{"18001", 113}}) {
    TCaptureOptionsModel ring(8192);
    ring.sliceLengthText = slice;
    ring.bufferSizeText = "1024";
    EXPECT_EQ(ring.Ok([] { return true; }).failedEdit, failedEdit) << slice;
    SetPrefsStores(zw::SettingsStore::InMemory());
  }
  SelectEdition(EthernetEdition());
}

TEST_F(CaptureOptionsTest, TheLargestBufferIsThePhysicalMemory) {
  const long long memory = PhysicalMemoryKB();
  ASSERT_GE(memory, kMinBufferSizeKB);
  TCaptureOptionsModel model;
  EXPECT_EQ(model.BufferRange().low, 256);
  EXPECT_EQ(model.BufferRange().high, memory);
  model.bufferSizeText = std::to_string(memory + 1);
  EXPECT_EQ(model.Ok([] { return true; }).failedEdit, 116);
}

TEST_F(CaptureOptionsTest, ChangingOnlyTheSliceWritesFiveValuesWithoutAsking) {
  TCaptureOptionsModel model(8192);
  model.sliceLengthText = "100";
  bool asked = false;
  const auto outcome = model.Ok([&] { return asked = true; });
  EXPECT_EQ(outcome.result, TCaptureOptionsModel::CloseResult::Closed);
  EXPECT_FALSE(asked);
  EXPECT_EQ(writes_.names,
            (std::vector<std::string>{"StopWhenFull", "DiscardWhenFull", "MaxFileSize", "SlicingOn", "SliceLength"}));
  EXPECT_EQ(GetPrefInt("Capture", "SliceLength", 0), 100);
}

TEST_F(CaptureOptionsTest, ANewBufferSizeAsksAndNoWritesNothing) {
  TCaptureOptionsModel model(8192);
  model.bufferSizeText = "2048";
  model.stopWhenFull = false;
  writes_.names.clear();
  EXPECT_EQ(model.Ok([] { return false; }).result, TCaptureOptionsModel::CloseResult::StayOpen);
  EXPECT_TRUE(writes_.names.empty());
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 0), 1024);

  EXPECT_EQ(model.Ok([] { return true; }).result, TCaptureOptionsModel::CloseResult::Closed);
  EXPECT_EQ(writes_.names, (std::vector<std::string>{"BufferSize", "StopWhenFull", "DiscardWhenFull", "MaxFileSize",
                                                     "SlicingOn", "SliceLength"}));
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 0), 2048);
  EXPECT_EQ(GetPrefInt("Capture", "StopWhenFull", 1), 0);
}

TEST_F(CaptureOptionsTest, EnablingFollowsTheRadiosAndTheCheckBox) {
  PutPrefInt("Capture", "DiscardWhenFull", 0);  // "Store all packets to disk" already chosen
  TCaptureOptionsModel model(8192);
  EXPECT_TRUE(model.stopWhenFull);
  EXPECT_FALSE(model.FullGroupEnabled());
  EXPECT_TRUE(model.FileControlsEnabled());
  model.stopWhenFull = false;
  EXPECT_TRUE(model.FullGroupEnabled());
  model.stopWhenFull = true;  // the group goes grey, the file controls stay as they were
  EXPECT_FALSE(model.FullGroupEnabled());
  EXPECT_TRUE(model.FileControlsEnabled());
  EXPECT_FALSE(model.SliceEditEnabled());
  model.slicingOn = true;
  EXPECT_TRUE(model.SliceEditEnabled());
}

TEST_F(CaptureOptionsTest, SetFileForcesThePacketExtension) {
  TCaptureOptionsModel model(8192);
  model.SetQuickSaveFile("/home/u/traces/monday.cap");
  EXPECT_EQ(GetPrefString("Capture", "QuickSaveFileName", ""), "/home/u/traces/monday.pkt");
  model.SetQuickSaveFile("/home/u/traces/tuesday");
  EXPECT_EQ(model.quickSaveFileName, "/home/u/traces/tuesday.pkt");
}

TEST(NetworkSpeedModel, RadiosAndTheOtherSpeed) {
  struct Case {
    Medium medium;
    int stored;
    TNetworkSpeedModel::Choice choice;
  } const cases[] = {{Medium::Ethernet, 0, TNetworkSpeedModel::kAuto},
                     {Medium::Ethernet, 10000, TNetworkSpeedModel::kSlow},
                     {Medium::Ethernet, 100000, TNetworkSpeedModel::kFast},
                     {Medium::Ethernet, 4000, TNetworkSpeedModel::kOther},
                     {Medium::TokenRing, 0, TNetworkSpeedModel::kAuto},
                     {Medium::TokenRing, 4000, TNetworkSpeedModel::kSlow},
                     {Medium::TokenRing, 16000, TNetworkSpeedModel::kFast},
                     {Medium::TokenRing, 10000, TNetworkSpeedModel::kOther},
                     {Medium::TokenRing, 100000, TNetworkSpeedModel::kOther}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.medium == Medium::TokenRing ? "ring " : "ethernet ") << c.stored);
    const TNetworkSpeedModel model(c.stored, c.medium);
    EXPECT_EQ(model.choice, c.choice);
    EXPECT_EQ(model.OtherEditEnabled(), c.choice == TNetworkSpeedModel::kOther);
    EXPECT_EQ(model.otherText, std::to_string(c.stored));
    EXPECT_EQ(model.Ok(), c.stored);
  }
  EXPECT_EQ(LineSpeedChoicesFor(Medium::TokenRing).slowText, "4 Mbits/s");
  EXPECT_EQ(LineSpeedChoicesFor(Medium::TokenRing).fastText, "16 Mbits/s");
  EXPECT_EQ(LineSpeedChoicesFor(Medium::Ethernet).fastText, "100 Mbits/s");
  TNetworkSpeedModel ring(10000, Medium::TokenRing);
  ring.choice = TNetworkSpeedModel::kFast;
  EXPECT_EQ(ring.Ok(), 16000);
  TNetworkSpeedModel model(4000, Medium::Ethernet);
  model.choice = TNetworkSpeedModel::kFast;
  EXPECT_EQ(model.Ok(), 100000);
  model.choice = TNetworkSpeedModel::kOther;
  for (const char* bad : {"1000001", "-1", "fast"}) {
    model.otherText = bad;
    std::string error;
    EXPECT_EQ(model.Ok(&error), std::nullopt) << bad;
    EXPECT_EQ(error, "Value is not in the range 0 to 1000000.");
  }
}

}  // namespace
}  // namespace zx
