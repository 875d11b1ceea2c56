#pragma once
// The checks of dialog fields as the tools program's dialogs apply them on OK: an integer field
// with a range, refused with the standard range message.

#include <optional>
#include <string>
#include <string_view>

namespace zwl {

// "Please enter an integer between %1 and %2."
std::string RangeMessage(long low, long high);

// A whole number (surrounding blanks allowed, optional sign); nullopt for anything else.
std::optional<long> ParseDialogInteger(std::string_view text);

// The field's value when it is a number within low..high, else nullopt.
std::optional<long> ParseRangedInteger(std::string_view text, long low, long high);

// A field refused on OK: the message and the control that gets the focus.
struct FieldProblem {
  std::string message;
  int control = 0;
};

}  // namespace zwl
