#pragma once
// PktList: the packet list of the capture window. One row for every packet of the capture
// document's buffer that is not hidden, in buffer order, in the columns of the process's column
// table, coloured by the chosen scheme, with addresses shown as name-table names and with the
// texts plug-ins give.
//
// The list is virtual: it keeps nothing per packet. While no packet is hidden, row r shows
// buffer packet r; while some are, the list keeps the sorted buffer indexes of the hidden ones
// (the hidden bit itself lives in each record), and a row's packet is found by a binary search
// over them. The selection is the list base's row ranges (TMyListBoxModel). Each row's texts
// and colours are made when the row is painted (PacketRow), from the record and the name table.
//
// It reads the Display values NodeFormat, ColorFormat, TimeStampFormat, TimeStampPrecision and
// PacketFlags at construction and re-reads exactly the one a preference write names; it loads
// the column table (PacketListColumns) when made and writes it back when destroyed; it builds
// the items of the column header it is given from the table. It repaints when the name table
// adds or removes entries.
//
// The packet commands (select related or matching, hide and unhide, mark, make threads, make a
// filter, name the addresses, protocol information, resolve names, report the selection) work
// on the selection; the ones that need a window of another subsystem go through the hooks that
// subsystem's installer fills (FilterWindows(), NameDialogs()) and are offered only while that
// window exists. The plug-in columns ask the plug-in host through PacketListPlugins(). Select
// related, hide, unhide and make threads let waiting events in as they walk the rows (so the
// windows repaint and the progress window moves on a million packets) and hold the capture
// document busy meanwhile (zxCapDoc::BusyScope): the buffer and the rows stay as they are, and the
// list's commands and the selections other windows hand over do nothing until the command has
// ended.
//
// Window thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/Commands.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/names/NameLookup.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PktListPort.h"
#include "analyzer/widgets/ColumnHeader.h"
#include "analyzer/widgets/ListBoxModel.h"

namespace zx {

class Filter;
class NTI;
class zxCapDoc;

// The five Display values of the packet list.
struct PacketListSettings {
  int nodeFormat = 3;          // bit 0: network-layer addresses first; bit 1: names
  int colorFormat = 0;         // 0 source ... 6 none
  int timeStampFormat = 0;     // 0 absolute, 1 since the first row, 2 since the previous row
  int timeStampPrecision = 1;  // 0 milliseconds, 1 microseconds
  std::array<char, 5> flagLetters{'*', 'C', 'F', 'R', 'T'};  // '\0': no letter at that place
  bool operator==(const PacketListSettings&) const = default;
};

// The flag letters of a PacketFlags value: its first five characters, a place beyond its end
// without a letter, a character that is not printable replaced by the edition's default letter
// there ("*CFRT" in the Ethernet edition, "*ST" in the Token Ring edition).
std::array<char, 5> ParseFlagLetters(std::string_view value);
// Reads the five values (missing ones are written back with their defaults).
PacketListSettings ReadPacketListSettings();

// The colours a row's painting starts from.
struct RowPalette {
  ColorRef windowText = 0x000000;
  ColorRef highlightText = 0xFFFFFF;
};

// A packet's address pair for the select commands: its network-layer pair when it has both,
// else its station pair (either may then be missing).
struct AddressPair {
  const AddrSpec* source = nullptr;
  const AddrSpec* destination = nullptr;
};
AddressPair PacketAddressPair(Packet& packet);
// Whether a row's protocol value matches the protocol of a selection: two protocol-tree values
// match when the selection's id is the row's or one of its ancestors; others must be equal.
bool ProtocolMatches(const ProtocolSpec& selection, const ProtocolSpec& row);

class PktList;

// One row's values while it is painted or read: a Packet over the row's record (numbered with
// its buffer index, with its filter result and summary-cache word), its four addresses and their
// name-table entries, each taken on first need and kept for the row's other columns.
class PacketRow {
 public:
  PacketRow(PktList& list, std::uint32_t row);
  PacketRow(const PacketRow&) = delete;
  PacketRow& operator=(const PacketRow&) = delete;

  // False when the row has no record (nothing is drawn then).
  bool Valid() const { return packet_.has_value(); }
  std::uint32_t BufferIndex() const { return index_; }
  Packet& GetPacket() { return *packet_; }

  // The text of column `columnId` (replaced; empty for an unknown id).
  void Text(int columnId, std::string& out);
  std::string Text(int columnId) {
    std::string out;
    Text(columnId, out);
    return out;
  }
  // The text colour the row's painting starts with: the highlight text on a selected row, else
  // the colour of the list's scheme.
  ColorRef StartColor(bool selected, const RowPalette& palette);
  // Under scheme 5, the colour column `columnId` sets on an unselected row; none: the text keeps
  // the colour the column before left.
  std::optional<ColorRef> ColumnColor(int columnId, const RowPalette& palette);

