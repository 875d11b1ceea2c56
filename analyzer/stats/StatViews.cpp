#include "analyzer/stats/StatViews.h"

#include <algorithm>
#include <cstring>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/stats/StatsHooks.h"
#include "analyzer/filters/FilterWindowHooks.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/names/NameWindow.h"

namespace zx {
namespace {

constexpr std::string_view kStatistics = "Statistics";

const StatViewInfo kInfos[] = {
    {"Source Node Summary", "Node", "Sent", "Source Statistics Placement", "SourceStats", 1002},
    {"Destination Node Summary", "Node", "Received", "Destination Statistics Placement", "DestinationStats", 1003},
    {"Source and Destination Summary", "Node", "Packets", "Dual Statistics Placement", "DualStats", 1004},
    {"Protocol Summary", "Protocol", "Packets", "Protocol Statistics Placement", "ProtoStats", 1005},
};

bool LookupName(const MediaSpec& value, std::string& name, ColorRef& colour) {
  return GlobalLookupName(value, name, colour);
}

const TaxonProto* AsTaxon(const MediaSpec& value) {
  return value.TypeCode() == kMediaTaxonProto ? static_cast<const TaxonProto*>(&value) : nullptr;
}

// The locale's case-sensitive order of two texts.
int CompareText(const std::string& a, const std::string& b) { return std::strcoll(a.c_str(), b.c_str()); }

}  // namespace

const StatViewInfo& InfoOf(StatViewKind kind) {
  const int i = std::clamp(static_cast<int>(kind), 1, 4) - 1;
  return kInfos[i];
}

std::string ValueText(const MediaSpec& value) { return std::string(value.TextPrefix()) + FormatMediaSpec(value); }

RowLook NodeRowLook(const MediaSpec& value, std::uint32_t nodeFormat) {
  RowLook look;
  std::string name;
  ColorRef colour = 0;
  if (LookupName(value, name, colour)) {
    look.colour = colour;
    if ((nodeFormat & 2u) != 0) look.text = std::move(name);
  }
  if (look.text.empty()) look.text = ValueText(value);
  return look;
}

RowLook ProtoRowLook(const MediaSpec& value, std::uint32_t nodeFormat) {
  if (const TaxonProto* taxon = AsTaxon(value)) {
    return RowLook{GetTaxonName(taxon->id).value_or(std::string()), GetTaxonColor(taxon->id)};
  }
  return NodeRowLook(value, nodeFormat);
}

double Fraction(std::uint32_t count, std::uint32_t total) {
  return total == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(total);
}

int BarFill(int innerWidth, double fraction, int scale) {
  if (innerWidth <= 0 || fraction <= 0.0) return 0;
  const double fill = static_cast<double>(innerWidth) * fraction * static_cast<double>(scale);
  return fill >= innerWidth ? innerWidth : static_cast<int>(fill);
}

std::string PercentText(double fraction) { return FormatNumberDouble(fraction * 100.0, 3) + "%"; }

int ClampScale(int scale) { return scale < 1 || scale > 100 ? 1 : scale; }

int ScaleButtonStep(int scale, bool ctrl) {
  if (scale == 1) return 10;
  if (scale == 100) return 1;
  return ClampScale(ctrl ? scale - 10 : scale + 10);
}

// ---- TStatViewModel ------------------------------------------------------------------------------

class TStatViewModel::PrefsHook : public TListener {
 public:
  explicit PrefsHook(TStatViewModel& view) : view_(view) { AddPrefsListener(this); }
  ~PrefsHook() override { RemovePrefsListener(this); }
  void Notify(std::int32_t code, std::intptr_t param) override { view_.Notify(code, param); }

