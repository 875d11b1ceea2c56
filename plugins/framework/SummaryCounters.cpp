#include "plugins/framework/SummaryCounters.h"

namespace zxp {

SummaryCounters::SummaryCounters(std::span<const Entry> entries, ResetPush resetPush)
    : entries_(entries),
      resetPush_(resetPush),
      values_(entries.size(), Value{}),
      pushedNonZero_(entries.size(), false) {}

void SummaryCounters::AddPacket(std::size_t entry, std::uint64_t bytes) noexcept {
  values_[entry][0] += bytes;
  values_[entry][1] += 1;
}

void SummaryCounters::Increment(std::size_t entry) noexcept { ++values_[entry][0]; }

void SummaryCounters::DecrementIfAbove0(std::size_t entry) noexcept {
  if (values_[entry][0] > 0) --values_[entry][0];
}

std::uint64_t SummaryCounters::Count(std::size_t entry) const noexcept {
  return entries_[entry].pair ? values_[entry][1] : values_[entry][0];
}

std::uint64_t SummaryCounters::Bytes(std::size_t entry) const noexcept {
  return entries_[entry].pair ? values_[entry][0] : 0;
}

void SummaryCounters::PushOne(zx::SummaryModifyEntryCallbackFn modify, std::size_t entry) {
  const std::uint8_t type = entries_[entry].pair ? zx::PlugInSummaryType::kPair : zx::PlugInSummaryType::kCount64;
  modify(entries_[entry].name, type, values_[entry].data());
  pushedNonZero_[entry] = !IsZero(entry);
}

void SummaryCounters::Push(zx::SummaryModifyEntryCallbackFn modify) {
  if (modify == nullptr) return;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (!IsZero(i) || pushedNonZero_[i]) PushOne(modify, i);
  }
}

void SummaryCounters::Reset(zx::SummaryModifyEntryCallbackFn modify) {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (resetPush_ == ResetPush::kHeld && IsZero(i) && !pushedNonZero_[i]) continue;
    values_[i] = Value{};
    if (modify != nullptr) {
      PushOne(modify, i);
    } else {
      pushedNonZero_[i] = false;
    }
  }
}

}  // namespace zxp
