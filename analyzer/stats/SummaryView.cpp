#include "analyzer/stats/SummaryView.h"

#include <algorithm>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/StatsText.h"
#include "analyzer/stats/SummaryStats.h"
#include "platform/SettingsStore.h"

namespace zx {

namespace {

constexpr std::string_view kSummarySection = "SummaryStatistics";

std::string WidthName(int column) { return "ColumnWidth" + std::to_string(column); }

std::string ValueIn(int position, std::string_view name, int option) {
  const TSummarySnapshot* snapshot = GetSummarySnapshot(position);
  const TSummaryEntry* entry = snapshot != nullptr ? snapshot->FindEntry(name) : nullptr;
  if (entry == nullptr) return "-";
  return entry->Format(option, SummaryDivisor(*snapshot, option));
}

std::string NameAt(int row) {
  const TSummarySnapshot* current = GetSummarySnapshot(0);
  const char* name = current != nullptr ? current->GetEntryNameAt(std::size_t(row)) : nullptr;
  return name != nullptr ? name : "";
}

}  // namespace

std::string_view SummarySuffix(int option, bool screen) {
  static constexpr std::string_view kScreen[kSummaryDisplayOptions] = {" (p)", " (B)", " (p/sec)", " (B/sec)", " (/p)", " (/B)"};
  static constexpr std::string_view kFile[kSummaryDisplayOptions] = {" (p)", " (b)", " (p/sec)", " (b/sec)", " (/p)", " (/b)"};
  const int o = ClampSummaryOption(option);
  return screen ? kScreen[o] : kFile[o];
}

int ClampSummaryOption(int option) { return option >= 0 && option < kSummaryDisplayOptions ? option : 0; }

TSummaryStatsModel::TSummaryStatsModel(TDocument& doc) : TView(doc) {
  option_ = ClampSummaryOption(GetPrefInt(kSummarySection, "Display Option", 0));
  for (int c = 0; c < ColumnCount(); ++c) {
    widths_.push_back(std::max(8, GetPrefInt(kSummarySection, WidthName(c), c == 0 ? kStatWidth : kColumnWidth)));
  }
  InstallCommands();
}

TSummaryStatsModel::~TSummaryStatsModel() = default;

bool TSummaryStatsModel::CanClose() {
  if (GetPrefInt("HtmlOutput", "OutputStats", 0) == 0) return true;
  if (host_.appClosing && host_.appClosing()) return true;
  return host_.askYesNo && host_.askYesNo(kHtmlCloseQuestion);
}

void TSummaryStatsModel::SetOption(int option) {
  option_ = ClampSummaryOption(option);
  Repaint();
}

int TSummaryStatsModel::ColumnCount() const { return 1 + std::max(1, GetSummarySnapshotCount()); }

std::string TSummaryStatsModel::ColumnTitle(int column) const {
  if (column == 0) return "Stat";
  if (column == 1) return "Current";
  return "Snapshot " + std::to_string(column - 1);
}

int TSummaryStatsModel::ColumnWidth(int column) const {
  if (column >= 0 && std::size_t(column) < widths_.size()) return widths_[std::size_t(column)];
  return column == 0 ? kStatWidth : kColumnWidth;
}

void TSummaryStatsModel::SetColumnWidth(int column, int width) {
  if (column < 0) return;
  while (widths_.size() <= std::size_t(column)) widths_.push_back(widths_.empty() ? kStatWidth : kColumnWidth);
  widths_[std::size_t(column)] = width;
}

int TSummaryStatsModel::RowCount() const {
  const TSummarySnapshot* current = GetSummarySnapshot(0);
  return current != nullptr ? static_cast<int>(current->EntryCount()) : 0;
}

std::string TSummaryStatsModel::Cell(int row, int column) const {
  const std::string name = NameAt(row);
  if (column == 0) return row >= 3 ? name + std::string(SummarySuffix(option_, true)) : name;
  return ValueIn(column - 1, name, option_);
}

void TSummaryStatsModel::Reset() {
  ResetSummaryStatistics();
  Repaint();
}

void TSummaryStatsModel::TakeSnapshot() {
  TakeSummarySnapshot();
  // The new "Current" column comes in at 1; the former one (now Snapshot 1) keeps its width.
  if (widths_.size() >= 2) widths_.insert(widths_.begin() + 1, kColumnWidth);
  UpdateSummaryStatistics();
  Repaint();
}

std::optional<TSummaryStatsModel::RemoveItem> TSummaryStatsModel::ContextMenuAt(int column) {
  if (column <= 0 || column >= ColumnCount()) {
    menuColumn_ = 0;
    return std::nullopt;
  }
  menuColumn_ = column;
  return RemoveItem{"Remove " + ColumnTitle(column), column >= 2};
}

void TSummaryStatsModel::RemoveSnapshot() {
  if (menuColumn_ < 2 || menuColumn_ >= ColumnCount()) return;
  DeleteSummarySnapshot(menuColumn_ - 1);
  if (std::size_t(menuColumn_) < widths_.size()) widths_.erase(widths_.begin() + menuColumn_);
  menuColumn_ = 0;
  Repaint();
}

std::string TSummaryStatsModel::Body(std::string_view lineEnd) const {
  std::string text;
  const int columns = ColumnCount();
  for (int c = 0; c < columns; ++c) {
    text += ColumnTitle(c);
    text += '\t';
  }
  text += lineEnd;
  const std::string_view suffix = SummarySuffix(option_, false);
  for (int row = 0; row < RowCount(); ++row) {
    const std::string name = NameAt(row);
    text += name;
    text += suffix;
    text += '\t';
    for (int p = 0; p + 1 < columns; ++p) {
      text += ValueIn(p, name, option_);
      text += '\t';
    }
    text += lineEnd;
  }
  return text;
}

std::string TSummaryStatsModel::CopyText() const { return Body("\n"); }

std::string TSummaryStatsModel::FileText(const Edition& edition, const std::tm& now) const {
  std::string text = edition.medium == Medium::TokenRing ? "# This is an RingVane statistics file, created:\r\n"
                                                         : "# This is an CableVane statistics file, created:\r\n";
  text += "# " + StatsDateText(now) + "\r\n";
  return text + Body("\r\n");
}

bool TSummaryStatsModel::Save() {
  if (!host_.askSavePath) return false;
  const auto path = host_.askSavePath();
  if (!path) return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (SaveStatsFile(*path, FileText(CurrentEdition(), local))) return true;
  if (host_.showError) {
    std::string message(kStatsSaveError);
    message.replace(message.find("%s"), 2, path->string());
    host_.showError(message);
  }
  return false;
}

void TSummaryStatsModel::Copy() const {
  if (host_.copyText) host_.copyText(CopyText());
}

void TSummaryStatsModel::SaveSettings() const {
  if (zw::SettingsStore* store = PrefsStore()) store->DeleteKey(PrefsRootKey() + "\\" + std::string(kSummarySection));
  PutPrefInt(kSummarySection, "Display Option", option_);
  for (int c = 0; c < ColumnCount(); ++c) PutPrefInt(kSummarySection, WidthName(c), ColumnWidth(c));
}

void TSummaryStatsModel::InstallCommands() {
  commands_.Add(sumcmd::Save, [this](int) { Save(); },
                [](int, CommandState& s) {
                  s.text = "Save Summary S&tatistics...";
                  s.enabled = true;
                });
  commands_.Add(sumcmd::Copy, [this](int) { Copy(); }, [](int, CommandState& s) { s.enabled = true; });
  commands_.Add(sumcmd::Remove, [this](int) { RemoveSnapshot(); },
                [this](int, CommandState& s) {
                  s.text = "&Remove";
                  s.enabled = menuColumn_ >= 2 && menuColumn_ < ColumnCount();
                  if (menuColumn_ >= 1 && menuColumn_ < ColumnCount()) s.text = "Remove " + ColumnTitle(menuColumn_);
                });
}

}  // namespace zx
