#include "analyzer/decode/PacketList.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_set>

#include "analyzer/decode/PacketListHooks.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterWindowHooks.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/names/NameLookup.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/names/NameWindow.h"
#include "analyzer/widgets/DisplayOptions.h"
#include "analyzer/widgets/ListDisplay.h"
#include "analyzer/widgets/PacketColumns.h"
#include "platform/MessageBox.h"

namespace zx {

namespace {

// An operation over many rows: its progress window (it shows once the operation has run for its
// delay) with its text and the position every 1024 rows and at the end, and the waiting events
// let in every 64 rows, so that the windows stay alive however many rows there are. For as long
// as it lives the capture document is busy: nothing changes the buffer or the rows under it.
class RowProgress {
 public:
  RowProgress(zxCapDoc& doc, std::string_view text, std::uint32_t total)
      : busy_(doc), progress_(doc.Progress()), total_(total) {
    progress_.Begin(text, total);
  }
  ~RowProgress() { progress_.End(); }
  RowProgress(const RowProgress&) = delete;
  RowProgress& operator=(const RowProgress&) = delete;
  // One row done, `done` of the total.
  void Step(std::uint32_t done) {
    if ((done & 0x3FFu) == 0 || done >= total_) progress_.SetPosition(done);
    if ((++steps_ & 0x3Fu) == 0) LetEventsIn();
  }

 private:
  zxCapDoc::BusyScope busy_;
  LoadProgress& progress_;
  std::uint32_t total_;
  std::uint32_t steps_ = 0;
};

constexpr std::string_view kNodeFormat = "NodeFormat";
constexpr std::string_view kColorFormat = "ColorFormat";
constexpr std::string_view kTimeStampFormat = "TimeStampFormat";
constexpr std::string_view kTimeStampPrecision = "TimeStampPrecision";
constexpr std::string_view kPacketFlags = "PacketFlags";

constexpr ColorRef kBlack = 0x000000;

// The columns (PacketListColumnId).
enum Column : int {
  kColPacket = 0,
  kColSource = 1,
  kColSourceLogical = 2,
  kColSourcePhysical = 3,
  kColSourcePort = 4,
  kColDest = 5,
  kColDestLogical = 6,
  kColDestPhysical = 7,
  kColDestPort = 8,
  kColFlag = 9,
  kColProtocol = 10,
  kColSize = 11,
  kColDate = 12,
  kColTime = 13,
  kColDelta = 14,
  kColFilter = 15,
  kColPluginInfo = 16,
  kColPluginName = 17,
};

// Filter result codes the Filter column names.
constexpr FilterResultCode kStartTriggerText = 0x4000;
constexpr FilterResultCode kStopTriggerTexts[] = {0x2000, 0x3000};

NmTab* Names() { return GlobalNameTable(); }

NTI* Lookup(const MediaSpec* value) {
  NmTab* table = Names();
  return table != nullptr && value != nullptr ? table->LookupAddress(value) : nullptr;
}

// The filter of a result code (1-based id), when the code names one.
const Filter* FilterOfCode(FilterResultCode code) {
  if (code == 0 || code == kFilterMatchAny || (code & kFilterTriggerBits) != 0) return nullptr;
  const FiltDoc* filters = CurrentFiltDoc();
  if (filters == nullptr || code > filters->Count()) return nullptr;
  return &filters->At(code - 1u);
}

std::string KeyOf(const MediaSpec* value) {
  if (value == nullptr) return "-";
  std::string key = std::to_string(static_cast<int>(value->TypeCode())) + ":";
  value->WriteHex(key);
  return key;
}

}  // namespace

// ---- Settings --------------------------------------------------------------------------------

std::array<char, 5> ParseFlagLetters(std::string_view value) {
  const std::string_view defaults = DefaultPacketFlags(CurrentEdition().medium);
  std::array<char, 5> letters{};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (i >= value.size()) {
      letters[i] = '\0';
      continue;
    }
    const auto c = static_cast<unsigned char>(value[i]);
    letters[i] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : i < defaults.size() ? defaults[i] : '\0';
  }
  return letters;
}

