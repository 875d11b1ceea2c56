#include "analyzer/base/Commands.h"

#include <gtest/gtest.h>

#include <vector>

namespace zx {
namespace {

TEST(CommandsTest, DisabledCommandIsSwallowedNotRun) {
  CommandTable table;
  bool enabled = false;
  int runs = 0;
  table.Add(7, [&](int) { ++runs; }, [&](int, CommandState& s) { s.enabled = enabled; });
  EXPECT_TRUE(table.DoCommand(7));  // handled: the chain stops here
  EXPECT_EQ(runs, 0);
  enabled = true;
  EXPECT_TRUE(table.DoCommand(7));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(table.DoCommand(8));
}

TEST(CommandsTest, HandlerMayRemoveItsOwnEntry) {
  CommandTable table;
  int runs = 0;
  table.Add(5, [&](int id) {
    ++runs;
    table.Remove(id);
  });
  EXPECT_TRUE(table.DoCommand(5));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(table.Has(5));
}

TEST(CommandsTest, ChainGivesTheFirstTargetThatKnowsTheCommand) {
  CommandTable view, frame, app;
  std::vector<const char*> ran;
  view.Add(1, [&](int) { ran.push_back("view"); });
  frame.Add(1, [&](int) { ran.push_back("frame"); });
  frame.Add(2, {}, [](int, CommandState& s) { s.text = "shaped"; });  // placeholder: disabled
  app.Add(2, [&](int) { ran.push_back("app"); });
  app.AddRange(10, 12, [&](int) { ran.push_back("range"); });
  CommandTarget* const chain[] = {&view, nullptr, &frame, &app};

  EXPECT_TRUE(RouteCommand(chain, 1));
  EXPECT_TRUE(RouteCommand(chain, 2));  // the frame's placeholder has no handler: the app runs it
  EXPECT_TRUE(RouteCommand(chain, 11));
  EXPECT_FALSE(RouteCommand(chain, 13));
  EXPECT_EQ(ran, (std::vector<const char*>{"view", "app", "range"}));

  CommandState shaped = QueryRoute(chain, 2);
  EXPECT_FALSE(shaped.enabled);
  EXPECT_EQ(shaped.text, "shaped");
  EXPECT_TRUE(QueryRoute(chain, 1).enabled);
  EXPECT_FALSE(QueryRoute(chain, 99).enabled);
}

}  // namespace
}  // namespace zx
