// For test programs that build the main window's menus: the statistics windows' menu items,
// shortcuts, tool-bar buttons and hints, added before any test as the program adds them before
// it builds its main window.
#include <gtest/gtest.h>

#include "analyzer/stats/ui/StatsWindowsInstall.h"

namespace zx::test {
namespace {

class StatsMenuEntries : public ::testing::Environment {
 public:
  void SetUp() override { registration_ = AddStatsMenuEntries(); }
  void TearDown() override { registration_.Undo(); }

 private:
  Registration registration_;
};

[[maybe_unused]] ::testing::Environment* const kStatsMenuEntries =
    ::testing::AddGlobalTestEnvironment(new StatsMenuEntries);

}  // namespace
}  // namespace zx::test
