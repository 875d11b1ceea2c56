#pragma once
// The "Edit Protocol" sheet and the "Protocol Description" dialog, without Qt. The sheet's Taxon
// page picks a node of the protocol tree, its Protocol page takes a typed value (or a name-table
// name) of one of the raw protocol kinds; the page showing at OK decides the filter's protocol.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyzer/base/TaxonId.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterEdit.h"

namespace zx {

// One node of the protocol tree as the Taxon page lists it: depth first, each node before its
// children, children before the next sibling.
struct TaxonItem {
  TaxonId id = 0;
  std::string text;  // the node's name (empty when it has none)
  int parent = -1;   // index of the parent item, -1 at the top
  int depth = 0;
};
std::vector<TaxonItem> WalkProtocolTree();
// The index of the first item of `id`, -1 when none.
int FindTaxonItem(const std::vector<TaxonItem>& items, TaxonId id);

class ProtocolSheetModel {
 public:
  static constexpr int kTaxonPage = 0, kProtocolPage = 1;
  explicit ProtocolSheetModel(Filter& filter);

  // The page the sheet opens on: Taxon for no protocol or a tree node.
  int StartPage() const { return startPage_; }

  // --- Taxon page ---
  const std::vector<TaxonItem>& Items() const { return items_; }
  // The selected item (-1 none) and the chain of its ancestors to expand.
  int SelectedItem() const { return selected_; }
  void SelectItem(int index);
  std::vector<int> AncestorsOf(int index) const;
  // The long name for the label; nullopt keeps the label's text.
  std::optional<std::string> SelectedLongName() const;

  // --- Protocol page ---
  const std::vector<KindChoice>& Kinds() const { return kinds_; }
  int KindIndex() const { return kindIndex_; }
  // A text the new kind does not take becomes its all-zero text.
  void SetKindIndex(int index);
  std::string text;
  std::string Examples() const { return field_.ExampleLines(); }
  // "Name Table...": the entry chosen from the name table's protocols sets the kind to its kind
  // and the text to its name. False when nothing was chosen, there is no name table or the page
  // has no kind of that entry.
  bool PickName();
  bool TakeName(const ChosenName& chosen);

  // OK with `page` showing: writes the filter's protocol. The Taxon page without a selection
  // leaves it; the Protocol page reads the text leniently (or takes the named entry's value).
  void Apply(int page);

 private:
  Filter& filter_;
  int startPage_ = kTaxonPage;
  std::vector<TaxonItem> items_;
  int selected_ = -1;
  std::vector<KindChoice> kinds_;
  int kindIndex_ = 0;
  TAddressFieldModel field_;
};

// The protocol descriptions of one or more protocol ids, with the packet numbers they belong to
// when given (the caption then names the packet).
class ProtocolInfoModel {
 public:
  ProtocolInfoModel(std::span<const TaxonId> ids, std::span<const std::uint32_t> packets);
  int Index() const { return index_; }
  bool NextShown() const { return index_ + 1 < static_cast<int>(ids_.size()); }
  // Advances when an entry follows; false otherwise.
  bool Next();
  // "Packet #%d" (packet number + 1) when packets were given, else nullopt.
  std::optional<std::string> Caption() const;
  // The long name and description; nullopt keeps the previous text.
  std::optional<std::string> LongName() const;
  std::optional<std::string> Description() const;

 private:
  std::vector<TaxonId> ids_;
  std::vector<std::uint32_t> packets_;
  int index_ = 0;
};

}  // namespace zx
