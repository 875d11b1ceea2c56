#pragma once
// The headless models of the node and protocol statistics windows (source, destination, dual
// and protocol) and of their list controls: which rows a window shows and in which order, the
// tree of protocols with its placeholder ancestors, the text, colour, bar and count of a row,
// the scale, the sort keys, the commands on the selected row with their enablers, the close
// question and the text files. The Qt windows only paint these models and route commands.
//
// A model is a view of its statistics document and hears 1001/1002/1003 once per counted packet
// and row; everything it does per notice is constant work (a hash set tells whether a row is
// shown; the protocol tree walks up at most the tree's depth). The window repaints on a timer.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/base/DocView.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/stats/StatDoc.h"
#include "analyzer/stats/StatsText.h"
#include "analyzer/widgets/TreeList.h"

namespace zx {

enum StatViewKind : int { kSourceView = 1, kDestView = 2, kDualView = 3, kProtoView = 4 };

struct StatViewInfo {
  const char* caption;
  const char* firstTitle;
  const char* lastTitle;
  const char* placement;
  const char* viewName;  // also the value name of the stored scale
  int windowId;
};
const StatViewInfo& InfoOf(StatViewKind kind);

// Command ids of the statistics windows' own controls and context menus.
namespace statcmd {
inline constexpr int ScaleDown = 107;
inline constexpr int ScaleUp = 108;
inline constexpr int ScaleButton = 109;
inline constexpr int SortButton = 115;
inline constexpr int DetailsButton = 116;
inline constexpr int Save = 1003;
inline constexpr int SelectRelated = 1105;
inline constexpr int MakeFilter = 1204;
inline constexpr int InsertName = 1083;
inline constexpr int ProtocolInfo = 1608;
inline constexpr int Sort = 10006;
inline constexpr int Details = 10005;
}  // namespace statcmd

inline constexpr std::string_view kHtmlCloseQuestion =
    "HTML output is enabled and may depend on data in this window.\r\nAre you sure you want to close it?";

// --- Row looks (the list controls' logic) --------------------------------------------------------

// The value's kind prefix and text ("IP-10.0.0.1", "08:00:2b:10:76:40", "ETHER-08-00").
std::string ValueText(const MediaSpec& value);

struct RowLook {
  std::string text;
  std::optional<ColorRef> colour;  // none: the window-text colour
};
// A node row: the name-table name when bit 1 of `nodeFormat` is set and there is an entry, else
// the value's text; the entry's colour whether names are shown or not.
RowLook NodeRowLook(const MediaSpec& value, std::uint32_t nodeFormat);
// A protocol row: a protocol-tree value always shows its tree name and colour; others as nodes.
RowLook ProtoRowLook(const MediaSpec& value, std::uint32_t nodeFormat);

// count / total, 0 when total is 0.
double Fraction(std::uint32_t count, std::uint32_t total);
// The filled width of a bar: inner width x fraction x scale, at most the inner width.
int BarFill(int innerWidth, double fraction, int scale);
// "12.500%" in the locale's number format.
std::string PercentText(double fraction);

// Scales run from 1 to 100; anything else becomes 1.
int ClampScale(int scale);
// The scale button: 1 -> 10, 100 -> 1, else 10 down with Ctrl or 10 up, then clamped.
int ScaleButtonStep(int scale, bool ctrl);

// --- The windows ---------------------------------------------------------------------------------

// What a statistics window asks of its surroundings (dialogs, repaint, other windows). Empty
// hooks answer as a user who cancels.
struct StatViewHost {
  std::function<void()> repaint;                      // rows or counts changed
  std::function<bool()> ctrlHeld;                     // the scale button's Ctrl rule
  std::function<std::optional<int>(int key)> sortDialog;  // the chosen key, none on Cancel
  std::function<void(const MediaSpec& subject)> openDetails;
  // The save dialog: the chosen path and the file type index (1 Text, 2 CSV).
  std::function<std::optional<std::pair<std::filesystem::path, int>>()> askSavePath;
  std::function<void(const std::string& text)> showError;
  std::function<bool(std::string_view question)> askYesNo;  // true on Yes
  std::function<bool()> appClosing;
};

class TStatViewModel : public TView {
 public:
  // `embedded`: inside a detail window (the scale is read but never stored, no close question).
  TStatViewModel(TStatDoc& doc, StatViewKind kind, bool embedded);
  ~TStatViewModel() override;

  StatViewKind Kind() const { return kind_; }
  const StatViewInfo& Info() const { return InfoOf(kind_); }
  std::string_view GetViewName() const override { return Info().viewName; }
  int ControlId() const override { return embedded_ ? 0 : Info().windowId; }
  const char* GetPlacementName() const override { return embedded_ ? nullptr : Info().placement; }
  int IconId() const override { return 1006; }
  CommandTarget* Commands() override { return &commands_; }
  bool CanClose() override;
  void VnNotify(std::int32_t code, std::intptr_t param) override;

  TStatDoc& Doc() const { return doc_; }
  bool Embedded() const { return embedded_; }
  void SetHost(StatViewHost host) { host_ = std::move(host); }

  // Fields 111 and 113, and the denominator of the percentages.
  std::uint32_t PacketCount() const { return packets_; }
  virtual std::uint32_t ItemCount() const = 0;
  std::uint32_t Total() const { return packets_; }
  // The rows shown (in the order added).
  std::size_t ShownCount() const { return shown_.size(); }

  int Scale() const { return scale_; }
  // Clamps, stores the scale under the view name (not when embedded) and repaints.
  void SetScale(int scale);
  std::string ScaleText() const;

