#include "analyzer/widgets/PacketColumns.h"

#include <algorithm>
#include <string>

#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

constexpr std::array<std::string_view, kPacketColumnCount> kTitles = {
    "Packet",      "Source",        "Source Logical", "Source Physical", "Source Port",
    "Destination", "Dest. Logical", "Dest. Physical", "Dest. Port",      "Flag",
    "Protocol",    "Size",          "Date",           "Time-Stamp",      "Delta Time-Stamp",
    "Filter",      "Plug-In Info",  "Plug-In Name"};

// The "Size" column's initial width: the Ethernet edition's lengths fit 4 digits; Token Ring
// frames run to 5.
constexpr std::uint16_t SizeWidth(Medium medium) { return medium == Medium::TokenRing ? 52 : 44; }

PacketColumnArray& Table() {
  static PacketColumnArray table = DefaultPacketColumns(CurrentEdition().medium);
  return table;
}

std::string ColumnsKey() { return PrefsRootKey() + "\\" + std::string(kPacketListColumnsName); }

}  // namespace

std::string_view PacketColumnTitle(int columnId) {
  if (columnId < 0 || columnId >= kPacketColumnCount) return {};
  return kTitles[std::size_t(columnId)];
}

bool PacketColumnRightAligned(int columnId) { return columnId == 0 || columnId == 11; }

PacketColumnArray DefaultPacketColumns(Medium medium) {
  return {{{0, 1, 52},
           {1, 1, 160},
           {2, 0, 160},
           {3, 0, 160},
           {4, 0, 74},
           {5, 1, 160},
           {6, 0, 160},
           {7, 0, 160},
           {8, 0, 74},
           {9, 0, 44},
           {11, 1, SizeWidth(medium)},
           {12, 0, 100},
           {13, 1, 124},
           {14, 0, 100},
           {10, 1, 120},
           {15, 0, 100},
           {16, 1, 160},
           {17, 0, 80}}};
}

std::array<std::uint8_t, kPacketColumnBlobSize> SerializePacketColumns(const PacketColumnArray& table) {
  std::array<std::uint8_t, kPacketColumnBlobSize> blob{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    blob[4 * i] = table[i].columnId;
    blob[4 * i + 1] = table[i].visible;
    blob[4 * i + 2] = std::uint8_t(table[i].width & 0xFF);
    blob[4 * i + 3] = std::uint8_t(table[i].width >> 8);
  }
  return blob;
}

std::optional<PacketColumnArray> ParsePacketColumns(std::span<const std::uint8_t> blob) {
  if (blob.size() != kPacketColumnBlobSize) return std::nullopt;
  PacketColumnArray table;
  std::array<bool, kPacketColumnCount> seen{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint8_t id = blob[4 * i];
    if (id >= kPacketColumnCount || seen[id]) return std::nullopt;
    seen[id] = true;
    table[i] = {id, blob[4 * i + 1], std::uint16_t(blob[4 * i + 2] | blob[4 * i + 3] << 8)};
  }
  return table;
}

PacketColumnArray& PacketColumnTable() { return Table(); }

void ResetPacketColumnTable(Medium medium) { Table() = DefaultPacketColumns(medium); }

bool LoadPacketColumnTable() {
  zw::SettingsStore* store = PrefsStore();
  if (store == nullptr) return false;
  const auto blob = store->GetBinary(ColumnsKey(), kPacketListColumnsName);
  if (!blob) return false;
  const auto table = ParsePacketColumns(*blob);
  if (!table) return false;
  Table() = *table;
  return true;
}

bool StorePacketColumnTable() {
  zw::SettingsStore* store = PrefsStore();
  if (store == nullptr) return false;
  const auto blob = SerializePacketColumns(Table());
  return store->SetBinary(ColumnsKey(), kPacketListColumnsName, blob);
}

std::vector<PacketColumnEntry> VisiblePacketColumns(const PacketColumnArray& table) {
  std::vector<PacketColumnEntry> shown;
  for (const PacketColumnEntry& e : table) {
    if (e.visible != 0) shown.push_back(e);
  }
  return shown;
}

bool MovePacketColumn(PacketColumnArray& table, int from, int to) {
  if (from < 0 || to < 0 || from >= kPacketColumnCount || to >= kPacketColumnCount || from == to) return false;
  const auto first = table.begin();
  if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else {
    std::rotate(first + to, first + from, first + from + 1);
  }
  return true;
}

int TPacketColumnListModel::CheckState(int row) const {
  if (row < 0 || row >= kPacketColumnCount) return 0;
  const std::uint8_t v = (*columns_)[std::size_t(row)].visible;
  return v <= 1 ? v : 2;
}

void TPacketColumnListModel::Toggle(int row) {
  if (row < 0 || row >= kPacketColumnCount) return;
  PacketColumnEntry& e = (*columns_)[std::size_t(row)];
  e.visible = e.visible == 0 ? 1 : 0;
  Notify(row);
}

bool TPacketColumnListModel::BeginDrag(int row, ListRect rowRect, ListPoint point) {
  if (row < 0 || row >= kPacketColumnCount) return false;
  if (GetCheckBoxRect(rowRect).Contains(point)) {
    Toggle(row);
    return false;
  }
  drag_.BeginDrag(row, row);
  return true;
}

void TPacketColumnListModel::Dropped(int row, bool overList) {
  if (!drag_.Dragging()) return;
  const int from = drag_.dragSourceRow;
  drag_.EndDrag();
  if (overList && MovePacketColumn(*columns_, from, row)) Notify(-1);
}

void TPacketColumnListModel::DoubleClick(int row, ListRect rowRect, ListPoint point) {
  if (row < 0 || row >= kPacketColumnCount) return;
  if (GetCheckBoxRect(rowRect).Contains(point)) Toggle(row);
}

ListRect TPacketColumnListModel::AdjustFocusRect(ListRect rowRect) {
  rowRect.left += rowRect.Height();
  return rowRect;
}

void TPacketColumnListModel::Notify(int row) {
  if (invalidate) invalidate(row);
  if (changed) changed();
}

}  // namespace zx
