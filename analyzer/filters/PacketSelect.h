#pragma once
// The select window's work, without Qt: which rows of the packet list answer one criterion
// (the filters marked for selection, an ASCII or hexadecimal byte string, a length range, or a
// plug-in), inverted or not. It runs in slices so that the window can show progress and stay
// responsive over a million packets.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/filters/FilterWindowValues.h"
#include "analyzer/widgets/ListBoxModel.h"

namespace zx {

enum class SelectBy { Filters, Ascii, Hex, Length, Plugin };

struct SelectCriteria {
  SelectBy by = SelectBy::Filters;
  std::string text;                 // ASCII text or hexadecimal digits
  // The length bounds; they start at the edition's first values.
  std::string lowText{CurrentFilterWindowValues().selectLowText}, highText{CurrentFilterWindowValues().selectHighText};
  bool invert = false;              // "Do not match criteria"
  bool replace = true;              // "Replace" (else "Add to")
  // The plug-in's answer for a row's record (true: select); phase begin/end around the rows.
  std::function<bool()> pluginBegin;  // false: the plug-in refuses, nothing is examined
  std::function<bool(const PacketRecord& record, std::uint32_t row)> pluginMatches;
  std::function<void()> pluginEnd;
};

// The plug-in criterion through the program's plug-in host (SelectPlugins().pluginSelect):
// plug-in `index` is asked with its select message, begin, each row, end. Without a host the
// begin is refused and nothing is selected.
void SetPluginCriterion(SelectCriteria& criteria, int index);

// The bytes of a hexadecimal text: two digits a byte, a last single digit dropped. Nullopt when a
// character is not a hexadecimal digit.
std::optional<std::vector<std::uint8_t>> HexPattern(std::string_view text);
// The smallest and largest frame length of this edition (the length bounds' range).
std::uint32_t MinFrameLength();
std::uint32_t MaxFrameLength();

class PacketSelection {
 public:
  // Checks the criteria: nullopt when they can run, else the message (the bounds are numbers in
  // range, the hexadecimal text has only digits).
  static std::optional<std::string> Check(const SelectCriteria& criteria);

  // Prepares a run over `rows` rows whose records `record` gives (null: no record). The filter
  // criterion compiles the filters marked for selection once.
  PacketSelection(const SelectCriteria& criteria, const FiltDoc& filters, std::uint32_t rows,
                  std::function<const PacketRecord*(std::uint32_t row)> record);
  ~PacketSelection();

  // Examines up to `budget` rows; false once every row is done.
  bool Step(std::uint32_t budget);
  // Runs to the end.
  void RunAll() { while (Step(1u << 20)) {} }
  std::uint32_t Done() const { return next_; }
  std::uint32_t Total() const { return rows_; }
  // The rows that answered, as ranges in order.
  const std::vector<RowRange>& Selected() const { return selected_; }

  // The answer for one record (before inverting).
  bool Answer(const PacketRecord& record, std::uint32_t row) const;

 private:
  void Finish();

  SelectCriteria criteria_;
  std::uint32_t rows_;
  std::function<const PacketRecord*(std::uint32_t)> record_;
  std::unique_ptr<FilterPack> pack_;
  std::vector<std::uint8_t> pattern_;
  std::uint32_t lo_ = 0, hi_ = 0;
  bool refused_ = false, finished_ = false;
  std::uint32_t next_ = 0;
  std::vector<RowRange> selected_;
};

// Applies a finished selection to a list: replaces the selection or adds to it.
void ApplySelection(TMyListBoxModel& list, const SelectCriteria& criteria, const std::vector<RowRange>& rows);

}  // namespace zx
