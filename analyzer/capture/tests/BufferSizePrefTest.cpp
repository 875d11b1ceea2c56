// The buffer-size preference: kilobytes to bytes with the 256 KB floor and the 4 GiB cap, the
// default written back, the fall-back to 256 KB on allocation failure (written to the
// preference) and the process exit with -1 when even that fails.

#include "analyzer/capture/BufferSizePref.h"

#include <gtest/gtest.h>

#include <climits>

#include "TestAllocators.h"
#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

TEST(BufferBytesFromPref, KilobytesBecomeBytesWithinTheLimits) {
  struct Case {
    int kilobytes;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {2, 262'144},  {256, 262'144}, {257, 263'168}, {1024, 1'048'576},
      {0, 262'144},  {-5, 262'144},  {INT_MIN, 262'144},
      {4 * 1024 * 1024, CaptureBuffer::kMaximumSize},  // 4 GiB
      {INT_MAX, CaptureBuffer::kMaximumSize},
  };
  for (const Case& c : cases) EXPECT_EQ(BufferBytesFromPref(c.kilobytes), c.bytes) << c.kilobytes;
}

int exitCalls = 0;
int lastExitCode = 0;
void RecordExit(int code) {
  ++exitCalls;
  lastExitCode = code;
}

class BufferSizePrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    exitCalls = 0;
    lastExitCode = 0;
  }
  void TearDown() override { SetPrefsStores(nullptr); }

  test::ScriptedAllocator allocator;
  CaptureBuffer buffer{allocator};
};

TEST_F(BufferSizePrefTest, DefaultIsOneMegabyteAndIsWrittenBack) {
  EXPECT_EQ(SetBufferSizeFromPrefs(buffer, RecordExit), 1'048'576u);
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", -1), 1024);
  EXPECT_EQ(allocator.asked, std::vector<std::size_t>{1'048'576 + 44});
  EXPECT_EQ(exitCalls, 0);
}

TEST_F(BufferSizePrefTest, TwoKilobytesStillGiveTheSmallestBuffer) {
  PutPrefInt("Capture", "BufferSize", 2);
  EXPECT_EQ(SetBufferSizeFromPrefs(buffer, RecordExit), 262'144u);
  EXPECT_EQ(buffer.FreeSpace(), 262'144u);
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", -1), 2);  // the preference itself is left alone
}

TEST_F(BufferSizePrefTest, FailureFallsBackToTheSmallestBufferAndRemembersIt) {
  PutPrefInt("Capture", "BufferSize", 65536);
  allocator.failures = {true};
  EXPECT_EQ(SetBufferSizeFromPrefs(buffer, RecordExit), 262'144u);
  EXPECT_EQ(allocator.asked, (std::vector<std::size_t>{65536u * 1024 + 44, 262'144 + 44}));
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", -1), 256);
  EXPECT_EQ(exitCalls, 0);
  EXPECT_TRUE(buffer.HasBuffer());
}

TEST_F(BufferSizePrefTest, SecondFailureEndsTheProcessWithMinusOne) {
  allocator.failures = {true, true};
  EXPECT_EQ(SetBufferSizeFromPrefs(buffer, RecordExit), 0u);
  EXPECT_EQ(exitCalls, 1);
  EXPECT_EQ(lastExitCode, -1);
  EXPECT_FALSE(buffer.HasBuffer());
}

TEST_F(BufferSizePrefTest, ResizingFromThePreferenceEmptiesTheBuffer) {
  SetBufferSizeFromPrefs(buffer, RecordExit);
  PacketRecord header{};
  header.length = 64;
  std::vector<std::uint8_t> bytes(64);
  ASSERT_TRUE(buffer.Append(header, bytes, kFilterMatchAny));
  PutPrefInt("Capture", "BufferSize", 512);
  EXPECT_EQ(SetBufferSizeFromPrefs(buffer, RecordExit), 524'288u);
  EXPECT_EQ(buffer.PacketCount(), 0u);
  EXPECT_EQ(buffer.FreeSpace(), 524'288u);
  EXPECT_EQ(allocator.live, 1);
}

}  // namespace
}  // namespace zx
