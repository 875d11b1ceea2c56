#pragma once
// A small packet list for the capture window's tests: one row per packet of the buffer it is fed
// that does not carry the hidden bit, a selection the test sets, hiding and unhiding through the
// records' hidden bit, and the commands the test says it supports. It stands in for the decoding
// subsystem's list, which the capture module cannot reach.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/PktListPort.h"

namespace zx::test {

class FakePktList : public PktListPort {
 public:
  explicit FakePktList(CaptureBuffer& buffer, std::set<int> supported = {}) : buffer_(buffer), supported_(supported) {}

  std::uint32_t RowCount() const override { return static_cast<std::uint32_t>(rows.size()); }
  std::uint32_t HiddenCount() const override { return hidden; }
  std::uint32_t SelCount() const override { return static_cast<std::uint32_t>(selected.size()); }
  std::vector<std::uint32_t> SelectedRows() const override { return {selected.begin(), selected.end()}; }
  const PacketRecord* GetRowPacket(std::uint32_t row) const override {
    return rows.empty() ? nullptr : buffer_.GetRecord(RowPacketIndex(row));
  }
  std::uint32_t RowPacketIndex(std::uint32_t row) const override {
    return rows.empty() ? 0 : rows[std::min<std::size_t>(row, rows.size() - 1)];
  }
  void AddPacket(std::uint32_t packetIndex) override {
    const PacketRecord* record = buffer_.GetRecord(packetIndex);
    if (record == nullptr) return;
    if ((record->flags2 & PacketRecord::kFlag2Hidden) != 0) {
      ++hidden;
    } else {
      rows.push_back(packetIndex);
    }
  }
  void Clear() override {
    rows.clear();
    selected.clear();
    hidden = 0;
  }
  void RebuildColumns() override {}
  bool IdleAction(long) override { return false; }
  CommandTarget* Commands() override { return nullptr; }
  void HideSelected() override { Hide(true); }
  void HideUnselected() override { Hide(false); }
  void UnhideAll() override {
    for (std::uint32_t i = 0; i < buffer_.PacketCount(); ++i) buffer_.GetRecord(i)->flags2 &= ~PacketRecord::kFlag2Hidden;
    Refill();
  }
  void SelectRelated() override {}
  void MarkSelectedPackets() override {}
  bool Supports(int commandId) const override { return supported_.count(commandId) != 0; }

  std::vector<std::uint32_t> rows;  // buffer index per row
  std::set<std::uint32_t> selected;
  std::uint32_t hidden = 0;

 private:
  void Hide(bool selectedRows) {
    for (std::uint32_t row = 0; row < rows.size(); ++row) {
      if ((selected.count(row) != 0) == selectedRows) buffer_.GetRecord(rows[row])->flags2 |= PacketRecord::kFlag2Hidden;
    }
    Refill();
  }
  void Refill() {
    Clear();
    for (std::uint32_t i = 0; i < buffer_.PacketCount(); ++i) AddPacket(i);
  }

  CaptureBuffer& buffer_;
  std::set<int> supported_;
};

}  // namespace zx::test
