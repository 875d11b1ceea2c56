// The plain packet list: rows for visible packets only, hidden counts, hiding and unhiding with
// the document hook, selecting a conversation, marking the selection in the records, and the
// cell texts.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "analyzer/capture/BasicPktList.h"
#include "analyzer/base/Messages.h"
#include "platform/MessageBox.h"

namespace zx {
namespace {

using Mac = std::array<std::uint8_t, 6>;
constexpr Mac kA = {0x02, 0, 0, 0, 0, 0xA};
constexpr Mac kB = {0x02, 0, 0, 0, 0, 0xB};
constexpr Mac kC = {0x02, 0, 0, 0, 0, 0xC};

class BasicPktListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_.SetBufferSize(CaptureBuffer::kMinimumSize);
    SetMessageOwner(&sink_, "CableVane");
  }
  void TearDown() override { SetMessageOwner(nullptr, {}); }

  // Appends a 60-byte frame from `src` to `dst` with protocol `protocol`; `hidden` sets flags2 0x80.
  void Add(const Mac& dst, const Mac& src, TaxonId protocol = 1, bool hidden = false) {
    std::vector<std::uint8_t> frame(60, 0);
    std::copy(dst.begin(), dst.end(), frame.begin());
    std::copy(src.begin(), src.end(), frame.begin() + 6);
    PacketRecord header{};
    header.protocol = protocol;
    header.length = 64;
    header.flags2 = hidden ? PacketRecord::kFlag2Hidden : 0;
    header.timestamp = 1000 + buffer_.PacketCount();
    ASSERT_TRUE(buffer_.Append(header, frame, kFilterMatchAny));
  }
  void AddAllToList() {
    for (std::uint32_t i = 0; i < buffer_.PacketCount(); ++i) list_.AddPacket(i);
  }
  std::vector<std::uint32_t> RowPackets() const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t row = 0; row < list_.RowCount(); ++row) out.push_back(list_.RowPacketIndex(row));
    return out;
  }

  CaptureBuffer buffer_;
  int hookCalls_ = 0;
  BasicPktList list_{buffer_, [this] { ++hookCalls_; }};
  zw::RecordingMessageSink sink_;
};

TEST_F(BasicPktListTest, HiddenRecordsCountButGetNoRow) {
  Add(kA, kB);
  Add(kA, kB, 1, true);
  Add(kB, kA);
  AddAllToList();
  EXPECT_EQ(list_.RowCount(), 2u);
  EXPECT_EQ(list_.HiddenCount(), 1u);
  EXPECT_EQ(RowPackets(), (std::vector<std::uint32_t>{0, 2}));
  // Rows plus hidden is where the next packet to add starts.
  EXPECT_EQ(list_.RowCount() + list_.HiddenCount(), buffer_.PacketCount());
  // A row past the last is the last row; an index past the buffer adds nothing.
  EXPECT_EQ(list_.GetRowPacket(99), buffer_.GetRecord(2));
  list_.AddPacket(3);
  EXPECT_EQ(list_.RowCount(), 2u);
  list_.Clear();
  EXPECT_EQ(list_.RowCount() + list_.HiddenCount(), 0u);
  EXPECT_EQ(list_.GetRowPacket(0), nullptr);
}

TEST_F(BasicPktListTest, HideAndUnhideSetTheRecordBitAndCallTheHook) {
  struct Case {
    const char* name;
    bool hideSelected;
    std::vector<std::uint32_t> rowsAfter;
  };
  for (const Case& c : {Case{"hide selected", true, {0, 3}}, Case{"hide unselected", false, {1, 2}}}) {
    SCOPED_TRACE(c.name);
    list_.Clear();
    buffer_.SetBufferSize(CaptureBuffer::kMinimumSize);
    hookCalls_ = 0;
    for (int i = 0; i < 4; ++i) Add(kA, kB);
    AddAllToList();
    list_.SetSelected(1, true);
    list_.SetSelected(2, true);
    if (c.hideSelected) {
      list_.HideSelected();
    } else {
      list_.HideUnselected();
    }
    EXPECT_EQ(RowPackets(), c.rowsAfter);
    EXPECT_EQ(list_.HiddenCount(), 2u);
    EXPECT_EQ(list_.SelCount(), 0u);
    EXPECT_EQ(hookCalls_, 1);
    for (std::uint32_t i = 0; i < 4; ++i) {
      const bool hidden = (buffer_.GetRecord(i)->flags2 & PacketRecord::kFlag2Hidden) != 0;
      const bool shown = std::find(c.rowsAfter.begin(), c.rowsAfter.end(), i) != c.rowsAfter.end();
      EXPECT_NE(hidden, shown) << "packet " << i;
    }
    list_.UnhideAll();
    EXPECT_EQ(RowPackets(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(list_.HiddenCount(), 0u);
    EXPECT_EQ(hookCalls_, 2);
  }
}

TEST_F(BasicPktListTest, SelectRelatedTakesBothDirectionsOfTheSamePairAndProtocol) {
  Add(kA, kB);     // 0 selected
  Add(kB, kA);     // 1 the reply
  Add(kA, kB, 2);  // 2 another protocol
  Add(kA, kC);     // 3 another station
  Add(kB, kA);     // 4 the reply again
  AddAllToList();
  list_.SetSelected(0, true);
  list_.SelectRelated();
  EXPECT_EQ(list_.SelectedRows(), (std::vector<std::uint32_t>{0, 1, 4}));
  ASSERT_EQ(sink_.shown().size(), 1u);
  EXPECT_EQ(sink_.shown()[0].text, "3 of 5 packets selected.");
}

TEST_F(BasicPktListTest, MarkSelectedLeavesExactlyTheSelectedPacketsMarked) {
  for (int i = 0; i < 3; ++i) Add(kA, kB);
  buffer_.GetRecord(0)->flags2 |= PacketRecord::kFlag2Selected;  // left over from an earlier save
  AddAllToList();
  list_.SetSelected(2, true);
  list_.MarkSelectedPackets();
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ((buffer_.GetRecord(i)->flags2 & PacketRecord::kFlag2Selected) != 0, i == 2) << i;
  }
}

TEST_F(BasicPktListTest, ColumnsAndSupportedCommands) {
  Add(kA, kB);
  AddAllToList();
  EXPECT_EQ(BasicPktList::ColumnTitle(0), "Packet");
  EXPECT_EQ(BasicPktList::ColumnTitle(1), "Size");
  EXPECT_EQ(list_.CellText(0, 0), "1");
  EXPECT_EQ(list_.CellText(0, 1), "64");
  EXPECT_EQ(list_.CellText(1, 0), "");
  for (int id : {1101, 1102, 1103, 1105}) EXPECT_TRUE(list_.Supports(id)) << id;
  for (int id : {1083, 1086, 1089, 1204, 1608}) EXPECT_FALSE(list_.Supports(id)) << id;
}

}  // namespace
}  // namespace zx
