#pragma once
// The logic of an edit field that takes an address or a protocol identifier: it owns the
// validator of the kind chosen now and carries out the order the dialogs follow.
//
// 1. Attach (kind, text): a validator for the kind; the current text is checked strictly and
//    replaced by the kind's all-zero text when it fails; then the validator turns lenient, so
//    that every keystroke is taken while the user types.
// 2. A change of kind attaches again with a new validator.
// 3. At OK: a strict check (the name table counts); a failure keeps the dialog open and the
//    error dialog explains it with ErrorLine and the examples. Lenient again afterwards.

#include <memory>
#include <string>
#include <string_view>

#include "analyzer/base/Validators.h"

namespace zx {

class TAddressFieldModel {
 public:
  // Attaches a validator for `kind` and answers the text the edit is to show.
  std::string Attach(int kind, std::string_view currentText);
  // The strict check at OK; true when the text is accepted.
  bool CheckAtOk(std::string_view text);

  bool Attached() const { return validator_ != nullptr; }
  zxValidator& Validator() { return *validator_; }
  const zxValidator& Validator() const { return *validator_; }
  // While the user types: always true, the validator being lenient.
  bool AcceptsTyping(std::string_view text);

  // The error dialog's two texts for the last rejected text.
  std::string ErrorLine() const { return validator_ ? validator_->ErrorLine() : std::string(); }
  // The examples with one line per example ("\n" between them).
  std::string ExampleLines() const;

 private:
  std::unique_ptr<zxValidator> validator_;
};

}  // namespace zx
