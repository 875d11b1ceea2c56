#pragma once
// The summary statistics window's headless model: a table with one row per summary entry name
// (snapshot 0's order; snapshot 0 holds every name any snapshot has) and one column per snapshot
// ("Stat", "Current", "Snapshot 1" ...), cells in the chosen display option; the Reset and
// Snapshot buttons, removing a snapshot column, the clipboard text, the summary statistics file
// and the window's settings (section "SummaryStatistics": "Display Option", "ColumnWidth%d").
// The Qt window only paints this model and routes commands.
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/base/DocView.h"

namespace zx {

struct Edition;

namespace sumcmd {
inline constexpr int Save = 1003;
inline constexpr int CopyMenu = 10100;
inline constexpr int Remove = 10102;
inline constexpr int Copy = 24323;
}  // namespace sumcmd

// The unit suffix of a row name: on screen (" (B)") or in the clipboard and the file (" (b)").
std::string_view SummarySuffix(int option, bool screen);
// Options outside 0-5 (a damaged setting) become 0.
int ClampSummaryOption(int option);

struct SummaryViewHost {
  std::function<void()> repaint;
  std::function<std::optional<std::filesystem::path>()> askSavePath;
  std::function<void(const std::string& message)> showError;
  std::function<void(const std::string& text)> copyText;
  std::function<bool(std::string_view question)> askYesNo;  // true on Yes
  std::function<bool()> appClosing;
};

class TSummaryStatsModel : public TView {
 public:
  static constexpr int kWindowId = 1010;
  static constexpr int kStatWidth = 170;  // "ColumnWidth0" when none is stored
  static constexpr int kColumnWidth = 80;

  // A view on the capture document; reads its settings.
  explicit TSummaryStatsModel(TDocument& doc);
  ~TSummaryStatsModel() override;

  std::string_view GetViewName() const override { return "SummaryStats"; }
  int ControlId() const override { return kWindowId; }
  const char* GetPlacementName() const override { return "Summary Statistics Placement"; }
  int IconId() const override { return 1006; }
  CommandTarget* Commands() override { return &commands_; }
  // Asks first while HTML output is on (unless the program is closing).
  bool CanClose() override;
  void SetHost(SummaryViewHost host) { host_ = std::move(host); }

  int Option() const { return option_; }
  void SetOption(int option);

  // Columns: "Stat", then one per snapshot.
  int ColumnCount() const;
  std::string ColumnTitle(int column) const;
  int ColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);

  int RowCount() const;
  // Column 0: the name (with the screen suffix from the fourth row on); others: the value in
  // snapshot column - 1, "-" when that snapshot has no such entry.
  std::string Cell(int row, int column) const;

  // The buttons.
  void Reset();
  void TakeSnapshot();
  // The context menu on a header column: the remove item's text and whether it is enabled;
  // none when no menu opens there (column 0, or past the last).
  struct RemoveItem {
    std::string text;
    bool enabled;
  };
  std::optional<RemoveItem> ContextMenuAt(int column);
  // Removes the snapshot of the column the menu opened on (2 or more).
  void RemoveSnapshot();

  // The clipboard text (LF line ends) and the file (CR LF line ends, with its header).
  std::string CopyText() const;
  std::string FileText(const Edition& edition, const std::tm& now) const;
  bool Save();
  void Copy() const;

  // Section "SummaryStatistics" replaced by the present option and widths.
  void SaveSettings() const;

 private:
  std::string Body(std::string_view lineEnd) const;
  void InstallCommands();
  void Repaint() const {
    if (host_.repaint) host_.repaint();
  }

  CommandTable commands_;
  SummaryViewHost host_;
  int option_ = 0;
  std::vector<int> widths_;
  int menuColumn_ = 0;
};

}  // namespace zx
