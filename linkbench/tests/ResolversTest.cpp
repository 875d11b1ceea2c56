// The background name resolvers on their own: which rows and records they name, when they stop,
// and that a start arriving just as a pass ends is never lost (the wait always ends).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "linkbench/AddressResolvers.h"
#include "linkbench/NetPrimitives.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ToolViews.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;

struct AnyTest final : CToolTest {
  AnyTest() : CToolTest(2) {}
};

ReverseLookup NameEvenHosts(std::atomic<int>* calls = nullptr) {
  return [calls](std::uint32_t address, std::string& name, int& error) {
    if (calls) ++*calls;
    const std::uint32_t host = ToHostOrder(address) & 0xFF;
    if (host % 2) {
      error = kWsaHostNotFound;
      return false;
    }
    name = "h" + std::to_string(host) + ".test";
    return true;
  };
}

TEST(AddressResolver, NamesNewRowsOnceAndSkipsTextThatIsNoAddress) {
  AnyTest owner;
  ListView list;
  list.AppendRow({"192.0.2.2", "< 1"});
  list.AppendRow({"192.0.2.3", "< 1"});
  list.AppendRow({"not an address", "x"});
  list.AppendRow({"192.0.2.4", "< 1", "kept"});
  list.SetItemData(3, 1);  // already taken: left alone
  std::atomic<int> calls{0};
  CAddressResolver resolver;
  resolver.Configure(&owner, &list, 0, 2);
  resolver.SetReverseLookup(NameEvenHosts(&calls));
  ASSERT_TRUE(resolver.StartResolving());
  ASSERT_TRUE(WaitForResolver(resolver, 5000ms));
  EXPECT_EQ(list.Text(0, 2), "h2.test");
  EXPECT_EQ(list.Text(1, 2), "Unresolved");
  EXPECT_EQ(list.Text(2, 2), "");
  EXPECT_EQ(list.ItemData(2), 1u);
  EXPECT_EQ(list.Text(3, 2), "kept");
  EXPECT_EQ(calls.load(), 2);

  // Rows added later are named by the next start; the earlier ones are not looked up again.
  list.AppendRow({"192.0.2.6", "< 1"});
  ASSERT_TRUE(resolver.StartResolving());
  ASSERT_TRUE(WaitForResolver(resolver, 5000ms));
  EXPECT_EQ(list.Text(4, 2), "h6.test");
  EXPECT_EQ(calls.load(), 3);
}

TEST(AddressResolver, StopsWhenNamingIsTurnedOffOrNothingIsConfigured) {
  AnyTest owner;
  owner.SetResolveFlag(false);
  ListView list;
  list.AppendRow({"192.0.2.2", "< 1"});
  CAddressResolver resolver;
  resolver.Configure(&owner, &list, 0, 2);
  resolver.SetReverseLookup(NameEvenHosts());
  ASSERT_TRUE(resolver.StartResolving());
  ASSERT_TRUE(WaitForResolver(resolver, 5000ms));
  EXPECT_EQ(list.Text(0, 2), "");

  CAddressResolver unconfigured;
  ASSERT_TRUE(unconfigured.StartResolving());
  EXPECT_TRUE(WaitForResolver(unconfigured, 5000ms));
}

// Rows arrive while the resolver works and starts come at random moments, as in a scan: every
// wait ends and in the end every row has its name.
TEST(AddressResolver, StartsDuringPassesAreNeverLost) {
  AnyTest owner;
  ListView list;
  CAddressResolver resolver;
  resolver.Configure(&owner, &list, 0, 2);
  resolver.SetReverseLookup(NameEvenHosts());
  for (int i = 0; i < 400; ++i) {
    list.AppendRow({"192.0.2." + std::to_string(i % 250), "< 1"});
    resolver.StartResolving();
    if (i % 7 == 0) std::this_thread::yield();
  }
  resolver.StartResolving();
  ASSERT_TRUE(WaitForResolver(resolver, 10000ms));
  for (int row = 0; row < list.RowCount(); ++row) ASSERT_NE(list.Text(row, 2), "") << row;
}

TEST(ResultListResolver, NamesRecordsAndTheirRowsAndHonoursCancel) {
  AnyTest owner;
  ListView list;
  ResolvableResultList results;
  for (int i = 1; i <= 4; ++i) {
    ResolvableResult record;
    record.address = "192.0.2." + std::to_string(i);
    record.listView = &list;
    record.row = list.AppendRow({record.address, kUnresolved});
    results.Append(record);
  }
  CResultListResolver resolver;
  resolver.Configure(&owner, &results, 1);
  resolver.SetReverseLookup(NameEvenHosts());
  ASSERT_TRUE(resolver.StartResolving());
  ASSERT_TRUE(WaitForResolver(resolver, 5000ms));
  const auto named = results.Snapshot();
  EXPECT_EQ(named[1].name, "h2.test");
  EXPECT_EQ(named[0].name, "Unresolved");
  EXPECT_EQ(list.Text(3, 1), "h4.test");
  for (const auto& record : named) EXPECT_EQ(record.resolved, 1);
  EXPECT_FALSE(resolver.Busy());

  // Cancelled: the next records stay unnamed.
  ResolvableResult later;
  later.address = "192.0.2.8";
  results.Append(later);
  resolver.SetCancel(true);
  ASSERT_TRUE(resolver.StartResolving());
  ASSERT_TRUE(WaitForResolver(resolver, 5000ms));
  EXPECT_EQ(results.Snapshot()[4].name, "Unresolved");
}

TEST(ResultListResolver, WaitIsBoundedWhenALookupHangs) {
  AnyTest owner;
  ResolvableResultList results;
  ResolvableResult record;
  record.address = "192.0.2.2";
  results.Append(record);
  std::atomic<bool> release{false};
  CResultListResolver resolver;
  resolver.Configure(&owner, &results, 1);
  resolver.SetReverseLookup([&release](std::uint32_t, std::string& name, int&) {
    while (!release) std::this_thread::sleep_for(1ms);
    name = "late.test";
    return true;
  });
  ASSERT_TRUE(resolver.StartResolving());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForResolver(resolver, 200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // the lookup itself never ends
  release = true;  // the resolver's destructor then waits for its worker
}

}  // namespace
}  // namespace zwl