 private:
  TStatViewModel& view_;
};

namespace {
std::vector<const TStatViewModel*>& OpenModels() {
  static std::vector<const TStatViewModel*> models;
  return models;
}
}  // namespace

TStatViewModel::TStatViewModel(TStatDoc& doc, StatViewKind kind, bool embedded)
    : TView(doc), doc_(doc), kind_(kind), embedded_(embedded), prefs_(std::make_unique<PrefsHook>(*this)) {
  nodeFormat_ = static_cast<std::uint32_t>(GetPrefInt("Display", "NodeFormat", 3));
  scale_ = ClampScale(GetPrefInt(kStatistics, Info().viewName, 10));
  InstallCommands();
  if (!embedded_) OpenModels().push_back(this);
}

TStatViewModel::~TStatViewModel() { std::erase(OpenModels(), this); }

const std::vector<const TStatViewModel*>& OpenStatViewModels() { return OpenModels(); }

void TStatViewModel::Notify(std::int32_t code, std::intptr_t param) {
  if (code != PrefChangedCode || PrefNameFromParam(param) != "NodeFormat") return;
  const auto format = static_cast<std::uint32_t>(GetPrefInt("Display", "NodeFormat", 3));
  const bool namesChanged = ((format ^ nodeFormat_) & 2u) != 0;
  nodeFormat_ = format;
  if (namesChanged) Repaint();
}

void TStatViewModel::VnNotify(std::int32_t code, std::intptr_t param) {
  auto* row = reinterpret_cast<TMediaStat*>(param);
  switch (code) {
    case kStatAdded:
      if (row) Added(*row);
      break;
    case kStatChanged:
      if (row) Changed(*row);
      break;
    case kStatReset:
      packets_ = 0;
      shown_.clear();
      Cleared();
      Repaint();
      break;
    default:
      break;
  }
}

void TStatViewModel::Replay() {
  for (const auto& row : doc_.Table().Rows()) Added(*row);
}

void TStatViewModel::SetScale(int scale) {
  scale_ = ClampScale(scale);
  if (!embedded_) PutPrefInt(kStatistics, Info().viewName, scale_);
  Repaint();
}

std::string TStatViewModel::ScaleText() const { return std::to_string(scale_) + "x"; }

void TStatViewModel::HeaderClicked(int column) {
  if (column == 0) {
    SetSortKey(1);
  } else if (kind_ == kSourceView) {
    SetSortKey(2);
  } else if (kind_ == kDestView) {
    SetSortKey(3);
  } else if (kind_ == kDualView) {
    SetSortKey(sortKey_ == 2 ? 3 : 2);
  } else {
    SetSortKey(2);
  }
}

bool TStatViewModel::CanClose() {
  if (GetPrefInt("HtmlOutput", "OutputStats", 0) == 0) return true;
  if (embedded_) return true;
  if (host_.appClosing && host_.appClosing()) return true;
  return host_.askYesNo && host_.askYesNo(kHtmlCloseQuestion);
}

bool TStatViewModel::Save() {
  if (!host_.askSavePath) return false;
  const auto choice = host_.askSavePath();
  if (!choice) return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string text = WriteStatistics(SeparatorOfKind(choice->second), local);
  if (SaveStatsFile(choice->first, text)) return true;
  if (host_.showError) {
    std::string message(kStatsSaveError);
    message.replace(message.find("%s"), 2, choice->first.string());
    host_.showError(message);
  }
  return false;
}

void TStatViewModel::InstallCommands() {
  const bool node = kind_ != kProtoView;
  commands_.Add(statcmd::ScaleDown, [this](int) { SetScale(scale_ - 1); });
  commands_.Add(statcmd::ScaleUp, [this](int) { SetScale(scale_ + 1); });
  commands_.Add(statcmd::ScaleButton,
                [this](int) { SetScale(ScaleButtonStep(scale_, host_.ctrlHeld && host_.ctrlHeld())); });
  commands_.Add(statcmd::Save, [this](int) { Save(); },
                [this, node](int, CommandState& s) {
                  s.text = node ? "Save Node S&tatistics..." : "Save Protocol S&tatistics...";
                  s.enabled = !shown_.empty();
                });
  auto sort = [this](int) {
    if (!host_.sortDialog) return;
    if (const auto key = host_.sortDialog(sortKey_)) SetSortKey(*key);
  };
  auto sortEnabled = [this](int, CommandState& s) { s.enabled = shown_.size() > 1; };
  commands_.Add(statcmd::Sort, sort, sortEnabled);
  commands_.Add(statcmd::SortButton, sort, sortEnabled);
  auto details = [this](int) {
    if (const TMediaStat* row = SelectedStat(); row && host_.openDetails) host_.openDetails(row->Spec());
  };
  auto detailsEnabled = [this](int, CommandState& s) { s.enabled = SelectedStat() != nullptr; };
  commands_.Add(statcmd::Details, details, detailsEnabled);
  commands_.Add(statcmd::DetailsButton, details, detailsEnabled);
  commands_.Add(
      statcmd::SelectRelated,
      [this](int) {
        const TMediaStat* row = SelectedStat();
        if (row && StatsPacketList().selectMatchingPackets) StatsPacketList().selectMatchingPackets(row->Spec());
      },
      [this](int, CommandState& s) { s.enabled = SelectedStat() != nullptr; });
  commands_.Add(statcmd::MakeFilter, [this](int) { MakeFilter(); },
                [this](int, CommandState& s) { s.enabled = SelectedStat() != nullptr; });
  commands_.Add(statcmd::InsertName, [this](int) { InsertName(); },
                [this, node](int, CommandState& s) {
                  const TMediaStat* row = SelectedStat();
                  s.enabled = row != nullptr && (node || AsTaxon(row->Spec()) == nullptr);
                });
  if (!node) {
    commands_.Add(statcmd::ProtocolInfo,
                  [this](int) {
                    const TMediaStat* row = SelectedStat();
                    const TaxonProto* taxon = row ? AsTaxon(row->Spec()) : nullptr;
                    if (taxon && FilterWindows().protocolInfoDialog) {
                      const TaxonId ids[] = {taxon->id};
                      FilterWindows().protocolInfoDialog(ids, {});
                    }
                  },
                  [this](int, CommandState& s) {
                    const TMediaStat* row = SelectedStat();
                    s.enabled = row != nullptr && AsTaxon(row->Spec()) != nullptr;
                  });
  }
}

void TStatViewModel::MakeFilter() {
  const TMediaStat* row = SelectedStat();
  if (row == nullptr) return;
  const MediaSpec& value = row->Spec();
  auto filter = std::make_unique<Filter>(std::string("New Filter"));
  if (kind_ != kProtoView) {
    std::string name;
    ColorRef colour = 0;
    if (LookupName(value, name, colour)) filter->name = name;
    filter->useAddress = true;
    filter->dir1To2 = true;
    filter->dir2To1 = true;
    filter->address1 = value.Clone();
  } else {
    if (const TaxonProto* taxon = AsTaxon(value)) {
      if (auto shortName = GetTaxonShortName(taxon->id)) filter->name = *shortName;
    }
    filter->useProtocol = true;
    filter->protocol = value.Clone();
  }
  // The editor decides; Cancel drops the filter.
  if (!FilterWindows().editFilter || !FilterWindows().editFilter(*filter)) return;
  if (FiltDoc* filters = CurrentFiltDoc()) filters->AddFilter(std::move(filter));
}

void TStatViewModel::InsertName() {
  const TMediaStat* row = SelectedStat();
  if (row == nullptr || (kind_ == kProtoView && AsTaxon(row->Spec()) != nullptr)) return;
  std::string caption = ValueText(row->Spec());
  if (caption.size() > 255) caption.resize(255);
  EditAddressName(&row->Spec(), caption);
}

// ---- Node windows -------------------------------------------------------------------------------

TNodeStatsViewModel::TNodeStatsViewModel(TNodeStatsDoc& doc, StatViewKind kind, bool embedded)
    : TStatViewModel(doc, kind, embedded) {
  packets_ = doc.GetPacketCount();
  Replay();
}

bool TNodeStatsViewModel::Admits(const TNodeStat& row) const {
  if (kind_ == kSourceView) return row.sent != 0;
  if (kind_ == kDestView) return row.received != 0;
  return true;
}

void TNodeStatsViewModel::Added(TMediaStat& stat) {
  auto& row = static_cast<TNodeStat&>(stat);
  packets_ = doc_.GetPacketCount();
  if (!Admits(row)) return;
  if (MarkShown(&row)) rows_.push_back(&row);
  // A counted row drops the user's order: rows keep their places and new ones come last.
  sortKey_ = 0;
  Repaint();
}

void TNodeStatsViewModel::Cleared() {
  rows_.clear();
  selected_ = -1;
}

int TNodeStatsViewModel::Compare(const TNodeStat* a, const TNodeStat* b) const {
  if (a == b || sortKey_ == 0) return 0;
  switch (sortKey_) {
    case 1:
      return CompareText(Look(*a).text, Look(*b).text);
    case 2:
      return a->sent == b->sent ? 0 : (a->sent > b->sent ? -1 : 1);
    case 3:
      return a->received == b->received ? 0 : (a->received > b->received ? -1 : 1);
    default:
      return 0;
  }
}

void TNodeStatsViewModel::SetSortKey(int key) {
  sortKey_ = key;
  if (key == 0) return;
  const TNodeStat* selected = selected_ >= 0 ? rows_[std::size_t(selected_)] : nullptr;
  std::stable_sort(rows_.begin(), rows_.end(), [this](const TNodeStat* a, const TNodeStat* b) { return Compare(a, b) < 0; });
  if (selected) selected_ = static_cast<int>(std::find(rows_.begin(), rows_.end(), selected) - rows_.begin());
  Repaint();
}

std::string TNodeStatsViewModel::WriteStatistics(StatsSeparator separator, const std::tm& now) const {
  StatsTextWriter out(CurrentEdition(), separator, now, kNodeColumns);
  for (const TNodeStat* row : rows_) {
    if (row == nullptr) continue;
    out.Quoted(ValueText(row->Spec()));
    out.Separator();
    std::string name;
    ColorRef colour = 0;
    if (LookupName(row->Spec(), name, colour)) out.Quoted(name);
    out.Separator();
    out.Number(row->sent);
    out.Separator();
    out.Number(row->received);
    out.EndLine();
  }
  return out.Text();
}

// ---- Protocol window ----------------------------------------------------------------------------

class TProtoStatsViewModel::ProtoTree : public TTreeListModel {
 public:
  explicit ProtoTree(TProtoStatsViewModel& view) : view_(view) {}
  int Compare(const TTreeListItem* a, const TTreeListItem* b) const override {
    if (a == b || view_.sortKey_ == 0) return 0;
    const TProtoStat* ra = TProtoStatsViewModel::RowOf(a);
    const TProtoStat* rb = TProtoStatsViewModel::RowOf(b);
    if (ra == nullptr || rb == nullptr) return ra == rb ? 0 : (ra == nullptr ? 1 : -1);
    const std::uint32_t sa = view_.SubtreeOf(ra), sb = view_.SubtreeOf(rb);
    if (view_.sortKey_ == 2 && sa != sb) return sa > sb ? -1 : 1;
    return CompareText(view_.Look(*ra).text, view_.Look(*rb).text);
  }

