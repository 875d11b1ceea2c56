#pragma once
// What the statistics tests share: a processor chain over hand-made records (each record in a
// heap block of exactly its bytes, so a read past them is caught by the address sanitizer), a
// view that records the documents' notices, and the settings and protocol tree set up.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/base/DocView.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/filters/tests/FilterTestFrames.h"
#include "analyzer/stats/StatDoc.h"
#include "platform/SettingsStore.h"

namespace zx::test {

// Settings in memory and the protocol tree, once per test.
inline void StatsWorld() {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  ASSERT_TRUE(InitTaxons());
}

// A test in the Token Ring edition (settings and protocol tree as StatsWorld makes them); the
// previous edition comes back afterwards.
class RingStatsWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StatsWorld();
    previous_ = &CurrentEdition();
    SelectEdition(TokenRingEdition());
  }
  void TearDown() override { SelectEdition(*previous_); }

 private:
  const Edition* previous_ = nullptr;
};

// The records of a buffer, fed to the processors like the capture document's poll does.
class RecordChain : public PktProcMgr {
 public:
  const PacketRecord* GetRecord(std::uint32_t index) override {
    return index < records_.size() ? &**records_[index] : nullptr;
  }
  std::uint32_t GetPacketCount() override { return static_cast<std::uint32_t>(records_.size()); }

  // Stores a frame (classified by the protocol tree unless `protocol` is given) and hands it to
  // the active processors.
  void Add(const Bytes& frame, std::uint8_t flags = 0, long held = -1, int protocol = -1) {
    const std::size_t keep = held < 0 ? frame.size() : static_cast<std::size_t>(held);
    const TaxonId id = protocol >= 0 ? static_cast<TaxonId>(protocol)
                                     : GetPacketTaxonId(frame.data(), std::min(keep, frame.size()));
    records_.push_back(std::make_unique<OwnedRecord>(frame, flags, id, held));
    Packet packet(**records_.back(), static_cast<std::int32_t>(records_.size() - 1), kFilterMatchAny,
                  kSummaryNotAsked);
    DispatchPacket(packet);
  }
  // Catches every pending processor up.
  void CatchUpAll() {
    for (int i = 0; i < 100 && FirstPending() != nullptr; ++i) CatchUp();
  }

 private:
  std::vector<std::unique_ptr<OwnedRecord>> records_;
};

// A view that keeps every notice as text: "1001 <value>" etc.
class NoticeRecorder : public TView {
 public:
  explicit NoticeRecorder(TDocument& doc) : TView(doc) {}
  std::string_view GetViewName() const override { return "Recorder"; }
  void VnNotify(std::int32_t code, std::intptr_t param) override {
    std::string line = std::to_string(code);
    if (param != 0) line += " " + FormatMediaSpec(reinterpret_cast<const TMediaStat*>(param)->Spec());
    notices.push_back(line);
    if (code == kStatReset && onReset) onReset();
  }
  std::vector<std::string> notices;
  std::function<void()> onReset;
};

}  // namespace zx::test