 private:
  // The four addresses of a row.
  enum Which : int { kSrcLogical, kSrcPhysical, kDestLogical, kDestPhysical };
  static Which AddressOf(bool source, bool logical) {
    return source ? (logical ? kSrcLogical : kSrcPhysical) : (logical ? kDestLogical : kDestPhysical);
  }
  const AddrSpec* Address(Which which);
  NTI* Entry(Which which);
  void NodeText(bool source, std::string& out);
  void AddressText(const AddrSpec* address, std::string& out) const;
  ColorRef EntryColor(const NTI* entry, ColorRef fallback) const;
  ColorRef ProtocolColor(ColorRef fallback);
  ColorRef FilterColor(ColorRef fallback) const;
  ColorRef NodeColor(bool source, ColorRef fallback);

  PktList& list_;
  std::uint32_t row_;
  std::uint32_t index_ = 0;
  std::optional<Packet> packet_;
  std::array<const AddrSpec*, 4> addresses_{};
  std::array<NTI*, 4> entries_{};
  std::uint8_t addressesTaken_ = 0;  // bit `which`: addresses_[which] is taken
  std::uint8_t entriesTaken_ = 0;    // bit `which`: entries_[which] is looked up
};

class PktList : public PktListPort, public TMyListBoxModel, public TListener {
 public:
  // `header` receives the items of the shown columns (RebuildColumns).
  PktList(zxCapDoc& doc, TColumnHeaderModel& header);
  // Writes the column table back and detaches from its broadcasters.
  ~PktList() override;
  PktList(const PktList&) = delete;
  PktList& operator=(const PktList&) = delete;

  // --- PktListPort ---
  std::uint32_t RowCount() const override { return count_ - static_cast<std::uint32_t>(hidden_.size()); }
  std::uint32_t HiddenCount() const override { return static_cast<std::uint32_t>(hidden_.size()); }
  std::uint32_t SelCount() const override { return static_cast<std::uint32_t>(GetSelCount()); }
  std::vector<std::uint32_t> SelectedRows() const override;
  const PacketRecord* GetRowPacket(std::uint32_t row) const override;
  std::uint32_t RowPacketIndex(std::uint32_t row) const override;
  void AddPacket(std::uint32_t packetIndex) override;
  void Clear() override;
  void RebuildColumns() override;
  bool IdleAction(long /*idleCount*/) override { return false; }
  CommandTarget* Commands() override { return &commands_; }
  void HideSelected() override { Hide(true); }
  void HideUnselected() override { Hide(false); }
  void UnhideAll() override;
  void SelectRelated() override;
  void MarkSelectedPackets() override;
  void MakeFilterFromPacket() override;
  void NamePacketAddresses() override;
  void ResolveSelectedNames() override;
  void ShowProtocolInfo() override;
  void MakeThreads() override;
  bool Supports(int commandId) const override;

  // --- more commands ---
  // Selects the rows whose addresses (an address value) or protocol (a protocol value) match,
  // reports the selection and answers the count.
  std::uint32_t SelectMatching(const MediaSpec& value);
  // Adds to the selection every row whose pair is (a, b) in either direction (an absent address
  // matches any) and whose protocol matches `protocol` (absent: any); rows without a protocol or
  // without both addresses of their pair never match. The number of rows that matched.
  std::uint32_t SelectByAddressPair(const AddrSpec* a, const AddrSpec* b, const ProtocolSpec* protocol);
  // "%d of %d packets selected." under "Selection Complete"; the button pressed.
  int ReportSelection();
  void ApplyRowSelection(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rows, bool replace,
                         const std::function<void()>& beforeReport = {}) override;
  // The filter Make Filter offers for the first selected row (name, address pair, protocol);
  // null without a selection.
  std::unique_ptr<Filter> FilterFromFirstSelected();
  // The reverse-lookup list of the selected rows' IPv4 addresses (see ResolveSelectedNames).
  std::vector<NameLookupEntry> NameLookupEntries();

  // --- what rows show ---
  zxCapDoc& Doc() { return doc_; }
  const PacketListSettings& Settings() const { return settings_; }
  TColumnHeaderModel& Header() { return header_; }
  // The record of buffer packet `index` (null past the buffer).
  const PacketRecord* Record(std::uint32_t index) const;

  void Notify(std::int32_t code, std::intptr_t param) override;

  // Told when every row must be painted again / when the rows changed other than by being
  // appended (cleared, hidden, unhidden: the window shows the new count and selection).
  std::function<void()> repaint;
  std::function<void()> rowsReset;

 private:
  void Hide(bool selected);
  void RebuildHidden();
  void AfterHiding();
  void Repaint() {
    if (repaint) repaint();
  }
  void RowsReset();
  void SyncRowCount() { SetRowCount(static_cast<int>(RowCount())); }

  zxCapDoc& doc_;
  TColumnHeaderModel& header_;
  PacketListSettings settings_;
  CommandTable commands_;
  std::uint32_t count_ = 0;             // buffer packets the list has taken (rows + hidden)
  std::vector<std::uint32_t> hidden_;   // sorted buffer indexes of the hidden ones among them
};

}  // namespace zx
