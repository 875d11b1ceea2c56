#include "analyzer/filters/ProtocolSheet.h"

#include <algorithm>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/names/NameTable.h"

namespace zx {

namespace {

void Walk(const TaxonNode* node, int parent, int depth, std::vector<TaxonItem>& out) {
  // Siblings iteratively, children recursively: the depth is that of the tree (a few levels).
  for (; node != nullptr; node = node->nextSibling) {
    out.push_back({node->id, GetTaxonName(node->id).value_or(std::string()), parent, depth});
    if (node->firstChild) Walk(node->firstChild, static_cast<int>(out.size()) - 1, depth + 1, out);
  }
}

}  // namespace

std::vector<TaxonItem> WalkProtocolTree() {
  std::vector<TaxonItem> items;
  Walk(TaxonTreeTop(), -1, 0, items);
  return items;
}

int FindTaxonItem(const std::vector<TaxonItem>& items, TaxonId id) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return static_cast<int>(i);
  return -1;
}

ProtocolSheetModel::ProtocolSheetModel(Filter& filter)
    : filter_(filter), items_(WalkProtocolTree()), kinds_(ProtocolKindChoices()) {
  const MediaSpec* p = filter.protocol.get();
  if (p != nullptr && p->TypeCode() == kMediaTaxonProto) {
    selected_ = FindTaxonItem(items_, static_cast<const TaxonProto*>(p)->id);
  } else if (p != nullptr) {
    startPage_ = kProtocolPage;
    std::string shown;
    shown = GlobalNameOf(*p);
    if (shown.empty()) p->Write(shown, kAllComponents);
    text = shown;
    kindIndex_ = std::max(0, FindKindChoice(kinds_, p->TypeCode()));
  }
  SetKindIndex(kindIndex_);
}

void ProtocolSheetModel::SelectItem(int index) {
  selected_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

std::vector<int> ProtocolSheetModel::AncestorsOf(int index) const {
  std::vector<int> chain;
  if (index < 0 || index >= static_cast<int>(items_.size())) return chain;
  for (int p = items_[static_cast<std::size_t>(index)].parent; p >= 0; p = items_[static_cast<std::size_t>(p)].parent)
    chain.push_back(p);
  return chain;
}

std::optional<std::string> ProtocolSheetModel::SelectedLongName() const {
  if (selected_ < 0) return std::nullopt;
  return GetTaxonLongName(items_[static_cast<std::size_t>(selected_)].id);
}

void ProtocolSheetModel::SetKindIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kinds_.size())) return;
  kindIndex_ = index;
  text = field_.Attach(kinds_[static_cast<std::size_t>(index)].kind, text);
}

bool ProtocolSheetModel::PickName() {
  const std::optional<ChosenName> chosen = PickFromNameTable(false);
  return chosen && TakeName(*chosen);
}

bool ProtocolSheetModel::TakeName(const ChosenName& chosen) {
  const int index = FindKindChoice(kinds_, chosen.kind);
  if (index < 0) return false;
  SetKindIndex(index);
  text = chosen.name.substr(0, 255);
  return true;
}

void ProtocolSheetModel::Apply(int page) {
  if (page == kTaxonPage) {
    if (selected_ < 0) return;
    filter_.protocol = std::make_unique<TaxonProto>(TaxonProto::FromId(items_[static_cast<std::size_t>(selected_)].id, 0x03));
    return;
  }
  const std::string cut = text.substr(0, std::min<std::size_t>(text.size(), 255));
  const int kind = kinds_[static_cast<std::size_t>(kindIndex_)].kind;
  if (auto named = GlobalNamedValue(cut, kind)) {
    filter_.protocol = std::move(named);
    return;
  }
  auto value = field_.Validator().NewValue();
  TextCursor in(cut);
  value->Read(in);
  filter_.protocol = std::move(value);
}

ProtocolInfoModel::ProtocolInfoModel(std::span<const TaxonId> ids, std::span<const std::uint32_t> packets)
    : ids_(ids.begin(), ids.end()), packets_(packets.begin(), packets.end()) {}

bool ProtocolInfoModel::Next() {
  if (!NextShown()) return false;
  ++index_;
  return true;
}

std::optional<std::string> ProtocolInfoModel::Caption() const {
  if (static_cast<std::size_t>(index_) >= packets_.size()) return std::nullopt;
  return "Packet #" + std::to_string(static_cast<std::uint64_t>(packets_[static_cast<std::size_t>(index_)]) + 1);
}

std::optional<std::string> ProtocolInfoModel::LongName() const {
  if (ids_.empty()) return std::nullopt;
  return GetTaxonLongName(ids_[static_cast<std::size_t>(index_)]);
}

std::optional<std::string> ProtocolInfoModel::Description() const {
  if (ids_.empty()) return std::nullopt;
  return GetTaxonDescription(ids_[static_cast<std::size_t>(index_)]);
}

}  // namespace zx
