// The statistics document base: joining the capture document's chain counts the buffer from
// packet 0, moving away leaves the chain, and a pack limits what it sees.
#include "analyzer/stats/StatDoc.h"

#include <gtest/gtest.h>

#include <vector>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class CountingStatDoc : public TStatDoc {
 public:
  void ProcessPacket(Packet& packet) override { lengths.push_back(packet.Record().length); }
  void Reset(bool clear) override {
    TStatDoc::Reset(clear);
    lengths.clear();
  }
  std::vector<std::uint16_t> lengths;
};

TEST(StatDoc, JoinsTheCaptureDocumentsChainAndCountsTheBufferAgain) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  PutPrefInt("Capture", "BufferSize", 256);
  NullCaptureDocUi ui;
  zxCapDoc doc(nullptr, ui);
  for (std::uint16_t length : {std::uint16_t{60}, std::uint16_t{70}, std::uint16_t{80}}) {
    std::vector<std::uint8_t> bytes(length, 0);
    PacketRecord header{};
    header.length = length;
    ASSERT_TRUE(doc.Buffer().AppendLoaded(header, bytes));
    doc.AddLoaded(1, length, length);
  }
  doc.Poll();

  CountingStatDoc stats;
  EXPECT_EQ(stats.CaptureDoc(), nullptr);
  EXPECT_EQ(stats.Manager(), nullptr);
  stats.SetCaptureDoc(&doc);
  EXPECT_EQ(stats.CaptureDoc(), &doc);
  EXPECT_TRUE(doc.IsPending(&stats));
  EXPECT_EQ(stats.Count(), 0u);
  for (int i = 0; i < 5 && doc.IsPending(&stats); ++i) doc.Poll();
  EXPECT_TRUE(doc.IsActive(&stats));
  EXPECT_EQ(stats.lengths, (std::vector<std::uint16_t>{60, 70, 80}));
  EXPECT_EQ(std::count(PrefsBroadcaster().Listeners().begin(), PrefsBroadcaster().Listeners().end(),
                       static_cast<TListener*>(&stats)),
            1);

  // Joining again restarts the count from packet 0.
  stats.SetCaptureDoc(&doc);
  for (int i = 0; i < 5 && doc.IsPending(&stats); ++i) doc.Poll();
  EXPECT_EQ(stats.lengths.size(), 3u);

  stats.SetCaptureDoc(nullptr);
  EXPECT_EQ(stats.Manager(), nullptr);
  EXPECT_FALSE(doc.IsActive(&stats));
}

}  // namespace
}  // namespace zx