PacketListSettings ReadPacketListSettings() {
  PacketListSettings s;
  s.nodeFormat = GetPrefInt(kDisplaySection, kNodeFormat, 3);
  s.colorFormat = GetPrefInt(kDisplaySection, kColorFormat, 0);
  s.timeStampFormat = GetPrefInt(kDisplaySection, kTimeStampFormat, 0);
  s.timeStampPrecision = GetPrefInt(kDisplaySection, kTimeStampPrecision, 1);
  s.flagLetters = ParseFlagLetters(GetPrefString(kDisplaySection, kPacketFlags, DefaultPacketFlags(CurrentEdition().medium)));
  return s;
}

AddressPair PacketAddressPair(Packet& packet) {
  const AddrSpec* source = packet.GetSrcLogicalAddr();
  const AddrSpec* destination = packet.GetDestLogicalAddr();
  if (source != nullptr && destination != nullptr) return {source, destination};
  return {packet.GetSrcPhysAddr(), packet.GetDestPhysAddr()};
}

bool ProtocolMatches(const ProtocolSpec& selection, const ProtocolSpec& row) {
  const auto* a = dynamic_cast<const TaxonProto*>(&selection);
  const auto* b = dynamic_cast<const TaxonProto*>(&row);
  if (a != nullptr && b != nullptr) return TaxonIsA(b->id, a->id);
  return selection.IsEqual(row);
}

// ---- One row ---------------------------------------------------------------------------------

PacketRow::PacketRow(PktList& list, std::uint32_t row) : list_(list), row_(row) {
  if (list.RowCount() == 0) return;
  index_ = list.RowPacketIndex(row);
  row_ = std::min(row, list.RowCount() - 1);
  const PacketRecord* record = list.Record(index_);
  if (record == nullptr) return;
  const CaptureBuffer& buffer = list.Doc().Buffer();
  const PacketIndexEntry* entry = buffer.GetIndexEntry(index_);
  packet_.emplace(*record, static_cast<std::int32_t>(index_), entry != nullptr ? entry->filterResult : 0,
                  buffer.SummaryWord(index_));
}

const AddrSpec* PacketRow::Address(Which which) {
  const auto bit = static_cast<std::uint8_t>(1u << which);
  if ((addressesTaken_ & bit) == 0) {
    addressesTaken_ |= bit;
    Packet& p = *packet_;
    switch (which) {
      case kSrcLogical: addresses_[which] = p.GetSrcLogicalAddr(); break;
      case kSrcPhysical: addresses_[which] = p.GetSrcPhysAddr(); break;
      case kDestLogical: addresses_[which] = p.GetDestLogicalAddr(); break;
      case kDestPhysical: addresses_[which] = p.GetDestPhysAddr(); break;
    }
  }
  return addresses_[which];
}

NTI* PacketRow::Entry(Which which) {
  const auto bit = static_cast<std::uint8_t>(1u << which);
  if ((entriesTaken_ & bit) == 0) {
    entriesTaken_ |= bit;
    entries_[which] = Names() != nullptr && packet_ ? Lookup(Address(which)) : nullptr;
  }
  return entries_[which];
}

void PacketRow::AddressText(const AddrSpec* address, std::string& out) const {
  if (address == nullptr) return;
  out.append(address->TextPrefix());
  FormatMediaSpec(out, *address);
}

void PacketRow::NodeText(bool source, std::string& out) {
  const int format = list_.Settings().nodeFormat;
  const bool useLogical = (format & 1) != 0 && Address(AddressOf(source, true)) != nullptr;
  const Which which = AddressOf(source, useLogical);
  const AddrSpec* address = Address(which);
  if (address == nullptr) return;
  if ((format & 2) != 0) {
    if (const NTI* entry = Entry(which)) {
      out.append(entry->Name());
      return;
    }
  }
  AddressText(address, out);
}

