#include "plugins/twinwatch/TwinwatchOptions.h"

#include <algorithm>

#include "plugins/twinwatch/PhysicalAddressText.h"

namespace zxp {

namespace {
TwinwatchDialogRunner g_runner = nullptr;
}  // namespace

TwinwatchOptions::TwinwatchOptions(bool suppress, std::vector<PhysicalAddress> ignored)
    : suppressRedundantReports(suppress), addresses_(std::move(ignored)) {}

std::vector<std::string> TwinwatchOptions::ListTexts() const {
  std::vector<std::string> texts;
  texts.reserve(addresses_.size());
  for (const PhysicalAddress& address : addresses_) texts.push_back(FormatPhysicalAddress(address));
  return texts;
}

void TwinwatchOptions::Select(std::optional<std::size_t> index) {
  if (index && *index >= addresses_.size()) index.reset();
  selection_ = index;
  if (selection_) editText = FormatPhysicalAddress(addresses_[*selection_]);
}

bool TwinwatchOptions::Add() {
  std::optional<PhysicalAddress> address = ParsePhysicalAddress(editText);
  if (!address || std::find(addresses_.begin(), addresses_.end(), *address) != addresses_.end()) return false;
  addresses_.push_back(*address);
  return true;
}

void TwinwatchOptions::Remove() {
  if (!selection_) return;
  addresses_.erase(addresses_.begin() + static_cast<std::ptrdiff_t>(*selection_));
  selection_.reset();
}

void SetTwinwatchDialogRunner(TwinwatchDialogRunner runner) { g_runner = runner; }

TwinwatchDialogRunner CurrentTwinwatchDialogRunner() { return g_runner; }

}  // namespace zxp
