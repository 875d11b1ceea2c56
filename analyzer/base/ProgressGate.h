#pragma once
// The rule of the progress indicator: an operation shows its progress window only once it has
// run for its delay, measured on a 32-bit millisecond tick counter whose wrap-around is harmless;
// and the window is touched only when the shown position changes. The clock can be replaced
// (tests).

#include <cstdint>
#include <functional>

namespace zx {

// The millisecond tick counter (a steady clock, wrapping at 2^32).
std::uint32_t TickCount();
// Replaces the tick counter; an empty function restores the steady clock.
void SetTickClock(std::function<std::uint32_t()> clock);

class ProgressGate {
 public:
  // Records the start tick now.
  explicit ProgressGate(std::uint32_t delayMs);

  // Whether the delay has passed: (now - start) >= delay in unsigned 32-bit arithmetic.
  bool DelayPassed() const;
  // Whether (current, total) differs from what was last accepted; accepts it when it does.
  bool PositionChanged(std::uint32_t current, std::uint32_t total);

  std::uint32_t Delay() const { return delay_; }
  std::uint32_t StartTick() const { return start_; }

 private:
  std::uint32_t delay_;
  std::uint32_t start_;
  bool havePosition_ = false;
  std::uint32_t current_ = 0;
  std::uint32_t total_ = 0;
};

}  // namespace zx