  int SortKey() const { return sortKey_; }
  virtual void SetSortKey(int key) = 0;
  // A click on a header column: the sort key it sets.
  void HeaderClicked(int column);

  virtual TMediaStat* SelectedStat() const = 0;
  // Whether any row is selected (the enablers of Make Filter and Insert Into Name Table).
  bool HasSelection() const { return SelectedStat() != nullptr; }

  // The whole file as the list shows it now.
  virtual std::string WriteStatistics(StatsSeparator separator, const std::tm& now) const = 0;
  // The save command: asks the path, writes the file; false after showing the error.
  bool Save();

  // The display setting the rows follow (Display/NodeFormat).
  std::uint32_t NodeFormat() const { return nodeFormat_; }
  void Notify(std::int32_t code, std::intptr_t param);

 protected:
  virtual void Added(TMediaStat& row) = 0;
  virtual void Changed(TMediaStat& row) = 0;
  virtual void Cleared() = 0;
  void Repaint() const {
    if (host_.repaint) host_.repaint();
  }
  bool MarkShown(const TMediaStat* row) { return shown_.insert(row).second; }
  bool IsShown(const TMediaStat* row) const { return shown_.count(row) != 0; }
  // Every row the document holds, as if just counted (a window opened on a counting document).
  void Replay();

  TStatDoc& doc_;
  StatViewKind kind_;
  bool embedded_;
  StatViewHost host_;
  CommandTable commands_;
  std::uint32_t packets_ = 0;
  int scale_ = 1;
  int sortKey_ = 1;
  std::uint32_t nodeFormat_ = 3;

 private:
  class PrefsHook;
  void InstallCommands();
  void MakeFilter();
  void InsertName();

  std::unordered_set<const TMediaStat*> shown_;
  std::unique_ptr<PrefsHook> prefs_;
};

class TNodeStatsViewModel final : public TStatViewModel {
 public:
  TNodeStatsViewModel(TNodeStatsDoc& doc, StatViewKind kind, bool embedded = false);

  std::uint32_t ItemCount() const override { return static_cast<std::uint32_t>(rows_.size()); }
  // The list's rows in their present order.
  const std::vector<TNodeStat*>& Rows() const { return rows_; }
  int SelectedRow() const { return selected_; }
  void SetSelectedRow(int row) { selected_ = row >= 0 && row < int(rows_.size()) ? row : -1; }
  TMediaStat* SelectedStat() const override { return selected_ >= 0 ? rows_[std::size_t(selected_)] : nullptr; }

  void SetSortKey(int key) override;
  RowLook Look(const TNodeStat& row) const { return NodeRowLook(row.Spec(), nodeFormat_); }
  // The count a single row shows: received in the destination window, else sent.
  std::uint32_t CountOf(const TNodeStat& row) const { return kind_ == kDestView ? row.received : row.sent; }
  std::string WriteStatistics(StatsSeparator separator, const std::tm& now) const override;

 protected:
  void Added(TMediaStat& row) override;
  void Changed(TMediaStat& row) override { Added(row); }
  void Cleared() override;

 private:
  bool Admits(const TNodeStat& row) const;
  // Below 0: a before b.
  int Compare(const TNodeStat* a, const TNodeStat* b) const;

  std::vector<TNodeStat*> rows_;
  int selected_ = -1;
};

class TProtoStatsViewModel final : public TStatViewModel {
 public:
  explicit TProtoStatsViewModel(TProtoStatsDoc& doc, bool embedded = false);
  ~TProtoStatsViewModel() override;

  std::uint32_t ItemCount() const override { return doc_.GetItemCount(); }
  TTreeListModel& Tree() { return tree_; }
  const TTreeListModel& Tree() const { return tree_; }
  static TProtoStat* RowOf(const TTreeListItem* item) {
    return item != nullptr ? static_cast<TProtoStat*>(item->data) : nullptr;
  }
  TMediaStat* SelectedStat() const override { return RowOf(tree_.GetSelectedItem()); }

  void SetSortKey(int key) override;
  RowLook Look(const TProtoStat& row) const { return ProtoRowLook(row.Spec(), nodeFormat_); }
  // Own packets when the item is expanded, the branch's total when it is collapsed.
  std::uint32_t CountOf(const TTreeListItem& item) const;
  // The packets of the row's protocol and of every protocol below it that this window counted.
  std::uint32_t SubtreeOf(const TProtoStat* row) const;
  std::string WriteStatistics(StatsSeparator separator, const std::tm& now) const override;

 protected:
  void Added(TMediaStat& row) override;
  void Changed(TMediaStat& row) override;
  void Cleared() override;

 private:
  class ProtoTree;
  TTreeListItem* InsertTaxonItem(TProtoStat& row, TaxonId id);
  TTreeListItem* FindTaxonItem(TaxonId id) const;
  void CountUp(TProtoStat* row, std::uint32_t packets = 1);

  struct Entry {
    TTreeListItem* item = nullptr;
    std::uint32_t subtree = 0;
  };
  TProtoStatsDoc& protoDoc_;
  std::unique_ptr<ProtoTree> treeOwner_;
  TTreeListModel& tree_;
  // Per row this window knows: its tree item (none for a protocol the tree does not know) and
  // its subtree count. The counts live here, not in the shared rows, so that two windows on one
  // document do not count each packet twice.
  std::unordered_map<const TProtoStat*, Entry> entries_;
};

// The statistics windows open now (models not embedded in a detail window), in the order they
// were opened. The HTML output reads its tables from these.
const std::vector<const TStatViewModel*>& OpenStatViewModels();

}  // namespace zx
