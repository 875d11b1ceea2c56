#pragma once
// The logic of the small controls the windows share: the numeric spin edit (text parsing,
// clamping, steps) and the "Viewable Stations" dual list (moving items between the shown and
// hidden lists).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class SpinValue {
 public:
  int minValue = 0, maxValue = 0;  // equal: no range, unless `bounded`
  bool bounded = false;            // the range holds also when its ends are equal (one value)
  int increment = 1, fastIncrement = 10;

  int Value() const noexcept { return value_; }
  // Clamps to the range (when there is one); true when the value changed (OnChange fires).
  bool SetValue(int value);
  // The number in `text`: the current value for an empty text; every "-" after the first
  // character removed; a text that does not convert gives 0.
  int TextValue(std::string_view text) const;
  // A step from the text's value: Up/Down use the increment, Page Up/Down the fast increment.
  bool Step(std::string_view text, int steps, bool fast);
  // Keys the edit accepts: control characters, "-" and digits (Enter sets the value and is
  // swallowed); with the editor disabled only control characters other than Backspace.
  static bool IsValidChar(char32_t key, bool editorEnabled);

 private:
  int value_ = 0;
};

struct DualListItem {
  std::string text;
  std::int64_t tag = 0;  // the caller's object
  bool operator==(const DualListItem&) const = default;
};

class DualListModel {
 public:
  std::vector<DualListItem> source;       // "Show"
  std::vector<DualListItem> destination;  // "Hide"

  // Moves the selected items of one list to the end of the other, from the last selected to the
  // first (so several arrive in reverse order). Returns the index to select in the list they
  // left (-1 when it is empty).
  int Include(const std::vector<int>& selectedInSource) { return Move(source, destination, selectedInSource); }
  int Exclude(const std::vector<int>& selectedInDestination) { return Move(destination, source, selectedInDestination); }
  void IncludeAll() { MoveAll(source, destination); }
  void ExcludeAll() { MoveAll(destination, source); }
  bool IncludeEnabled() const { return !source.empty(); }
  bool ExcludeEnabled() const { return !destination.empty(); }
  // List width in pixels: 150 with narrow lists, else 200.
  static int ListWidth(bool narrow) { return narrow ? 150 : 200; }

 private:
  static int Move(std::vector<DualListItem>& from, std::vector<DualListItem>& to, std::vector<int> selected);
  static void MoveAll(std::vector<DualListItem>& from, std::vector<DualListItem>& to);
};

}  // namespace tw
