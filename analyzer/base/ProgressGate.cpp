#include "analyzer/base/ProgressGate.h"

#include <chrono>
#include <utility>

namespace zx {

namespace {

std::function<std::uint32_t()>& Clock() {
  static std::function<std::uint32_t()> clock;
  return clock;
}

}  // namespace

std::uint32_t TickCount() {
  if (Clock()) return Clock()();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

void SetTickClock(std::function<std::uint32_t()> clock) { Clock() = std::move(clock); }

ProgressGate::ProgressGate(std::uint32_t delayMs) : delay_(delayMs), start_(TickCount()) {}

bool ProgressGate::DelayPassed() const { return std::uint32_t(TickCount() - start_) >= delay_; }

bool ProgressGate::PositionChanged(std::uint32_t current, std::uint32_t total) {
  if (havePosition_ && current == current_ && total == total_) return false;
  havePosition_ = true;
  current_ = current;
  total_ = total;
  return true;
}

}  // namespace zx
