// A registration undoes its steps once, the last added first, whether it ends by Undo, by going
// out of scope, or by being replaced; a moved-from registration undoes nothing.
#include "analyzer/base/Registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {
namespace {

TEST(Registration, StepsAreUndoneOnceInReverseOrderHoweverItEnds) {
  std::vector<std::string> undone;
  auto step = [&undone](std::string name) { return [&undone, name] { undone.push_back(name); }; };
  {
    Registration r;
    r.OnUndo(step("first"));
    r.OnUndo({});  // an empty step is skipped
    r.OnUndo(step("second"));
    r.Undo();
    EXPECT_EQ(undone, (std::vector<std::string>{"second", "first"}));
    r.OnUndo(step("later"));
  }
  EXPECT_EQ(undone, (std::vector<std::string>{"second", "first", "later"}));

  undone.clear();
  Registration kept;
  {
    Registration made;
    made.OnUndo(step("made"));
    kept = std::move(made);  // the moved-from one undoes nothing when it goes
  }
  EXPECT_TRUE(undone.empty());
  Registration other;
  other.OnUndo(step("other"));
  kept = std::move(other);  // the replaced steps are undone at once
  EXPECT_EQ(undone, (std::vector<std::string>{"made"}));
  kept.Undo();
  kept.Undo();
  EXPECT_EQ(undone, (std::vector<std::string>{"made", "other"}));
}

}  // namespace
}  // namespace zx
