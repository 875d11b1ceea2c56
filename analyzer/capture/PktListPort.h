#pragma once
// What the capture window needs of its packet list: one row per visible packet of the capture
// buffer, a selection, a count of the packets hidden from it, and the list's packet commands.
// The packet list of the decoding subsystem implements it. A command the list cannot do answers
// false from Supports, and the capture window then shows it disabled.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "analyzer/capture/PacketRecord.h"

namespace zx {

class CommandTarget;

class PktListPort {
 public:
  virtual ~PktListPort() = default;

  virtual std::uint32_t RowCount() const = 0;
  // Packets of the buffer that are hidden and have no row.
  virtual std::uint32_t HiddenCount() const = 0;
  virtual std::uint32_t SelCount() const = 0;
  // The selected rows in list order.
  virtual std::vector<std::uint32_t> SelectedRows() const = 0;
  // The record shown in `row` (a row past the last is taken as the last); null without rows.
  virtual const PacketRecord* GetRowPacket(std::uint32_t row) const = 0;
  // The buffer index of the packet shown in `row`.
  virtual std::uint32_t RowPacketIndex(std::uint32_t row) const = 0;

  // Appends the buffer's packet `packetIndex` (a hidden packet only counts as hidden).
  virtual void AddPacket(std::uint32_t packetIndex) = 0;
  // Empties the list and zeroes its counters, the hidden count among them.
  virtual void Clear() = 0;
  virtual void RebuildColumns() = 0;
  virtual bool IdleAction(long idleCount) = 0;
  // The list's own command table (routed before the capture window's); null when it has none.
  virtual CommandTarget* Commands() = 0;

  // The packet commands of the capture window's table.
  virtual void HideSelected() = 0;
  virtual void HideUnselected() = 0;
  virtual void UnhideAll() = 0;
  virtual void SelectRelated() = 0;
  // Afterwards exactly the selected packets carry the selected bit (flags2 0x01).
  virtual void MarkSelectedPackets() = 0;
  virtual void MakeFilterFromPacket() {}
  virtual void NamePacketAddresses() {}
  virtual void ResolveSelectedNames() {}
  virtual void ShowProtocolInfo() {}
  virtual void MakeThreads() {}
  // The select window's result: rows first..last (inclusive, in order) replace the selection or
  // are added to it; then the selection is shown, `beforeReport` runs (the select window shows
  // its count there) and the selection is reported. Nothing in lists without it.
  virtual void ApplyRowSelection(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rows, bool replace,
                                 const std::function<void()>& beforeReport = {}) {
    (void)rows;
    (void)replace;
    (void)beforeReport;
  }
  // Whether the list can do command `commandId` (1083, 1086, 1089, 1101-1105, 1204, 1608).
  virtual bool Supports(int commandId) const = 0;
};

// The packet list of the capture window in front (the select window works on it); null when
// there is none.
PktListPort* CurrentPacketList();

}  // namespace zx
