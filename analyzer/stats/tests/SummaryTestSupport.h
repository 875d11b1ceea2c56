#pragma once
// What the summary statistics tests share: settings in memory for an edition, a capture document
// whose buffer takes hand-made packets, a fixed clock, and the summary manager stopped after
// each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/stats/SummaryStats.h"
#include "platform/SettingsStore.h"

namespace zx::test {

inline std::int64_t gSummaryNow = 1'700'000'000;
inline std::int64_t SummaryTestNow() { return gSummaryNow; }

class SummaryDocTest : public ::testing::Test {
 public:
  using Bytes = std::vector<std::uint8_t>;

 protected:
  void SetUp() override { Begin(EthernetEdition()); }
  void TearDown() override { End(); }

  void Begin(const Edition& edition) {
    SelectEdition(edition);
    SetNumberFormatSettings(NumberFormatSettings{});
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(edition);
    PutPrefInt("Capture", "BufferSize", 256);
    previousClock_ = SetSummaryClock(&SummaryTestNow);
    doc_ = std::make_unique<zxCapDoc>(nullptr, ui_);
  }
  void End() {
    StopSummaryStats();
    doc_.reset();
    SetSummaryClock(previousClock_);
    SelectEdition(EthernetEdition());
  }

  // Loads one packet of record length `length` whose frame starts with `frame`.
  void Load(std::uint16_t length, const Bytes& frame = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}) {
    Bytes bytes(length, 0);
    std::copy(frame.begin(), frame.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(frame.size()), length), bytes.begin());
    PacketRecord header{};
    header.length = length;
    ASSERT_TRUE(doc_->Buffer().AppendLoaded(header, bytes));
    doc_->AddLoaded(1, length, length);
  }
  // Polls until every processor is fed.
  void Dispatch() {
    for (int i = 0; i < 10 && (doc_->FirstPending() || doc_->DispatchedCount() < doc_->GetPacketCount()); ++i) doc_->Poll();
  }

  NullCaptureDocUi ui_;
  std::unique_ptr<zxCapDoc> doc_;
  SummaryClock previousClock_ = nullptr;
};

}  // namespace zx::test
