// Handles of several clients on one adapter at once: a handle that attaches while the last
// other handle of the adapter goes away must end up on an open adapter, never on one that
// is being closed under it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/tests/DriverTestSupport.h"

namespace vane::test {
namespace {

TEST(HandleRaces, AnAttachDuringTheLastDetachLandsOnAnOpenAdapter) {
  FakeDriver f;
  f.ndis.Script("eth0").answers[kOidGenMediaInUse] = {0, 0, 0, 0};
  f.Load();
  constexpr int kRounds = 4000;
  constexpr int kChecks = 200;
  std::atomic<bool> stop{false};
  std::atomic<int> attachedToAClosedAdapter{0}, checked{0};
  // One client opens, attaches and goes away again and again: each time it is the last
  // handle, so the adapter is closed. It goes on until the other client has landed on the
  // adapter often enough, however the two threads are scheduled (one core runs them in turn).
  std::thread churn([&] {
    for (int i = 0; i < kRounds || checked.load() < kChecks; ++i) {
      LocalDeviceHandle h(*f.driver);
      h.OpenAdapter("eth0");
      h.AttachAdapter("eth0");
      if (i % 16 == 0) std::this_thread::yield();  // lets the other attach while this one holds it
    }
    stop = true;
  });
  // The other attaches to whatever is open at that moment and asks the adapter something.
  while (!stop.load()) {
    LocalDeviceHandle h(*f.driver);
    if (h.AttachAdapter("eth0") != kStatusSuccess) continue;
    OidRequest block = MakeOidRequest(kRequestQueryInformation, kOidGenMediaInUse, 4);
    IoResult result = h.Request(kIoctlAdapterRequest, block);
    ++checked;
    if (result.status != kStatusSuccess) ++attachedToAClosedAdapter;
  }
  churn.join();
  EXPECT_GE(checked.load(), kChecks);
  EXPECT_EQ(attachedToAClosedAdapter.load(), 0);
  // Every open was closed again once nobody was attached.
  EXPECT_EQ(f.driver->OpenAdapterCount(), 0u);
  EXPECT_EQ(f.ndis.OpenCount("eth0"), f.ndis.CloseCount("eth0"));
}

}  // namespace
}  // namespace vane::test
