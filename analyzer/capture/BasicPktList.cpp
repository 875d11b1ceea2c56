#include "analyzer/capture/BasicPktList.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <tuple>

#include "analyzer/capture/CaptureClock.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/NumberFormat.h"
#include "platform/MessageBox.h"

namespace zx {

namespace {

using MacAddress = std::array<std::uint8_t, 6>;

// The station pair and protocol a packet belongs to, the pair in a fixed order so that both
// directions of a conversation give the same key. False when the frame is shorter than the two
// addresses.
bool ConversationKey(const PacketRecord& record, std::tuple<MacAddress, MacAddress, TaxonId>& key) {
  MacAddress destination{};
  MacAddress source{};
  const zw::ByteView data = record.Data();
  if (!data.TryCopy(0, 6, destination.data()) || !data.TryCopy(6, 6, source.data())) return false;
  if (source < destination) std::swap(source, destination);
  key = {destination, source, record.protocol};
  return true;
}

}  // namespace

BasicPktList::BasicPktList(CaptureBuffer& buffer, std::function<void()> hiddenChanged)
    : buffer_(buffer), hiddenChanged_(std::move(hiddenChanged)) {}

std::vector<std::uint32_t> BasicPktList::SelectedRows() const {
  std::vector<std::uint32_t> out;
  out.reserve(selCount_);
  for (std::uint32_t row = 0; row < rows_.size(); ++row) {
    if (selected_[row]) out.push_back(row);
  }
  return out;
}

const PacketRecord* BasicPktList::GetRowPacket(std::uint32_t row) const {
  if (rows_.empty()) return nullptr;
  return buffer_.GetRecord(RowPacketIndex(row));
}

std::uint32_t BasicPktList::RowPacketIndex(std::uint32_t row) const {
  if (rows_.empty()) return 0;
  return rows_[std::min<std::size_t>(row, rows_.size() - 1)];
}

void BasicPktList::AddPacket(std::uint32_t packetIndex) {
  const PacketRecord* record = buffer_.GetRecord(packetIndex);
  if (record == nullptr || packetIndex >= buffer_.PacketCount()) return;
  if ((record->flags2 & PacketRecord::kFlag2Hidden) != 0) {
    ++hidden_;
    return;
  }
  rows_.push_back(packetIndex);
  selected_.push_back(false);
}

void BasicPktList::Clear() {
  rows_.clear();
  selected_.clear();
  selCount_ = 0;
  hidden_ = 0;
  if (rowsReset) rowsReset();
}

void BasicPktList::RebuildColumns() {
  // The three columns are fixed; the window only needs to repaint.
  if (rowsReset) rowsReset();
}

void BasicPktList::Reset() {
  rows_.clear();
  selected_.clear();
  selCount_ = 0;
  hidden_ = 0;
  const std::uint32_t count = buffer_.PacketCount();
  for (std::uint32_t index = 0; index < count; ++index) {
    const PacketRecord* record = buffer_.GetRecord(index);
    if (record == nullptr) continue;
    if ((record->flags2 & PacketRecord::kFlag2Hidden) != 0) {
      ++hidden_;
    } else {
      rows_.push_back(index);
      selected_.push_back(false);
    }
  }
  if (rowsReset) rowsReset();
}

void BasicPktList::Hide(bool selected) {
  for (std::uint32_t row = 0; row < rows_.size(); ++row) {
    if (selected_[row] != selected) continue;
    if (PacketRecord* record = buffer_.GetRecord(rows_[row])) record->flags2 |= PacketRecord::kFlag2Hidden;
  }
  Reset();
  if (hiddenChanged_) hiddenChanged_();
}

void BasicPktList::HideSelected() { Hide(true); }
void BasicPktList::HideUnselected() { Hide(false); }

void BasicPktList::UnhideAll() {
  const std::uint32_t count = buffer_.PacketCount();
  for (std::uint32_t index = 0; index < count; ++index) {
    if (PacketRecord* record = buffer_.GetRecord(index)) {
      record->flags2 = static_cast<std::uint8_t>(record->flags2 & ~PacketRecord::kFlag2Hidden);
    }
  }
  Reset();
  if (hiddenChanged_) hiddenChanged_();
}

void BasicPktList::SelectRelated() {
  std::set<std::tuple<MacAddress, MacAddress, TaxonId>> keys;
  for (std::uint32_t row = 0; row < rows_.size(); ++row) {
    std::tuple<MacAddress, MacAddress, TaxonId> key;
    const PacketRecord* record = buffer_.GetRecord(rows_[row]);
    if (selected_[row] && record != nullptr && ConversationKey(*record, key)) keys.insert(key);
  }
  for (std::uint32_t row = 0; row < rows_.size(); ++row) {
    std::tuple<MacAddress, MacAddress, TaxonId> key;
    const PacketRecord* record = buffer_.GetRecord(rows_[row]);
    if (record != nullptr && ConversationKey(*record, key) && keys.contains(key)) SetSelected(row, true);
  }
  lastRelated_ = selCount_;
  if (rowsReset) rowsReset();
  char text[96];
  std::snprintf(text, sizeof text, "%u of %u packets selected.", selCount_, RowCount());
  ShowMessage(text, zw::mb::IconInformation);
}

void BasicPktList::MarkSelectedPackets() {
  const std::uint32_t count = buffer_.PacketCount();
  for (std::uint32_t index = 0; index < count; ++index) {
    if (PacketRecord* record = buffer_.GetRecord(index)) {
      record->flags2 = static_cast<std::uint8_t>(record->flags2 & ~PacketRecord::kFlag2Selected);
    }
  }
  for (std::uint32_t row = 0; row < rows_.size(); ++row) {
    if (!selected_[row]) continue;
    if (PacketRecord* record = buffer_.GetRecord(rows_[row])) record->flags2 |= PacketRecord::kFlag2Selected;
  }
}

bool BasicPktList::Supports(int commandId) const {
  switch (commandId) {
    case 1101:  // Hide Selected
    case 1102:  // Hide Unselected
    case 1103:  // Unhide All
    case 1105:  // Select Related Packets
      return true;
    default:
      return false;
  }
}

bool BasicPktList::IsSelected(std::uint32_t row) const { return row < selected_.size() && selected_[row]; }

void BasicPktList::SetSelected(std::uint32_t row, bool selected) {
  if (row >= selected_.size() || selected_[row] == selected) return;
  selected_[row] = selected;
  if (selected) {
    ++selCount_;
  } else {
    --selCount_;
  }
}

void BasicPktList::SelectNone() {
  std::fill(selected_.begin(), selected_.end(), false);
  selCount_ = 0;
}

std::string BasicPktList::ColumnTitle(int column) {
  switch (column) {
    case 0:
      return "Packet";
    case 1:
      return "Size";
    case 2:
      return "Time";
    default:
      return {};
  }
}

std::string BasicPktList::CellText(std::uint32_t row, int column) const {
  if (row >= rows_.size()) return {};
  const PacketRecord* record = buffer_.GetRecord(rows_[row]);
  if (record == nullptr) return {};
  switch (column) {
    case 0:
      return FormatNumberUInt(rows_[row] + 1);
    case 1:
      return FormatNumberUInt(record->length);
    case 2:
      return FormatTimestampTime(record->timestamp, 1);
    default:
      return {};
  }
}

}  // namespace zx