void PacketRow::Text(int columnId, std::string& out) {
  out.clear();
  if (!packet_) return;
  Packet& p = *packet_;
  const PacketRecord& record = p.Record();
  const PacketListSettings& s = list_.Settings();
  switch (columnId) {
    case kColPacket:
      out = FormatNumberUInt(row_ + 1);
      break;
    case kColSource:
      NodeText(true, out);
      break;
    case kColSourceLogical:
      AddressText(Address(kSrcLogical), out);
      break;
    case kColSourcePhysical:
      AddressText(Address(kSrcPhysical), out);
      break;
    case kColSourcePort:
      p.GetSrcPortText(out);
      break;
    case kColDest:
      NodeText(false, out);
      break;
    case kColDestLogical:
      AddressText(Address(kDestLogical), out);
      break;
    case kColDestPhysical:
      AddressText(Address(kDestPhysical), out);
      break;
    case kColDestPort:
      p.GetDestPortText(out);
      break;
    case kColFlag: {
      const std::uint8_t shown = CurrentFrameRules().StatusLetters(p.Frame(), record.flags);
      for (std::size_t i = 0; i < s.flagLetters.size(); ++i) {
        if ((shown >> i & 1u) != 0 && s.flagLetters[i] != '\0') out.push_back(s.flagLetters[i]);
      }
      break;
    }
    case kColProtocol:
      if (record.protocol >= 10) {
        if (std::optional<std::string> name = GetTaxonShortName(record.protocol)) out = std::move(*name);
      } else if (const ProtocolSpec* protocol = p.GetProtocol()) {
        const NTI* entry = (s.nodeFormat & 2) != 0 ? Lookup(protocol) : nullptr;
        if (entry != nullptr) {
          out = entry->Name();
        } else {
          out.append(protocol->TextPrefix());
          FormatMediaSpec(out, *protocol);
        }
      }
      break;
    case kColSize:
      out = FormatNumberUInt(record.length);
      break;
    case kColDate:
      out = FormatTimestampDate(record.timestamp);
      break;
    case kColTime:
      switch (s.timeStampFormat) {
        case 0:
          out = FormatTimestampTime(record.timestamp, s.timeStampPrecision);
          break;
        case 1:
          if (const PacketRecord* first = list_.GetRowPacket(0)) {
            FormatTimestampDelta(record.timestamp, first->timestamp, s.timeStampPrecision, out);
          }
          break;
        case 2:
          Text(kColDelta, out);
          break;
        default:
          break;
      }
      break;
    case kColDelta:
      if (const PacketRecord* previous = list_.GetRowPacket(row_ == 0 ? 0 : row_ - 1)) {
        FormatTimestampDelta(record.timestamp, previous->timestamp, s.timeStampPrecision, out);
      }
      break;
    case kColFilter: {
      const FilterResultCode code = p.FilterResult();
      if (code == kStartTriggerText) {
        out = "Start Trigger";
      } else if (std::find(std::begin(kStopTriggerTexts), std::end(kStopTriggerTexts), code) !=
                 std::end(kStopTriggerTexts)) {
        out = "Stop Trigger";
      } else if (const FiltDoc* filters = CurrentFiltDoc();
                 filters != nullptr && code >= 1 && code <= filters->Count() && code != kFilterMatchAny) {
        out = filters->At(code - 1u).name;
      }
      break;
    }
    case kColPluginInfo:
      if (PacketListPlugins().pluginPacketText) PacketListPlugins().pluginPacketText(p, out);
      break;
    case kColPluginName:
      if (PacketListPlugins().pluginNameForPacket) PacketListPlugins().pluginNameForPacket(p, out);
      break;
    default:
      break;
  }
}

ColorRef PacketRow::EntryColor(const NTI* entry, ColorRef fallback) const {
  return entry != nullptr ? NmTab::ColorOfIndex(entry->ColorIndex()) : fallback;
}

ColorRef PacketRow::ProtocolColor(ColorRef fallback) {
  const TaxonId id = packet_->Record().protocol;
  if (id >= 10) return GetTaxonColor(id);
  return EntryColor(Lookup(packet_->GetProtocol()), fallback);
}

ColorRef PacketRow::FilterColor(ColorRef fallback) const {
  const Filter* filter = FilterOfCode(packet_->FilterResult());
  return filter != nullptr ? filter->GetColor() : fallback;
}

ColorRef PacketRow::NodeColor(bool source, ColorRef fallback) {
  return EntryColor(Entry(AddressOf(source, (list_.Settings().nodeFormat & 1) != 0)), fallback);
}

