// The driver core on the fake back end: binding to adapters, handles, driver and adapter
// requests with their request slots, pending completions and the send path.

#include <gtest/gtest.h>

#include <thread>
#include <ostream>

#include "driver/tests/DriverTestSupport.h"

namespace vane::test {
namespace {

std::uint32_t Word(const OidRequest& r, std::size_t offset) { return LoadLE32(r.data + offset); }

TEST(DriverBinding, OpensTheBindingsInStepAndKeepsThemUntilUnload) {
  FakeDriver f({"a", "b", "c"});
  f.Load(DriverBindings{{"a", "b", "c"}, {"x", "y"}});  // Export is shorter: two steps
  EXPECT_EQ(f.driver->OpenAdapterCount(), 2u);
  EXPECT_TRUE(f.driver->FindAdapter("a"));
  EXPECT_TRUE(f.driver->FindAdapter("b"));
  EXPECT_FALSE(f.driver->FindAdapter("c"));
  EXPECT_TRUE(f.driver->OpenedAtLoad());
  {
    auto h = f.Attached("a");  // the last handle goes away ...
  }
  EXPECT_TRUE(f.driver->FindAdapter("a"));  // ... but an adapter opened at load stays open
  f.driver->Unload();
  EXPECT_EQ(f.driver->OpenAdapterCount(), 0u);
  EXPECT_EQ(f.ndis.CloseCount("a"), 1);
  EXPECT_EQ(f.ndis.CloseCount("b"), 1);
}

TEST(DriverBinding, NoBindingsOrFailedRegistration) {
  FakeDriver f;
  f.Load(std::nullopt);
  EXPECT_EQ(f.driver->OpenAdapterCount(), 0u);
  EXPECT_FALSE(f.driver->OpenedAtLoad());

  FakeDriver g;
  g.ndis.failRegistration = true;
  EXPECT_EQ(g.driver->Entry(std::nullopt), kNdisResources);
  LocalDeviceHandle h(*g.driver);
  EXPECT_FALSE(h.Valid());  // create fails while the protocol is not registered
}

TEST(DriverBinding, OpeningTwiceMakesOneContextAndTheLastHandleClosesIt) {
  FakeDriver f;
  f.Load();
  auto one = f.Attached();
  auto two = f.Attached();
  EXPECT_EQ(f.ndis.OpenCount("eth0"), 1);
  EXPECT_EQ(f.driver->OpenAdapterCount(), 1u);
  one.reset();
  EXPECT_EQ(f.driver->OpenAdapterCount(), 1u);
  two->Close();
  two->Close();  // clean-up twice detaches once
  EXPECT_EQ(f.driver->OpenAdapterCount(), 0u);
  EXPECT_EQ(f.ndis.CloseCount("eth0"), 1);
}

// A handle's open keeps the adapter open for it until it attaches or goes away: the last
// attached handle of another client may go in between (the analyzer probes an adapter with one
// handle and opens it for capture with the next at once; vaned serves each on its own thread).
TEST(DriverBinding, AnOpenKeepsTheAdapterForItsHandleUntilItAttaches) {
  struct Case {
    const char* name;
    bool openPends;       // the back end completes the open later
    bool openerAttaches;  // the handle that opened attaches after the other one went
  };
  const Case cases[] = {
      {"open answered from the open adapter, then attach", false, true},
      {"open answered from the open adapter, handle gone without attaching", false, false},
      {"pending open completed, then attach", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver f;
    f.ndis.Script("eth0").openPends = c.openPends;
    f.Load();
    auto opener = std::make_unique<LocalDeviceHandle>(*f.driver);
    std::unique_ptr<LocalDeviceHandle> other;
    if (c.openPends) {
      std::uint32_t result = 1;
      std::vector<std::uint8_t> name = {'e', 't', 'h', '0', 0};
      ASSERT_EQ(opener->ControlAsync(kIoctlOpenAdapter, name, 0, [&](const IoResult& r) { result = r.status; }),
                kStatusPending);
      ASSERT_TRUE(f.ndis.CompleteOpen("eth0", kNdisSuccess));
      ASSERT_EQ(result, kStatusSuccess);
      other = f.Attached();
    } else {
      other = f.Attached();
      ASSERT_EQ(opener->OpenAdapter("eth0"), kStatusSuccess);
    }
    other.reset();  // the last attached handle goes before the opener attaches
    EXPECT_EQ(f.driver->OpenAdapterCount(), 1u);
    if (c.openerAttaches) {
      EXPECT_EQ(opener->AttachAdapter("eth0"), kStatusSuccess);
      EXPECT_EQ(f.ndis.OpenCount("eth0"), 1);
    }
    opener.reset();  // now nothing keeps it
    EXPECT_EQ(f.driver->OpenAdapterCount(), 0u);
    EXPECT_EQ(f.ndis.CloseCount("eth0"), 1);
  }
}

TEST(DriverBinding, OpenFailuresLeaveNoContext) {
  FakeDriver f({"eth0", "tr0"});
  f.ndis.Script("tr0").medium = Medium::k802_5;
  f.Load();
  LocalDeviceHandle h(*f.driver);
  EXPECT_EQ(h.OpenAdapter("nope"), kNdisAdapterNotFound);
  EXPECT_EQ(h.OpenAdapter(""), kStatusInsufficientResources);
  EXPECT_EQ(h.OpenAdapter("bad name"), kStatusInsufficientResources);
  EXPECT_EQ(h.AttachAdapter("nope"), kStatusNoSuchDevice);
  f.ndis.Script("eth0").openStatus = kNdisFailure;
  EXPECT_EQ(h.OpenAdapter("eth0"), kNdisFailure);
  EXPECT_EQ(f.driver->OpenAdapterCount(), 0u);
  // A Token Ring adapter opens with its own medium.
  EXPECT_EQ(h.OpenAdapter("tr0"), kStatusSuccess);
  EXPECT_EQ(f.driver->FindAdapter("tr0")->SelectedMedium(), static_cast<std::int32_t>(Medium::k802_5));
}

TEST(DriverBinding, PendingOpenCompletesEveryWaiter) {
  FakeDriver f;
  f.ndis.Script("eth0").openPends = true;
  f.Load();
  LocalDeviceHandle a(*f.driver), b(*f.driver);
  std::uint32_t first = 1, second = 1;
  std::string name = "eth0";
  std::vector<std::uint8_t> input(name.begin(), name.end());
  input.push_back(0);
  EXPECT_EQ(a.ControlAsync(kIoctlOpenAdapter, input, 0, [&](const IoResult& r) { first = r.status; }), kStatusPending);
  EXPECT_EQ(b.ControlAsync(kIoctlOpenAdapter, input, 0, [&](const IoResult& r) { second = r.status; }), kStatusPending);
  EXPECT_EQ(f.ndis.OpenCount("eth0"), 1);
  EXPECT_EQ(b.AttachAdapter("eth0"), kStatusNoSuchDevice);  // not open until the open completes
  ASSERT_TRUE(f.ndis.CompleteOpen("eth0", kNdisSuccess));
  EXPECT_EQ(first, kStatusSuccess);
  EXPECT_EQ(second, kStatusSuccess);
  EXPECT_EQ(b.AttachAdapter("eth0"), kStatusSuccess);
}

TEST(DriverBinding, PendingCloseIsWaitedFor) {
  FakeDriver f;
  f.ndis.Script("eth0").closePends = true;
  f.Load();
  auto h = f.Attached();
  h.reset();
  EXPECT_EQ(f.driver->OpenAdapterCount(), 0u);
  EXPECT_EQ(f.ndis.CloseCount("eth0"), 1);
}

TEST(DriverBinding, CodesThatActOnAnAdapterNeedAnAttachedHandle) {
  FakeDriver f;
  f.Load();
  LocalDeviceHandle h(*f.driver);
  ASSERT_EQ(h.OpenAdapter("eth0"), kStatusSuccess);  // opened, not attached
  std::uint8_t frame[60] = {};
  EXPECT_EQ(h.SendFrame(frame), kStatusUnsuccessful);
  EXPECT_EQ(h.SendFrame({}), kStatusInvalidParameter);
  OidRequest q = MakeOidRequest(kRequestQueryInformation, kOidGenMediaInUse, 4);
  EXPECT_EQ(h.Request(kIoctlAdapterRequest, q).status, kStatusUnsuccessful);
  std::unique_ptr<SharedRing> ring;
  EXPECT_EQ(h.MapRing(4096, ring), kStatusUnsuccessful);
  EXPECT_FALSE(ring);
  EXPECT_EQ(h.Control(0x80000020, {}, 0).status, kStatusUnsuccessful);
  EXPECT_EQ(h.Control(kIoctlNothing, {}, 0).status, kStatusSuccess);
  EXPECT_EQ(h.Control(kIoctlFindAdapter, std::vector<std::uint8_t>{'x', 0}, 0).status, kStatusSuccess);
}

// ---------------------------------------------------------------- driver requests

struct DriverRequestCase {
  const char* what;
  std::uint32_t type, oid, length;
  bool attached;
  std::uint32_t ndisStatus, bytesReturned, bytesWritten, bytesNeeded;
};

// Shows the case by its description in test names and failure messages.
inline void PrintTo(const DriverRequestCase& c, std::ostream* os) { *os << c.what; }


class DriverRequests : public ::testing::TestWithParam<DriverRequestCase> {};

TEST_P(DriverRequests, AnswerAsTheTableSays) {
  const auto& c = GetParam();
  FakeDriver f;
  f.Load();
  std::unique_ptr<LocalDeviceHandle> h =
      c.attached ? f.Attached() : std::make_unique<LocalDeviceHandle>(*f.driver);
  OidRequest r = MakeOidRequest(c.type, c.oid, c.length);
  IoResult result = h->Request(kIoctlDriverRequest, r);
  EXPECT_EQ(result.status, kStatusSuccess) << c.what;
  EXPECT_EQ(r.status, c.ndisStatus) << c.what;
  EXPECT_EQ(result.information, c.bytesReturned) << c.what;
  EXPECT_EQ(r.bytesWritten, c.bytesWritten) << c.what;
  EXPECT_EQ(r.bytesNeeded, c.bytesNeeded) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverRequests,
    ::testing::Values(
        DriverRequestCase{"version in 3 bytes", 0, kOidGenDriverVersion, 3, false, kNdisSuccess, 46, 2, 0},
        DriverRequestCase{"flags in 3 bytes", 0, kOidVaneFlags, 3, false, kNdisInvalidLength, 44, 0, 4},
        DriverRequestCase{"a set to the driver", 1, kOidVaneFlags, 4, false, kNdisInvalidOid, 44, 0, 0},
        DriverRequestCase{"unknown OID", 0, 0x00010102, 512, false, kNdisInvalidOid, 44, 0, 0},
        DriverRequestCase{"counter without adapter", 0, kOidGenRcvOk, 4, false, kNdisAdapterNotFound, 44, 0, 0},
        DriverRequestCase{"counter with adapter", 2, kOidVaneNotStored, 4, true, kNdisSuccess, 48, 4, 0},
        DriverRequestCase{"sends counted", 0, kOidGenXmitOk, 4, true, kNdisSuccess, 48, 4, 0},
        DriverRequestCase{"vendor text", 0, kOidGenVendorDescription, 100, false, kNdisSuccess, 65, 21, 0},
        DriverRequestCase{"fixed value", 0, kOidVaneFixedValue, 4, false, kNdisSuccess, 48, 4, 0},
        DriverRequestCase{"supported list", 0, kOidGenSupportedList, 40, false, kNdisSuccess, 84, 40, 0}));

TEST(DriverRequestAnswers, ValuesOfTheFixedAnswers) {
  FakeDriver f;
  f.Load();
  LocalDeviceHandle h(*f.driver);
  OidRequest list = MakeOidRequest(0, kOidGenSupportedList, 512);
  h.Request(kIoctlDriverRequest, list);
  const std::uint32_t expected[] = {0x00010101, 0x00010110, 0x0001010D, 0x00020101, 0x00020102,
                                    0xF0020101, 0xF0020102, 0xF0020103, 0xF0020104, 0xF0020105};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(Word(list, i * 4), expected[i]) << i;
  OidRequest text = MakeOidRequest(0, kOidGenVendorDescription, 512);
  h.Request(kIoctlDriverRequest, text);
  EXPECT_STREQ(reinterpret_cast<const char*>(text.data), "VANE Protocol Driver");
  OidRequest fixed = MakeOidRequest(0, kOidVaneFixedValue, 4);
  h.Request(kIoctlDriverRequest, fixed);
  EXPECT_EQ(Word(fixed, 0), 0x0500091Cu);
  OidRequest flags = MakeOidRequest(0, kOidVaneFlags, 4);
  h.Request(kIoctlDriverRequest, flags);
  EXPECT_EQ(Word(flags, 0), 0u);
  auto attached = f.Attached();
  h.Request(kIoctlDriverRequest, flags);
  EXPECT_EQ(Word(flags, 0), 2u);
}

TEST(DriverRequestAnswers, FramesLostBelowTheDriverAreCounted) {
  FakeDriver f;
  f.Load();
  auto h = f.Attached();
  f.ndis.IndicateStatus("eth0", ndis::kStatusFramesLost, 5);
  f.ndis.IndicateStatus("eth0", 0x40010000, 9);  // another indication changes nothing
  OidRequest lost = MakeOidRequest(0, kOidVaneLostBelow, 4);
  h->Request(kIoctlDriverRequest, lost);
  EXPECT_EQ(lost.status, kNdisSuccess);
  EXPECT_EQ(Word(lost, 0), 5u);
}

TEST(DriverBinding, UnloadEndsOpensStillUnderWay) {
  FakeDriver f;
  f.ndis.Script("eth0").openPends = true;
  f.Load();
  LocalDeviceHandle h(*f.driver);
  std::uint32_t result = 1;
  std::vector<std::uint8_t> name = {'e', 't', 'h', '0', 0};
  EXPECT_EQ(h.ControlAsync(kIoctlOpenAdapter, name, 0, [&](const IoResult& r) { result = r.status; }), kStatusPending);
  h.Close();
  f.driver->Unload();
  EXPECT_EQ(result, kStatusUnsuccessful);
}

TEST(DriverRequestAnswers, OpenAdapterListLayout) {
  FakeDriver f({"eth0", "wlan12"});
  f.Load(DriverBindings{{"eth0"}, {"e"}});
  LocalDeviceHandle h(*f.driver);
  OidRequest empty = MakeOidRequest(0, kOidVaneOpenAdapters, 512);
  std::memset(empty.data, 0xCC, sizeof empty.data);
  {
    FakeDriver none;
    none.Load();
    LocalDeviceHandle n(*none.driver);
    IoResult r = n.Request(kIoctlDriverRequest, empty);
    EXPECT_EQ(r.information, 556u);
    EXPECT_EQ(Word(empty, 0), 0u);
    EXPECT_EQ(empty.data[4], 0xCC);
    EXPECT_EQ(empty.data[511], 0xCC);
  }
  ASSERT_EQ(h.OpenAdapter("wlan12"), kStatusSuccess);  // the newer one
  OidRequest list = MakeOidRequest(0, kOidVaneOpenAdapters, 512);
  std::memset(list.data, 0xCC, sizeof list.data);
  IoResult r = h.Request(kIoctlDriverRequest, list);
  EXPECT_EQ(r.information, 556u);
  EXPECT_EQ(list.bytesWritten, 556u);
  EXPECT_EQ(list.status, kNdisSuccess);
  // Newest first: wlan12 opened on request (2), then eth0 opened at load (1).
  EXPECT_EQ(Word(list, 0), 2u);
  EXPECT_EQ(Word(list, 4), 7u);
  EXPECT_EQ(Word(list, 8), 511u - 7);
  EXPECT_EQ(Word(list, 12), 1u);
  EXPECT_EQ(Word(list, 16), 5u);
  EXPECT_EQ(Word(list, 20), 511u - 7 - 5);
  EXPECT_EQ(Word(list, 24), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(list.data + 504), "wlan12");
  EXPECT_STREQ(reinterpret_cast<const char*>(list.data + 499), "eth0");
  EXPECT_EQ(list.data[511], 0xCC);  // the last byte is not written
}

TEST(DriverRequestAnswers, AnOpenAdapterListThatDoesNotFitIsRefusedWithoutOverrun) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("adapter-with-a-long-name-" + std::to_string(i));
  FakeDriver f(names);
  f.Load();
  LocalDeviceHandle h(*f.driver);
  for (const auto& n : names) ASSERT_EQ(h.OpenAdapter(n), kStatusSuccess);
  OidRequest list = MakeOidRequest(0, kOidVaneOpenAdapters, 512);
  IoResult r = h.Request(kIoctlDriverRequest, list);
  EXPECT_EQ(list.status, kNdisBufferTooShort);
  EXPECT_GT(list.bytesNeeded, 556u);
  EXPECT_EQ(r.information, 44u);
}

// ---------------------------------------------------------------- adapter requests

TEST(AdapterRequests, QueryAndSetThroughTheAdapter) {
  FakeDriver f;
  f.ndis.Script("eth0").answers[kOidGenMediaInUse] = {0, 0, 0, 0};
  f.ndis.Script("eth0").answers[kOid8023CurrentAddress] = {2, 0, 0, 0, 0, 9};
  f.Load();
  auto h = f.Attached();
  OidRequest q = MakeOidRequest(kRequestQueryInformation, kOid8023CurrentAddress, 6);
  IoResult r = h->Request(kIoctlAdapterRequest, q);
  EXPECT_EQ(r.status, kStatusSuccess);
  EXPECT_EQ(q.status, kNdisSuccess);
  EXPECT_EQ(r.information, 50u);
  EXPECT_EQ(q.data[5], 9);

  std::uint8_t filter[4] = {0x21, 0, 0, 0};
  OidRequest s = MakeOidRequest(kRequestSetInformation, kOidGenCurrentPacketFilter, 4, filter);
  r = h->Request(kIoctlAdapterRequest, s);
  EXPECT_EQ(s.status, kNdisSuccess);
  EXPECT_EQ(r.information, 44u);
  ASSERT_EQ(f.ndis.Sets("eth0").size(), 1u);
  EXPECT_EQ(f.ndis.Sets("eth0")[0].data, std::vector<std::uint8_t>({0x21, 0, 0, 0}));
}

TEST(AdapterRequests, AFailedRequestLeavesTheCallersCounts) {
  FakeDriver f;
  f.ndis.Script("eth0").answers[kOid8023CurrentAddress] = {1, 2, 3, 4, 5, 6};
  f.Load();
  auto h = f.Attached();
  OidRequest q = MakeOidRequest(kRequestQueryInformation, kOid8023CurrentAddress, 3);
  q.bytesWritten = 77;
  q.bytesNeeded = 88;
  IoResult r = h->Request(kIoctlAdapterRequest, q);
  EXPECT_EQ(r.status, kStatusSuccess);
  EXPECT_EQ(q.status, kNdisInvalidLength);
  EXPECT_EQ(r.information, 44u);
  EXPECT_EQ(q.bytesWritten, 77u);
  EXPECT_EQ(q.bytesNeeded, 88u);
}

TEST(AdapterRequests, OnlyWhitelistedSetsReachTheAdapter) {
  FakeDriver f;
  f.Load();
  auto h = f.Attached();
  std::uint8_t list[6] = {1, 0, 0x5E, 0, 0, 1};
  OidRequest s = MakeOidRequest(kRequestSetInformation, 0x01010103 /* multicast list */, 6, list);
  EXPECT_EQ(h->Request(kIoctlAdapterRequest, s).status, kStatusAccessDenied);
  EXPECT_TRUE(f.ndis.Sets("eth0").empty());
  // A block cut short is refused.
  std::uint8_t shortBlock[40] = {};
  EXPECT_EQ(h->Control(kIoctlAdapterRequest, shortBlock, 556).status, kStatusInvalidParameter);
}

TEST(AdapterRequests, FourSlotsThenInsufficientResourcesUntilOneCompletes) {
  FakeDriver f;
  f.ndis.Script("eth0").requestsPend = true;
  f.ndis.Script("eth0").answers[kOidGenLinkSpeed] = {0x80, 0x96, 0x98, 0};
  f.Load();
  auto h = f.Attached();
  OidRequest q = MakeOidRequest(kRequestQueryInformation, kOidGenLinkSpeed, 4);
  std::vector<std::uint8_t> block(556);
  std::memcpy(block.data(), &q, 556);
  std::vector<IoResult> results(5);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(h->ControlAsync(kIoctlAdapterRequest, block, 556, [&, i](IoResult& r) { results[i] = std::move(r); }),
              kStatusPending);
  EXPECT_EQ(h->ControlAsync(kIoctlAdapterRequest, block, 556, [&](IoResult& r) { results[4] = std::move(r); }),
            kStatusInsufficientResources);
  EXPECT_EQ(results[4].status, kStatusInsufficientResources);
  ASSERT_TRUE(f.ndis.CompleteRequest("eth0"));
  EXPECT_EQ(results[0].status, kStatusSuccess);
  EXPECT_EQ(results[0].information, 48u);
  EXPECT_EQ(LoadLE32(results[0].output.data() + 44), 10000000u);
  EXPECT_EQ(h->ControlAsync(kIoctlAdapterRequest, block, 556, [&](IoResult& r) { results[4] = std::move(r); }), kStatusPending);
  // Closing the handle aborts what is still pending: every request completes once.
  h->Close();
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(results[i].status, kStatusSuccess) << i;
    EXPECT_EQ(LoadLE32(results[i].output.data()), kNdisRequestAborted) << i;
  }
}

// ---------------------------------------------------------------- sending

TEST(Sending, TheFrameGoesOutUnchangedAndIsCounted) {
  FakeDriver f;
  f.Load();
  auto h = f.Attached();
  auto frame = Frame(60, 1);
  EXPECT_EQ(h->SendFrame(frame), kStatusSuccess);
  ASSERT_EQ(f.ndis.Sent("eth0").size(), 1u);
  EXPECT_EQ(f.ndis.Sent("eth0")[0], frame);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->XmitOk(), 1u);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->FreePackets(), Driver::kPoolSize);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->FreeBuffers(), Driver::kPoolSize);
}

