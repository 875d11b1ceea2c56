#pragma once
// The filter editor and the offset editor, without Qt. The editor works on the filter it is
// given (a new filter or a copy): the protocol sheet and the offset editor write into it while
// it is open, and Store writes the remaining fields at OK. The address fields use the same
// validators as the filter file's reader (strict when the editor opens and at OK, lenient while
// the user types).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/names/NameWindow.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/widgets/AddressField.h"

namespace zx {

// Answers of the filter editor.
inline constexpr int kEditOk = 1, kEditCancel = 2, kEditAddMore = 126;

// One entry of a kind list: its text and the value kind.
struct KindChoice {
  std::string_view label;
  MediaSpecKind kind;
};
// The address types the editor offers; the first is the edition's station address.
std::vector<KindChoice> AddressKindChoices();
// The protocol kinds of the protocol page.
std::vector<KindChoice> ProtocolKindChoices();

// The index of `kind` in `choices`, -1 when it is not offered.
int FindKindChoice(const std::vector<KindChoice>& choices, int kind);

// The Name Table buttons of the filter dialogs: offered while the program has a name table;
// the pick runs the name table's selection dialog over address or protocol entries (nullopt when
// none was chosen or there is no name table).
bool NameTableAvailable();
std::optional<ChosenName> PickFromNameTable(bool addresses);

// The largest frame offset of an offset term in this edition.
std::uint32_t MaxFrameOffset();

// A number as the offset editor takes it: "0x" or "$" then hex digits; without a prefix decimal,
// or hexadecimal when a letter a-f appears. Empty text or another character: no number.
std::optional<std::uint32_t> ParseHexOrDecimal(std::string_view text);

// A number between a minimum and a maximum, typed in hex or decimal.
class HexValidator {
 public:
  HexValidator(std::uint32_t min, std::uint32_t max) : min_(min), max_(max) {}
  // Characters the edit takes as they are typed.
  static bool AcceptsChar(char c);
  bool IsValid(std::string_view text);
  // 0 none, 1 not a number, 2 out of range (from the last IsValid).
  int FailureKind() const { return failure_; }
  // The error text for the last failure; empty when none.
  std::string ErrorText() const;

 private:
  std::uint32_t min_, max_;
  int failure_ = 0;
};

// The offset editor's sixteen rows.
class OffsetEditModel {
 public:
  static constexpr int kRows = 16;
  struct Row {
    bool active = false;
    std::string name, offset = "0", mask = "0xff", value = "0x00";
  };
  // Rows from the terms; rows beyond them keep the defaults. Terms past the sixteenth are kept
  // as they are and stored again after the rows.
  explicit OffsetEditModel(const std::vector<OFilter>& terms);
  std::array<Row, kRows> rows;

  // The first number that does not pass its check: its row and column (0 offset, 1 mask,
  // 2 value) and the message; nullopt when all pass.
  struct Problem {
    int row = 0, column = 0;
    std::string message;
  };
  std::optional<Problem> Check() const;
  // The terms at OK (call after Check passed): unchecked rows whose texts are all empty are
  // dropped.
  std::vector<OFilter> Store() const;

 private:
  std::vector<OFilter> extra_;
};

class FilterEditModel {
 public:
  // Loads the fields from the filter; addresses made only of wildcards are dropped from it.
  FilterEditModel(Filter& filter, bool isNew);

  Filter& Target() { return filter_; }
  bool IsNew() const { return isNew_; }

  std::string name;
  bool useAddress = false;
  bool address1Specific = false, address2Specific = false;
  std::string address1Text, address2Text;
  bool dir1To2 = false, dir2To1 = false;
  bool useProtocol = false, useOffset = false, useErrors = false, crcErrors = false, sizeErrors = false;
  int colorIndex = 0;

  const std::vector<KindChoice>& Kinds() const { return kinds_; }
  int KindIndex() const { return kindIndex_; }
  // A new address type: texts the type does not take become its all-zero text.
  void SetKindIndex(int index);

  // The address filter switched on or off (on checks both directions).
  void SetUseAddress(bool on);
  // 0 none, 1 one to two, 2 two to one, 3 both; 0 while the address filter is off.
  int DirectionState() const;
  // A click on the direction picture: 3, 0, 1, 2, 3 ...
  void CycleDirection();

  // The protocol label's text.
  std::string ProtocolText() const;

  // The check at OK: the message to show, or nullopt to close. `field` tells which address edit
  // failed (1 or 2; 0 for a filter without conditions).
  struct Problem {
    int field = 0;
    std::string message, examples;
  };
  std::optional<Problem> CheckAtOk();
  // Writes the fields into the filter (OK or Add More).
  void Store();

  // "Name Table...": the entry chosen from the name table's addresses sets the address type to
  // its kind and becomes address `field` (1 or 2), as a specific address shown by its name. False
  // when nothing was chosen, there is no name table or the editor has no type of that kind.
  bool PickName(int field);
  // The same with an entry already chosen.
  bool TakeName(int field, const ChosenName& chosen);

  TAddressFieldModel& Field(int which) { return which == 1 ? field1_ : field2_; }

 private:
  void AttachValidators();
  std::unique_ptr<MediaSpec> ReadAddress(bool specific, const std::string& text) const;

  Filter& filter_;
  bool isNew_;
  std::vector<KindChoice> kinds_;
  int kindIndex_ = 0;
  TAddressFieldModel field1_, field2_;
};

}  // namespace zx