ColorRef PacketRow::StartColor(bool selected, const RowPalette& palette) {
  if (selected) return palette.highlightText;
  if (!packet_) return palette.windowText;
  switch (list_.Settings().colorFormat) {
    case 0:
      return NodeColor(true, palette.windowText);
    case 1:
      return NodeColor(false, palette.windowText);
    case 2:
      return ProtocolColor(palette.windowText);
    case 3:
      return FilterColor(palette.windowText);
    case 4:
      return palette.windowText;
    default:
      return kBlack;
  }
}

std::optional<ColorRef> PacketRow::ColumnColor(int columnId, const RowPalette& palette) {
  if (!packet_) return std::nullopt;
  const ColorRef text = palette.windowText;
  const bool logicalFirst = (list_.Settings().nodeFormat & 1) != 0;
  switch (columnId) {
    case kColSource:
    case kColDest: {
      const bool source = columnId == kColSource;
      return EntryColor(Entry(AddressOf(source, logicalFirst && Address(AddressOf(source, true)) != nullptr)), text);
    }
    case kColSourceLogical:
    case kColSourcePhysical:
    case kColDestLogical:
    case kColDestPhysical: {
      const bool logical = columnId == kColSourceLogical || columnId == kColDestLogical;
      const Which which = AddressOf(columnId <= kColSourcePhysical, logical);
      if (Address(which) == nullptr) return std::nullopt;
      return EntryColor(Entry(which), text);
    }
    case kColFlag:
      return text;
    case kColProtocol:
      return ProtocolColor(text);
    case kColSize:
      return kBlack;
    case kColFilter:
      return FilterColor(text);
    default:
      return std::nullopt;
  }
}

// ---- The list --------------------------------------------------------------------------------

PktList::PktList(zxCapDoc& doc, TColumnHeaderModel& header) : doc_(doc), header_(header) {
  settings_ = ReadPacketListSettings();
  LoadPacketColumnTable();
  AddPrefsListener(this);
  if (NmTab* names = Names()) names->AddListener(this);
  InstallCommands(commands_);
}

PktList::~PktList() {
  StorePacketColumnTable();
  RemovePrefsListener(this);
}

const PacketRecord* PktList::Record(std::uint32_t index) const {
  if (index >= count_) return nullptr;
  return doc_.Buffer().GetRecord(index);
}

std::uint32_t PktList::RowPacketIndex(std::uint32_t row) const {
  const std::uint32_t rows = RowCount();
  if (rows == 0) return 0;
  row = std::min(row, rows - 1);
  if (hidden_.empty()) return row;
  // Hidden packet j has hidden_[j] - j visible packets before it; those with at most `row`
  // visible packets before them lie before the row's packet.
  std::size_t lo = 0;
  std::size_t hi = hidden_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (hidden_[mid] - mid <= row) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return row + static_cast<std::uint32_t>(lo);
}

const PacketRecord* PktList::GetRowPacket(std::uint32_t row) const {
  if (RowCount() == 0) return nullptr;
  return Record(RowPacketIndex(row));
}

std::vector<std::uint32_t> PktList::SelectedRows() const {
  std::vector<std::uint32_t> rows;
  rows.reserve(static_cast<std::size_t>(GetSelCount()));
  for (const RowRange& r : Ranges()) {
    for (int row = r.first; row <= r.last; ++row) rows.push_back(static_cast<std::uint32_t>(row));
  }
  return rows;
}

void PktList::AddPacket(std::uint32_t packetIndex) {
  // Packets come in buffer order, each once.
  if (packetIndex != count_) return;
  const PacketRecord* record = doc_.Buffer().GetRecord(packetIndex);
  if (record == nullptr) return;
  ++count_;
  if ((record->flags2 & PacketRecord::kFlag2Hidden) != 0) hidden_.push_back(packetIndex);
  SyncRowCount();
}

void PktList::Clear() {
  count_ = 0;
  hidden_.clear();
  hidden_.shrink_to_fit();
  ClearList();
  RowsReset();
}

void PktList::RowsReset() {
  SyncRowCount();
  if (rowsReset) rowsReset();
}

