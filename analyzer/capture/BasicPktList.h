#pragma once
// The plain packet list the capture window runs with until the decoding subsystem supplies its
// full list: one row per visible packet of the capture buffer (a packet whose record carries the
// hidden bit has no row and counts as hidden), a selection, three columns ("Packet", "Size",
// "Time") and the commands that need no decoding: hide selected or unselected, unhide all and
// select related (same station address pair, either direction, and same protocol).
//
// The list reads the records from the buffer it is given; after a hide or unhide it calls the
// hook given at construction (the capture document restarts its processors and resets its
// summary cache there). A window showing the list hears of changes through a hook.
// Window thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/PktListPort.h"

namespace zx {

class BasicPktList : public PktListPort {
 public:
  static constexpr int kColumnCount = 3;

  explicit BasicPktList(CaptureBuffer& buffer, std::function<void()> hiddenChanged = {});

  std::uint32_t RowCount() const override { return static_cast<std::uint32_t>(rows_.size()); }
  std::uint32_t HiddenCount() const override { return hidden_; }
  std::uint32_t SelCount() const override { return selCount_; }
  std::vector<std::uint32_t> SelectedRows() const override;
  const PacketRecord* GetRowPacket(std::uint32_t row) const override;
  std::uint32_t RowPacketIndex(std::uint32_t row) const override;

  void AddPacket(std::uint32_t packetIndex) override;
  void Clear() override;
  void RebuildColumns() override;
  bool IdleAction(long /*idleCount*/) override { return false; }
  CommandTarget* Commands() override { return nullptr; }

  void HideSelected() override;
  void HideUnselected() override;
  void UnhideAll() override;
  void SelectRelated() override;
  void MarkSelectedPackets() override;
  bool Supports(int commandId) const override;

  // Selection, as the window reports it.
  bool IsSelected(std::uint32_t row) const;
  void SetSelected(std::uint32_t row, bool selected);
  void SelectNone();
  // How many rows the last SelectRelated selected in all.
  std::uint32_t LastRelatedCount() const { return lastRelated_; }

  // Column titles and cell texts; empty for a column or row outside the list.
  static std::string ColumnTitle(int column);
  std::string CellText(std::uint32_t row, int column) const;

  // Told when the rows changed other than by AddPacket (cleared, hidden, unhidden, selection
  // changed by the list itself), so that a window shows them again.
  std::function<void()> rowsReset;

 private:
  void Hide(bool selected);
  void Reset();

  CaptureBuffer& buffer_;
  std::function<void()> hiddenChanged_;
  std::vector<std::uint32_t> rows_;  // buffer index per row
  std::vector<bool> selected_;       // per row
  std::uint32_t selCount_ = 0;
  std::uint32_t hidden_ = 0;
  std::uint32_t lastRelated_ = 0;
};

}  // namespace zx
