#pragma once
// The parts of a tool window that a test's worker writes to while it runs, kept without any
// window: a text control (the status edit, a result edit), a list view (rows of column texts
// with one item-data word per row) and the target of the window's posted commands. The window
// layer mirrors these objects on the GUI thread; the worker never touches a widget.
//
// TextField and ListView are thread-safe: a worker and the background resolvers write them while
// the GUI thread reads them. Their change callbacks run on the writing thread after the lock is
// released; a window forwards them to the GUI thread as queued events.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zwl {

// A window control with a text.
class TextControl {
 public:
  virtual ~TextControl() = default;
  virtual void SetText(std::string_view text) = 0;
  virtual std::string Text() const = 0;
};

// The plain text control.
class TextField final : public TextControl {
 public:
  void SetText(std::string_view text) override;
  std::string Text() const override;
  void SetChangeCallback(std::function<void()> callback);

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::function<void()> onChange_;
};

// A report-style list view: rows of texts by column and an item-data word per row.
class ListView {
 public:
  int RowCount() const;
  // Inserts a row at `row` (clamped to 0..RowCount) with `text` in column 0 and item data 0;
  // returns the index it got.
  int InsertRow(int row, std::string_view text);
  // Appends a row with the given column texts; returns its index.
  int AppendRow(std::vector<std::string> texts);
  // Sets a column's text; false when the row does not exist.
  bool SetText(int row, int column, std::string_view text);
  // The text of a column; empty for a missing row or column.
  std::string Text(int row, int column) const;
  std::uintptr_t ItemData(int row) const;  // 0 for a missing row
  bool SetItemData(int row, std::uintptr_t data);
  bool DeleteRow(int row);
  void Clear();
  // All rows' column texts.
  std::vector<std::vector<std::string>> Rows() const;
  void SetChangeCallback(std::function<void()> callback);

 private:
  struct Row {
    std::vector<std::string> texts;
    std::uintptr_t data = 0;
  };
  void Changed();
  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  std::function<void()> onChange_;
};

// A drop-down combo box with its entries and selection, as the recent-address combos use it.
struct ComboBox {
  std::vector<std::string> entries;
  int selected = -1;  // -1: none
};

// The rule of a tool window's recent combo: the entry equal to the text without regard to
// (ASCII) case is removed, the text goes to the top, the last entry is dropped when the combo then
// holds more than maxEntries, and the top entry is selected.
void AddToRecentCombo(ComboBox& combo, std::string_view text, int maxEntries);

// Adds every entry of a recent list to the combo in list order.
void FillComboFromRecentList(ComboBox& combo, const std::vector<std::string>& list);

// Where a worker posts a tool window's commands (50001..50008); the window handles them later on
// the GUI thread.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual void PostCommand(int command) = 0;
};

}  // namespace zwl