void PktList::RebuildColumns() {
  header_.Clear();
  for (const PacketColumnEntry& entry : VisiblePacketColumns(PacketColumnTable())) {
    ColumnHeaderItem item;
    item.title = std::string(PacketColumnTitle(entry.columnId));
    item.width = entry.width;
    item.align = PacketColumnRightAligned(entry.columnId) ? ColumnAlign::Right : ColumnAlign::Left;
    item.value = entry.columnId;
    header_.Add(std::move(item));
  }
  Repaint();
}

void PktList::Notify(std::int32_t code, std::intptr_t param) {
  switch (code) {
    case EntryAdded:
    case EntryRemoved:
    case AllRemoved:
      Repaint();
      return;
    case PrefChangedCode:
      break;
    default:
      return;
  }
  const std::string_view name = PrefNameFromParam(param);
  if (name == kNodeFormat || name == kColorFormat || name == kTimeStampFormat || name == kTimeStampPrecision ||
      name == kPacketFlags) {
    settings_ = ReadPacketListSettings();
    Repaint();
  } else if (name == kPacketListColumnsName) {
    RebuildColumns();
  }
}

// ---- Hiding ------------------------------------------------------------------------------------

void PktList::RebuildHidden() {
  hidden_.clear();
  const CaptureBuffer& buffer = doc_.Buffer();
  for (std::uint32_t index = 0; index < count_; ++index) {
    const PacketRecord* record = buffer.GetRecord(index);
    if (record != nullptr && (record->flags2 & PacketRecord::kFlag2Hidden) != 0) hidden_.push_back(index);
  }
  if (hidden_.empty()) hidden_.shrink_to_fit();
}

void PktList::AfterHiding() {
  doc_.RestartAll(true);
  doc_.ClearSummaryCache();
  RowsReset();
  SelectionChanged();
  Repaint();
}

void PktList::Hide(bool selected) {
  if (doc_.Busy()) return;
  CaptureBuffer& buffer = doc_.Buffer();
  // The rows that stay keep their selection: none after hiding the selected rows, all of them
  // after hiding the others. Taken now: the user may click in the list while the rows are walked.
  const std::uint32_t keptSelected = selected ? 0 : static_cast<std::uint32_t>(GetSelCount());
  RowProgress progress(doc_, "Hiding packets...", RowCount());
  auto hide = [this, &buffer, &progress](int first, int last) {
    for (int row = first; row <= last; ++row) {
      progress.Step(static_cast<std::uint32_t>(row) + 1);
      if (PacketRecord* record = buffer.GetRecord(RowPacketIndex(static_cast<std::uint32_t>(row))))
        record->flags2 |= PacketRecord::kFlag2Hidden;
    }
  };
  const int rows = static_cast<int>(RowCount());
  const std::vector<RowRange> ranges = Ranges();
  if (selected) {
    for (const RowRange& r : ranges) hide(r.first, r.last);
  } else {
    int next = 0;
    for (const RowRange& r : ranges) {
      if (r.first > next) hide(next, r.first - 1);
      next = r.last + 1;
    }
    if (next < rows) hide(next, rows - 1);
  }
  progress.Step(static_cast<std::uint32_t>(rows));
  RebuildHidden();
  ClearList();
  SyncRowCount();
  if (keptSelected > 0) SelectRanges({{0, static_cast<int>(keptSelected) - 1}});
  AfterHiding();
}

void PktList::UnhideAll() {
  if (hidden_.empty() || doc_.Busy()) return;
  // The selected packets stay selected where their rows come back.
  std::vector<std::uint32_t> selectedPackets;
  for (std::uint32_t row : SelectedRows()) selectedPackets.push_back(RowPacketIndex(row));
  CaptureBuffer& buffer = doc_.Buffer();
  RowProgress progress(doc_, "Unhiding packets...", static_cast<std::uint32_t>(hidden_.size()));
  std::uint32_t done = 0;
  for (std::uint32_t index : hidden_) {
    progress.Step(++done);
    if (PacketRecord* record = buffer.GetRecord(index))
      record->flags2 = static_cast<std::uint8_t>(record->flags2 & ~PacketRecord::kFlag2Hidden);
  }
  hidden_.clear();
  hidden_.shrink_to_fit();
  ClearList();
  SyncRowCount();
  std::vector<RowRange> ranges;
  for (std::uint32_t index : selectedPackets) {
    const int row = static_cast<int>(index);
    if (!ranges.empty() && ranges.back().last + 1 == row) {
      ranges.back().last = row;
    } else {
      ranges.push_back({row, row});
    }
  }
  SelectRanges(std::move(ranges));
  AfterHiding();
}