TEST(Sending, ASendTheAdapterRejectsIsReportedAndNotCounted) {
  FakeDriver f;
  f.ndis.Script("eth0").sendStatus = kNdisInvalidPacket;
  f.Load();
  auto h = f.Attached();
  EXPECT_EQ(h->SendFrame(Frame(2000, 1)), kNdisInvalidPacket);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->XmitOk(), 0u);
}

TEST(Sending, PendingSendsCompleteLaterAndExhaustThePool) {
  FakeDriver f;
  f.ndis.Script("eth0").sendsPend = true;
  f.Load();
  auto h = f.Attached();
  auto frame = Frame(64, 3);
  std::vector<std::uint32_t> statuses(Driver::kPoolSize + 1, 1);
  for (std::size_t i = 0; i < Driver::kPoolSize; ++i)
    EXPECT_EQ(h->ControlAsync(kIoctlSendFrame, frame, 0, [&, i](const IoResult& r) { statuses[i] = r.status; }),
              kStatusPending);
  EXPECT_EQ(h->SendFrame(frame), kStatusNoMemory);
  EXPECT_EQ(f.ndis.CompleteSends("eth0", kNdisSuccess), Driver::kPoolSize);
  for (std::size_t i = 0; i < Driver::kPoolSize; ++i) EXPECT_EQ(statuses[i], kStatusSuccess);
  EXPECT_EQ(f.driver->FindAdapter("eth0")->XmitOk(), Driver::kPoolSize);
}

}  // namespace
}  // namespace vane::test
