#include "analyzer/widgets/AddressField.h"

namespace zx {

std::string TAddressFieldModel::Attach(int kind, std::string_view currentText) {
  validator_ = CreateAddressValidator(kind);
  validator_->lenient = false;
  std::string text(currentText);
  if (!validator_->IsValid(text)) text = std::string(validator_->GetEmptyText());
  validator_->lenient = true;
  return text;
}

bool TAddressFieldModel::CheckAtOk(std::string_view text) {
  if (!validator_) return true;
  validator_->lenient = false;
  const bool ok = validator_->IsValid(text);
  validator_->lenient = true;
  return ok;
}

bool TAddressFieldModel::AcceptsTyping(std::string_view text) { return !validator_ || validator_->IsValid(text); }

std::string TAddressFieldModel::ExampleLines() const {
  if (!validator_) return {};
  std::string lines;
  const std::string_view examples = validator_->GetExamples();
  for (std::size_t i = 0; i < examples.size(); ++i) {
    if (examples[i] == '\r' && i + 1 < examples.size() && examples[i + 1] == '\n') continue;
    lines += examples[i];
  }
  return lines;
}

}  // namespace zx