void PktList::MarkSelectedPackets() {
  CaptureBuffer& buffer = doc_.Buffer();
  const std::uint32_t count = buffer.PacketCount();
  for (std::uint32_t index = 0; index < count; ++index) {
    if (PacketRecord* record = buffer.GetRecord(index))
      record->flags2 = static_cast<std::uint8_t>(record->flags2 & ~PacketRecord::kFlag2Selected);
  }
  for (const RowRange& r : Ranges()) {
    for (int row = r.first; row <= r.last; ++row) {
      if (PacketRecord* record = buffer.GetRecord(RowPacketIndex(static_cast<std::uint32_t>(row))))
        record->flags2 |= PacketRecord::kFlag2Selected;
    }
  }
}

// ---- Selecting -------------------------------------------------------------------------------

namespace {

bool Same(const AddrSpec* wanted, const AddrSpec* actual) { return wanted == nullptr || wanted->IsEqual(*actual); }

// One search of SelectByAddressPair.
struct PairSearch {
  const AddrSpec* a;
  const AddrSpec* b;
  const ProtocolSpec* protocol;
  bool Matches(const AddressPair& pair, const ProtocolSpec& rowProtocol) const {
    if (protocol != nullptr && !ProtocolMatches(*protocol, rowProtocol)) return false;
    return (Same(a, pair.source) && Same(b, pair.destination)) || (Same(a, pair.destination) && Same(b, pair.source));
  }
};

}  // namespace

// Every row is looked at once and tested against every search; a run of matching rows becomes
// one range of the selection.
static std::uint32_t SelectRows(PktList& list, const std::vector<PairSearch>& searches,
                                RowProgress* progress = nullptr) {
  std::vector<RowRange> ranges = list.Ranges();
  std::uint32_t matches = 0;
  const std::uint32_t rows = list.RowCount();
  for (std::uint32_t row = 0; row < rows; ++row) {
    if (progress != nullptr) progress->Step(row + 1);
    PacketRow values(list, row);
    if (!values.Valid()) continue;
    Packet& packet = values.GetPacket();
    const ProtocolSpec* rowProtocol = packet.GetProtocol();
    if (rowProtocol == nullptr) continue;
    const AddressPair pair = PacketAddressPair(packet);
    if (pair.source == nullptr || pair.destination == nullptr) continue;
    bool matched = false;
    for (const PairSearch& search : searches) {
      if (search.Matches(pair, *rowProtocol)) {
        matched = true;
        break;
      }
    }
    if (!matched) continue;
    ++matches;
    const int r = static_cast<int>(row);
    if (!ranges.empty() && ranges.back().last + 1 == r) {
      ranges.back().last = r;
    } else {
      ranges.push_back({r, r});
    }
  }
  if (matches > 0) {
    list.SelectRanges(std::move(ranges));
    list.SelectionChanged();
  }
  return matches;
}

std::uint32_t PktList::SelectByAddressPair(const AddrSpec* a, const AddrSpec* b, const ProtocolSpec* protocol) {
  return SelectRows(*this, {PairSearch{a, b, protocol}});
}

void PktList::SelectRelated() {
  if (GetSelCount() == 0 || doc_.Busy()) return;
  // The distinct (pair, protocol) keys of the selected rows; the Packets that own the values
  // stay alive until the search is done.
  std::vector<std::unique_ptr<PacketRow>> owners;
  std::vector<PairSearch> searches;
  std::set<std::string> seen;
  for (std::uint32_t row : SelectedRows()) {
    auto values = std::make_unique<PacketRow>(*this, row);
    if (!values->Valid()) continue;
    Packet& packet = values->GetPacket();
    const AddressPair pair = PacketAddressPair(packet);
    const ProtocolSpec* protocol = packet.GetProtocol();
    std::string key = KeyOf(pair.source) + "|" + KeyOf(pair.destination) + "|" + KeyOf(protocol);
    if (!seen.insert(std::move(key)).second) continue;
    searches.push_back({pair.source, pair.destination, protocol});
    owners.push_back(std::move(values));
  }
  SelectRanges({});
  {
    RowProgress progress(doc_, "Selecting related packets...", RowCount());
    SelectRows(*this, searches, &progress);
  }
  SelectionChanged();
  Repaint();
  ReportSelection();
}

