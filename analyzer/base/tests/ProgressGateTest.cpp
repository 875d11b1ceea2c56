// The progress window's delay on a wrapping millisecond counter, and the position filter.

#include "analyzer/base/ProgressGate.h"

#include <gtest/gtest.h>

namespace zx {
namespace {

class ProgressGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTickClock([this] { return now; });
  }
  void TearDown() override { SetTickClock({}); }
  std::uint32_t now = 0;
};

TEST_F(ProgressGateTest, DelayIsMeasuredModulo2To32) {
  struct Case {
    const char* name;
    std::uint32_t start, delay, later;
    bool passed;
  };
  const Case cases[] = {
      {"before the delay", 1000, 1000, 1999, false},
      {"exactly the delay", 1000, 1000, 2000, true},
      {"delay 0 at once", 5, 0, 5, true},
      {"across the wrap, not yet", 0xFFFFFF00u, 0x200, 0x50, false},
      {"across the wrap, due", 0xFFFFFF00u, 0x200, 0x100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now = c.start;
    const ProgressGate gate(c.delay);
    EXPECT_EQ(gate.StartTick(), c.start);
    now = c.later;
    EXPECT_EQ(gate.DelayPassed(), c.passed);
  }
}

TEST_F(ProgressGateTest, OnlyAChangedPositionPasses) {
  ProgressGate gate(0);
  EXPECT_TRUE(gate.PositionChanged(0, 0));
  EXPECT_FALSE(gate.PositionChanged(0, 0));
  EXPECT_TRUE(gate.PositionChanged(1, 0));
  EXPECT_TRUE(gate.PositionChanged(1, 10));
  EXPECT_FALSE(gate.PositionChanged(1, 10));
}

TEST_F(ProgressGateTest, TheSteadyClockComesBackWhenTheHookIsRemoved) {
  now = 123;
  EXPECT_EQ(TickCount(), 123u);
  SetTickClock({});
  const std::uint32_t a = TickCount();
  const std::uint32_t b = TickCount();
  EXPECT_LE(std::uint32_t(b - a), 1000u);
}

}  // namespace
}  // namespace zx