 private:
  TProtoStatsViewModel& view_;
};

TProtoStatsViewModel::TProtoStatsViewModel(TProtoStatsDoc& doc, bool embedded)
    : TStatViewModel(doc, kProtoView, embedded),
      protoDoc_(doc),
      treeOwner_(std::make_unique<ProtoTree>(*this)),
      tree_(*treeOwner_) {
  packets_ = doc.GetPacketCount();
  // Placeholders of an earlier window are rows of the table too: only counted ones replay.
  std::vector<TMediaStat*> counted;
  for (const auto& row : doc.Table().Rows()) {
    if (static_cast<TProtoStat&>(*row).packets != 0) counted.push_back(row.get());
  }
  for (TMediaStat* row : counted) {
    auto& proto = static_cast<TProtoStat&>(*row);
    Added(*row);
    if (proto.packets > 1) CountUp(&proto, proto.packets - 1);
  }
}

TProtoStatsViewModel::~TProtoStatsViewModel() = default;

std::uint32_t TProtoStatsViewModel::SubtreeOf(const TProtoStat* row) const {
  auto it = entries_.find(row);
  return it != entries_.end() ? it->second.subtree : 0;
}

std::uint32_t TProtoStatsViewModel::CountOf(const TTreeListItem& item) const {
  const TProtoStat* row = RowOf(&item);
  if (row == nullptr) return 0;
  return item.Expanded() ? row->packets : SubtreeOf(row);
}

void TProtoStatsViewModel::CountUp(TProtoStat* row, std::uint32_t packets) {
  // Parent links follow the protocol tree, whose depth is small; the bound guards a loop.
  for (int depth = 0; row != nullptr && depth < 64; row = row->parent, ++depth) entries_[row].subtree += packets;
}

TTreeListItem* TProtoStatsViewModel::FindTaxonItem(TaxonId id) const {
  const TaxonProto key = TaxonProto::FromId(id);
  if (const TProtoStat* row = protoDoc_.Find(key)) {
    auto it = entries_.find(row);
    if (it != entries_.end()) return it->second.item;
  }
  return nullptr;
}

TTreeListItem* TProtoStatsViewModel::InsertTaxonItem(TProtoStat& row, TaxonId id) {
  TaxonId parentId = 0;
  if (!GetTaxonParent(id, parentId)) return nullptr;  // the tree does not know it
  TTreeListItem* parentItem = nullptr;
  if (parentId != 0) {
    parentItem = FindTaxonItem(parentId);
    if (parentItem == nullptr) {
      TProtoStat* parentRow = protoDoc_.AddPlaceholder(TaxonProto::FromId(parentId));
      parentItem = InsertTaxonItem(*parentRow, parentId);
    }
  }
  auto item = std::make_unique<TTreeListItem>(&tree_, TreeItemExpanded);
  item->data = &row;
  if (parentItem != nullptr) row.parent = RowOf(parentItem);
  TTreeListItem* added = tree_.AddItem(parentItem, std::move(item));
  entries_[&row].item = added;
  return added;
}

void TProtoStatsViewModel::Added(TMediaStat& stat) {
  auto& row = static_cast<TProtoStat&>(stat);
  packets_ = doc_.GetPacketCount();
  if (row.packets == 0) return;  // a placeholder
  if (IsShown(&row)) return;
  sortKey_ = 0;
  MarkShown(&row);
  if (const TaxonProto* taxon = AsTaxon(row.Spec())) {
    auto it = entries_.find(&row);
    if (it == entries_.end() || it->second.item == nullptr) InsertTaxonItem(row, taxon->id);
    CountUp(&row);
  } else {
    auto item = std::make_unique<TTreeListItem>(&tree_, 0);
    item->data = &row;
    Entry& entry = entries_[&row];
    entry.item = tree_.AddItem(nullptr, std::move(item));
    ++entry.subtree;
  }
  Repaint();
}

void TProtoStatsViewModel::Changed(TMediaStat& stat) {
  CountUp(&static_cast<TProtoStat&>(stat));
  packets_ = doc_.GetPacketCount();
  Repaint();
}

void TProtoStatsViewModel::Cleared() {
  entries_.clear();
  tree_.ClearList();
}

void TProtoStatsViewModel::SetSortKey(int key) {
  sortKey_ = key;
  if (key == 0) return;
  // The sort relinks the siblings; the rows (what is painted, saved and written to HTML) are
  // laid out again in the new order at once, the selection staying on its protocol.
  const TTreeListItem* selected = tree_.GetItem(tree_.SelectedRow());
  tree_.SortItems(tree_.Root()->firstChild);
  tree_.Refresh(0, selected);
  Repaint();
}

std::string TProtoStatsViewModel::WriteStatistics(StatsSeparator separator, const std::tm& now) const {
  StatsTextWriter out(CurrentEdition(), separator, now, kProtocolColumns);
  for (int i = 0, n = tree_.RowCount(); i < n; ++i) {
    const TTreeListItem* item = tree_.GetItem(i);
    const TProtoStat* row = RowOf(item);
    if (row == nullptr) continue;
    out.Signed(item->level - 1);
    out.Separator();
    if (const TaxonProto* taxon = AsTaxon(row->Spec())) {
      out.Quoted(GetTaxonName(taxon->id).value_or(std::string()));
    } else {
      out.Quoted(Look(*row).text);
    }
    out.Separator();
    out.Number(row->packets);
    out.EndLine();
  }
  return out.Text();
}

}  // namespace zx