std::uint32_t PktList::SelectMatching(const MediaSpec& value) {
  if (doc_.Busy()) return 0;  // a command is walking the rows
  SelectRanges({});
  std::uint32_t count = 0;
  if (const auto* address = dynamic_cast<const AddrSpec*>(&value)) {
    count = SelectByAddressPair(address, nullptr, nullptr);
  } else if (const auto* protocol = dynamic_cast<const ProtocolSpec*>(&value)) {
    count = SelectByAddressPair(nullptr, nullptr, protocol);
  }
  SelectionChanged();
  Repaint();
  ReportSelection();
  return count;
}

void PktList::ApplyRowSelection(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rows, bool replace,
                                const std::function<void()>& beforeReport) {
  if (doc_.Busy()) return;  // a command is walking the rows
  std::vector<RowRange> ranges = replace ? std::vector<RowRange>{} : Ranges();
  for (const auto& [first, last] : rows) ranges.push_back({static_cast<int>(first), static_cast<int>(last)});
  SelectRanges(std::move(ranges));
  SelectionChanged();
  // The report is a modal message: what the caller shows of the selection is there before it.
  if (beforeReport) beforeReport();
  ReportSelection();
}

int PktList::ReportSelection() {
  char text[96];
  std::snprintf(text, sizeof text, "%d of %u packets selected.", GetSelCount(), RowCount());
  return ShowMessageTitled(text, "Selection Complete", zw::mb::IconInformation);
}

// ---- Commands over other subsystems ----------------------------------------------------------

bool PktList::Supports(int commandId) const {
  switch (commandId) {
    case cmd::HideSelected:
    case cmd::HideUnselected:
    case cmd::UnhideAll:
    case cmd::SelectRelated:
    case cmd::MakeThreads:
      return true;
    case cmd::MakeFilter:
      return static_cast<bool>(FilterWindows().editFilter);
    case cmd::InsertIntoNameTable:
      return EntryEditorInstalled();
    case cmd::ResolveNames:
      return NameResolverInstalled();
    case cmd::ProtocolInfo:
      return static_cast<bool>(FilterWindows().protocolInfoDialog);
    default:
      return false;
  }
}

std::unique_ptr<Filter> PktList::FilterFromFirstSelected() {
  if (GetSelCount() == 0) return nullptr;
  PacketRow values(*this, static_cast<std::uint32_t>(Ranges().front().first));
  if (!values.Valid()) return nullptr;
  Packet& packet = values.GetPacket();
  const AddrSpec* source = packet.GetSrcLogicalAddr();
  const AddrSpec* destination = packet.GetDestLogicalAddr();
  if ((settings_.nodeFormat & 1) == 0 || source == nullptr || destination == nullptr) {
    source = packet.GetSrcPhysAddr();
    destination = packet.GetDestPhysAddr();
  }
  std::string name = "New Filter";
  if (const NTI* entry = Lookup(source)) {
    name = entry->Name();
  } else if (const NTI* other = Lookup(destination)) {
    name = other->Name();
  }
  auto filter = std::make_unique<Filter>(std::move(name));
  filter->useAddress = true;
  filter->dir1To2 = true;
  filter->dir2To1 = true;
  if (source != nullptr) filter->address1 = source->Clone();
  if (destination != nullptr) filter->address2 = destination->Clone();
  if (const ProtocolSpec* protocol = packet.GetProtocol()) {
    filter->useProtocol = true;
    filter->protocol = protocol->Clone();
  }
  return filter;
}

void PktList::MakeFilterFromPacket() {
  if (!FilterWindows().editFilter) return;
  std::unique_ptr<Filter> filter = FilterFromFirstSelected();
  if (!filter || !FilterWindows().editFilter(*filter)) return;
  if (FiltDoc* filters = CurrentFiltDoc()) filters->AddFilter(std::move(filter));
}

void PktList::NamePacketAddresses() {
  if (!EntryEditorInstalled() || GetSelCount() == 0) return;
  PacketRow values(*this, static_cast<std::uint32_t>(Ranges().front().first));
  if (!values.Valid()) return;
  Packet& packet = values.GetPacket();
  const std::pair<const AddrSpec*, std::string_view> addresses[] = {
      {packet.GetSrcLogicalAddr(), "Source Logical Address"},
      {packet.GetSrcPhysAddr(), "Source Physical Address"},
      {packet.GetDestLogicalAddr(), "Destination Logical Address"},
      {packet.GetDestPhysAddr(), "Destination Physical Address"},
  };
  for (const auto& [address, caption] : addresses) {
    if (address != nullptr) EditAddressName(address, caption);
  }
}

void PktList::ShowProtocolInfo() {
  if (!FilterWindows().protocolInfoDialog || GetSelCount() == 0) return;
  std::vector<TaxonId> ids;
  std::vector<std::uint32_t> rows = SelectedRows();
  ids.reserve(rows.size());
  for (std::uint32_t row : rows) {
    const PacketRecord* record = GetRowPacket(row);
    ids.push_back(record != nullptr ? record->protocol : kNoTaxon);
  }
  FilterWindows().protocolInfoDialog(ids, rows);
}

std::vector<NameLookupEntry> PktList::NameLookupEntries() {
  std::vector<NameLookupEntry> entries;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t row : SelectedRows()) {
    PacketRow values(*this, row);
    if (!values.Valid()) continue;
    Packet& packet = values.GetPacket();
    for (const bool source : {true, false}) {
      const AddrSpec* logical = source ? packet.GetSrcLogicalAddr() : packet.GetDestLogicalAddr();
      if (logical == nullptr || logical->TypeCode() != kMediaIPAddr) continue;
      NameLookupEntry entry;
      for (int i = 0; i < 4; ++i) entry.ip[static_cast<std::size_t>(i)] = logical->GetByte(i);
      const std::uint32_t key = static_cast<std::uint32_t>(entry.ip[0]) << 24 | static_cast<std::uint32_t>(entry.ip[1]) << 16 |
                                static_cast<std::uint32_t>(entry.ip[2]) << 8 | entry.ip[3];
      if (key == 0 || key == 0x01010101u || entry.ip[3] == 255 || seen.contains(key)) continue;
      seen.insert(key);
      const AddrSpec* hardware = source ? packet.GetSrcPhysAddr() : packet.GetDestPhysAddr();
      // A destination's station address counts only when it is not a group address by the
      // edition's test (a ring's functional addresses are kept).
      if (hardware != nullptr && (source || !CurrentFrameRules().IsMulticast(packet.Frame()))) {
        for (int i = 0; i < 6; ++i) entry.hardware[static_cast<std::size_t>(i)] = hardware->GetByte(i);
        entry.hasHardware = true;
      }
      entries.push_back(entry);
    }
  }
  return entries;
}

void PktList::ResolveSelectedNames() {
  if (!NameResolverInstalled() || GetSelCount() == 0) return;
  std::vector<NameLookupEntry> entries = NameLookupEntries();
  if (!entries.empty()) StartNameResolver(std::move(entries));
}

void PktList::MakeThreads() {
  if (GetSelCount() == 0 || doc_.Busy()) return;
  // The decodes only let the decoders remember their choices: nobody is asked anything, and
  // the preference that lets decodes ask is left alone (open decode windows stay as they are).
  dcState& state = DecodeState();
  const bool wasQuiet = state.quiet;
  state.quiet = true;
  const std::string_view entry = DecoderNamesFor(CurrentEdition()).main;
  const std::vector<std::uint32_t> rows = SelectedRows();
  RowProgress progress(doc_, "Making threads...", static_cast<std::uint32_t>(rows.size()));
  std::uint32_t done = 0;
  for (std::uint32_t row : rows) {
    progress.Step(++done);
    const PacketRecord* record = GetRowPacket(row);
    if (record == nullptr) continue;
    Packet packet(*record, Packet::kNoNumber, 0, kSummaryNotAsked);
    DecodedPacket discarded(packet, entry, true, true);
  }
  state.quiet = wasQuiet;
}

}  // namespace zx
