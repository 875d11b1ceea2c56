// The driver access library against the driver core in this process (fake adapters), and the
// start of the real vaned on demand.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "analyzer/capture/DriverAccess.h"
#include "driver/tests/DriverTestSupport.h"
#include "driver/LocalDeviceHandle.h"
#include "driver/client/DeviceHandle.h"
#include "driver/Driver.h"
#include "driver/FakeNdis.h"
#include "platform/AppPaths.h"
#include "platform/ByteView.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Le32(std::uint32_t v) {
  std::vector<std::uint8_t> b(4);
  vane::StoreLE32(b.data(), v);
  return b;
}

std::vector<std::uint8_t> Frame(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> f(size);
  for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<std::uint8_t>(seed + i * 7);
  return f;
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A driver on fake adapters, reached by the library through in-process handles (which the driver
// outlives: see FakeDriver).
class InProcessDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ndis_.Script("eth0").answers[vane::kOidGenLinkSpeed] = Le32(1000000);
    fake_.Load();
    SetDriverConnector([this](std::uint32_t& status) -> std::unique_ptr<vane::DeviceHandle> {
      auto h = fake_.Counted();
      if (!h->Valid()) {
        status = vane::kStatusNoSuchDevice;
        return nullptr;
      }
      return h;
    });
    TakeDriverError();
  }
  void TearDown() override { SetDriverConnector({}); }

  std::vector<std::uint32_t> FilterSets() {
    std::vector<std::uint32_t> values;
    for (const auto& s : ndis_.Sets("eth0"))
      if (s.oid == vane::kOidGenCurrentPacketFilter && s.data.size() >= 4) values.push_back(vane::LoadLE32(s.data.data()));
    return values;
  }

  vane::test::FakeDriver fake_;
  vane::ndis::FakeNdis& ndis_ = fake_.ndis;
};

TEST(DriverError, TakeReturnsTheLastCodeAndClearsIt) {
  SetDriverError(87);
  SetDriverError(0xC0000001);
  EXPECT_EQ(TakeDriverError(), 0xC0000001u);
  EXPECT_EQ(TakeDriverError(), 0u);
}

TEST_F(InProcessDriver, OpenBindsTheAdapterAndReportsFailures) {
  EXPECT_TRUE(DriverDeviceExists());
  EXPECT_TRUE(InstallAndStartDriver());  // present: nothing to start
  DriverDevice device = OpenDriverDevice("eth0");
  ASSERT_TRUE(device);
  EXPECT_EQ(TakeDriverError(), 0u);
  EXPECT_TRUE(ndis_.IsOpen("eth0"));
  EXPECT_TRUE(QueryDriverFlags(*device));  // not opened at load, one adapter open

  EXPECT_FALSE(OpenDriverDevice("eth9"));
  EXPECT_NE(TakeDriverError(), 0u);

  EXPECT_TRUE(CloseDriverDevice(device));
  EXPECT_FALSE(device);
  EXPECT_FALSE(CloseDriverDevice(device));
}

TEST_F(InProcessDriver, WithoutTheDriverNothingOpensAndNothingIsStarted) {
  SetDriverConnector([](std::uint32_t& status) -> std::unique_ptr<vane::DeviceHandle> {
    status = vane::kStatusNoSuchDevice;
    return nullptr;
  });
  EXPECT_FALSE(DriverDeviceExists());
  EXPECT_EQ(TakeDriverError(), vane::kStatusNoSuchDevice);
  EXPECT_FALSE(OpenDriverDevice("eth0"));
  EXPECT_NE(TakeDriverError(), 0u);
}

TEST_F(InProcessDriver, RequestsCopyAtMostTheAnswerAndLeaveItOnFailure) {
  DriverDevice device = OpenDriverDevice("eth0");
  ASSERT_TRUE(device);

  std::uint8_t answer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  auto block = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidGenLinkSpeed, 4);
  block.status = 0;  // the library presets the failure status itself
  EXPECT_EQ(AdapterRequest(device.get(), block, std::span(answer, 2)), vane::kNdisSuccess);
  EXPECT_EQ(answer[0], 0x40);  // 1,000,000 = 0x000F4240, only two bytes asked for
  EXPECT_EQ(answer[1], 0x42);
  EXPECT_EQ(answer[2], 0xEE);

  std::uint8_t untouched[4] = {1, 2, 3, 4};
  auto unknown = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidGenMaximumFrameSize, 4);
  EXPECT_EQ(AdapterRequest(device.get(), unknown, untouched), vane::kNdisInvalidOid);
  EXPECT_EQ(untouched[0], 1);

  auto none = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidGenLinkSpeed, 4);
  EXPECT_EQ(AdapterRequest(nullptr, none), vane::kNdisAdapterNotOpen);
  EXPECT_EQ(DriverRequest(nullptr, none), vane::kNdisAdapterNotOpen);

  auto fixed = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidVaneFixedValue, 4);
  std::uint8_t value[4] = {};
  EXPECT_EQ(DriverRequest(device.get(), fixed, value), vane::kNdisSuccess);
  EXPECT_EQ(vane::LoadLE32(value), vane::kVaneFixedValue);

  const auto frame = Frame(60, 3);
  EXPECT_EQ(SendFrameIoctl(device.get(), frame), 0u);
  ASSERT_EQ(ndis_.Sent("eth0").size(), 1u);
  EXPECT_EQ(ndis_.Sent("eth0")[0], frame);
  EXPECT_EQ(SendFrameIoctl(nullptr, frame), kDriverErrorInvalidParameter);
}

// Collects what the receive thread hands over.
struct Collector {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint64_t> times;

  static bool OnFrame(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime, std::uint32_t,
                      void* user) {
    auto* self = static_cast<Collector*>(user);
    std::lock_guard guard(self->lock);
    self->frames.emplace_back(frame, frame + length);
    self->times.push_back(driverTime);
    self->arrived.notify_all();
    return true;
  }
  std::size_t Count() {
    std::lock_guard guard(lock);
    return frames.size();
  }
  bool WaitCount(std::size_t n) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, 5s, [&] { return frames.size() >= n; });
  }
};

TEST_F(InProcessDriver, ChannelArgumentsAreChecked) {
  DriverDevice device = OpenDriverDevice("eth0");
  Collector c;
  EXPECT_FALSE(CreateReceiveChannel(nullptr, &Collector::OnFrame, 4096, &c));
  EXPECT_EQ(TakeDriverError(), kDriverErrorInvalidParameter);
  EXPECT_FALSE(CreateReceiveChannel(device, nullptr, 4096, &c));
  EXPECT_EQ(TakeDriverError(), kDriverErrorInvalidParameter);
  EXPECT_EQ(StartReceiveChannel(nullptr), kDriverErrorInvalidParameter);
  EXPECT_EQ(StopReceiveChannel(nullptr), kDriverErrorInvalidParameter);
  EXPECT_EQ(DestroyReceiveChannel(nullptr), kDriverErrorInvalidParameter);
  EXPECT_EQ(GetChannelState(nullptr), ChannelState::Idle);
  auto tooSmall = CreateReceiveChannel(device, &Collector::OnFrame, 10, &c);
  ASSERT_TRUE(tooSmall);
  EXPECT_EQ(StartReceiveChannel(tooSmall.get()), kDriverErrorInvalidParameter);
  EXPECT_EQ(GetChannelState(tooSmall.get()), ChannelState::Idle);
}

TEST_F(InProcessDriver, ChannelLifecycleSwitchesTheFilterOnceEachWay) {
  DriverDevice device = OpenDriverDevice("eth0");
  Collector c;
  auto channel = CreateReceiveChannel(device, &Collector::OnFrame, vane::kDefaultRingDataSize, &c);
  ASSERT_TRUE(channel);
  EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);
  EXPECT_EQ(StopReceiveChannel(channel.get()), 0u);  // idle: nothing to stop
  EXPECT_TRUE(FilterSets().empty());

  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
  EXPECT_EQ(StartReceiveChannel(channel.get()), 0u);  // running: changes nothing
  EXPECT_EQ(FilterSets(), std::vector<std::uint32_t>{0x21});

  EXPECT_EQ(StopReceiveChannel(channel.get()), 0u);
  EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);
  EXPECT_EQ(FilterSets(), (std::vector<std::uint32_t>{0x21, 0}));
  EXPECT_EQ(StopReceiveChannel(channel.get()), 0u);

  // A stopped channel no longer receives: the ring is unmapped at the driver.
  ndis_.Indicate("eth0", Frame(60, 1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.Count(), 0u);

  // And it starts again.
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
  ndis_.Indicate("eth0", Frame(60, 2));
  EXPECT_TRUE(c.WaitCount(1));
  EXPECT_EQ(DestroyReceiveChannel(std::move(channel)), 0u);  // stops it first
  // Switched off by the stop, or after it by a thread the stop did not wait for.
  EXPECT_TRUE(WaitFor([&] { return device.use_count() == 1; }, 30s));
  EXPECT_EQ(FilterSets().back(), 0u);
}

TEST_F(InProcessDriver, StopRightAfterStartLeavesNothingRunning) {
  DriverDevice device = OpenDriverDevice("eth0");
  Collector c;
  for (int i = 0; i < 20; ++i) {
    auto channel = CreateReceiveChannel(device, &Collector::OnFrame, 4096, &c);
    ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
    ASSERT_EQ(StopReceiveChannel(channel.get()), 0u);
    EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);
  }
  // Every filter switched on was switched off again, by its stop or, where a busy host kept a
  // thread past the stop's wait, by the thread once it has ended.
  EXPECT_TRUE(WaitFor([&] { return device.use_count() == 1; }, 60s));
  const auto sets = FilterSets();
  for (std::size_t i = 0; i < sets.size(); i += 2) {
    EXPECT_EQ(sets[i], 0x21u);
    ASSERT_LT(i + 1, sets.size());
    EXPECT_EQ(sets[i + 1], 0u);
  }
  ndis_.Indicate("eth0", Frame(60, 1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.Count(), 0u);
}

// The stop comes while the driver holds the request that switches the filter on. The driver then
// answers every request: the stop waits for the thread's last requests when the driver answers
// within the stop's wait, and leaves them to be counted late when it does not (a request held
// past that wait when the stop comes is a stalled driver's; a busy host decides which of the
// two this run sees). Either way the thread switches the filter back and ends.
TEST_F(InProcessDriver, StopWhileTheFilterRequestIsPendingEndsTheThread) {
  ndis_.Script("eth0").requestsPend = true;
  DriverDevice device = OpenDriverDevice("eth0");
  Collector c;
  auto channel = CreateReceiveChannel(device, &Collector::OnFrame, 4096, &c);
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return ndis_.PendingRequests("eth0") == 1; }));
  EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);  // not running before the filter is on

  std::atomic<bool> answering{true};
  std::thread answerer([&] {
    while (answering) {
      ndis_.CompleteRequest("eth0");
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_EQ(StopReceiveChannel(channel.get()), 0u);
  EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);
  EXPECT_TRUE(WaitFor([&] { return !ChannelCountingLate(channel.get()); }, 30s));
  EXPECT_EQ(FilterSets(), (std::vector<std::uint32_t>{0x21, 0}));  // the stop still switched it back
  EXPECT_EQ(DestroyReceiveChannel(std::move(channel)), 0u);
  // The thread has let its run go (and with it the device) before the fixture takes the driver down.
  EXPECT_TRUE(WaitFor([&] { return device.use_count() == 1; }, 30s));
  answering = false;
  answerer.join();
  EXPECT_EQ(FilterSets(), (std::vector<std::uint32_t>{0x21, 0}));
}

TEST_F(InProcessDriver, RefusedFilterEndsTheThreadWithoutRunning) {
  ndis_.Script("eth0").requestStatus = vane::kNdisNotSupported;
  DriverDevice device = OpenDriverDevice("eth0");
  Collector c;
  auto channel = CreateReceiveChannel(device, &Collector::OnFrame, 4096, &c);
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);
  ndis_.Indicate("eth0", Frame(60, 1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.Count(), 0u);
  // The ended run is cleared away by the stop (or a new start); nothing leaks.
  EXPECT_EQ(StopReceiveChannel(channel.get()), 0u);
  ndis_.Script("eth0").requestStatus = vane::kNdisSuccess;
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  EXPECT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
  EXPECT_EQ(DestroyReceiveChannel(std::move(channel)), 0u);
}

TEST_F(InProcessDriver, FramesArriveInOrderAcrossManyWraps) {
  DriverDevice device = OpenDriverDevice("eth0");
  Collector c;
  // Room for two or three records: every few frames the driver wraps to offset 0.
  auto channel = CreateReceiveChannel(device, &Collector::OnFrame, 256, &c);
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::uint8_t i = 0; i < 40; ++i) {
    auto frame = Frame(60 + (i % 5) * 9, i);
    // The reader gives a record's room back after handing it over (a few records at a time), so
    // a frame sent the moment the one before arrived may find this tiny ring still full: the
    // driver counts it missed, and it is sent again. What arrives still arrives in order.
    for (;;) {
      const std::uint64_t missed = ChannelFramesMissed(channel.get());
      ASSERT_EQ(ndis_.Indicate("eth0", frame, 1000 + i), vane::kNdisSuccess);
      ASSERT_TRUE(WaitFor([&] { return c.Count() > sent.size() || ChannelFramesMissed(channel.get()) > missed; }))
          << "frame " << int(i);
      if (c.Count() > sent.size()) break;
    }
    sent.push_back(frame);
  }
  EXPECT_EQ(DestroyReceiveChannel(std::move(channel)), 0u);
  ASSERT_EQ(c.frames.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(c.frames[i], sent[i]) << i;
    EXPECT_EQ(c.times[i], 1000 + i);
  }
}

// A callback that blocks until the test lets it go.
struct StuckCallback {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  int calls = 0;

  static bool OnFrame(const std::uint8_t*, std::uint32_t, std::uint64_t, std::uint32_t, void* user) {
    auto* self = static_cast<StuckCallback*>(user);
    std::unique_lock guard(self->lock);
    ++self->calls;
    self->entered = true;
    self->changed.notify_all();
    self->changed.wait(guard, [&] { return self->release; });
    return true;
  }
};

TEST_F(InProcessDriver, AThreadStuckInTheCallbackKeepsItsRingAndGetsNoMoreFrames) {
  SetChannelStopWait(100);
  DriverDevice device = OpenDriverDevice("eth0");
  auto stuck = std::make_unique<StuckCallback>();
  auto channel = CreateReceiveChannel(device, &StuckCallback::OnFrame, 4096, stuck.get());
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
  for (std::uint8_t i = 0; i < 3; ++i) ndis_.Indicate("eth0", Frame(60, i));
  {
    std::unique_lock guard(stuck->lock);
    ASSERT_TRUE(stuck->changed.wait_for(guard, 5s, [&] { return stuck->entered; }));
  }
  EXPECT_EQ(StopReceiveChannel(channel.get()), 258u);  // gave up waiting
  EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);
  EXPECT_EQ(DestroyReceiveChannel(std::move(channel)), 0u);  // the channel goes; the thread's share stays
  device.reset();
  {
    std::lock_guard guard(stuck->lock);
    stuck->release = true;
    stuck->changed.notify_all();
  }
  // The thread passes over the two frames behind the stuck one, switches the filter off and ends.
  EXPECT_TRUE(WaitFor([&] { return FilterSets().size() == 2; }));
  EXPECT_EQ(FilterSets().back(), 0u);
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard guard(stuck->lock);
    EXPECT_EQ(stuck->calls, 1);
  }
  SetChannelStopWait(0);
}

// The receive thread is held up in its callback while frames wait in the ring, and the capture
// is stopped meanwhile: the frames that came before the stop switched the filter off still reach
// the callback (the capture keeps them), and nothing comes after the stop.
// Frames that wait in the ring when the stop comes (the reader was held up) are the capture's,
// also when the driver is slow to answer the stop's last requests (a busy host keeps vaned from
// answering within the stop's wait): they lie in the reader's own ring and need no answer.
TEST_F(InProcessDriver, FramesWaitingInTheRingWhenAStopBeginsAreKept) {
  struct Case {
    const char* what;
    bool lateAnswer;  // the packet filter's set back to 0 is answered after the stop's wait
  };
  for (const Case& c : {Case{"a driver that answers at once", false}, Case{"a driver that answers late", true}}) {
    SCOPED_TRACE(c.what);
    ndis_.Script("eth0").requestsPend = false;
    const std::size_t setsBefore = FilterSets().size();
    DriverDevice device = OpenDriverDevice("eth0");
    auto held = std::make_unique<StuckCallback>();
    auto channel = CreateReceiveChannel(device, &StuckCallback::OnFrame, 1u << 16, held.get());
    ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
    ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
    // Set while no request is under way: the stop's set of the filter is the next one.
    if (c.lateAnswer) ndis_.Script("eth0").requestsPend = true;
    std::atomic<bool> answering{true};
    std::thread answerer([&] {
      while (answering) {
        if (ndis_.PendingRequests("eth0") != 0) {
          std::this_thread::sleep_for(600ms);
          ndis_.CompleteRequest("eth0");
        }
        std::this_thread::sleep_for(1ms);
      }
    });
    constexpr int kFrames = 12;
    ndis_.Indicate("eth0", Frame(60, 0));
    {
      std::unique_lock guard(held->lock);
      ASSERT_TRUE(held->changed.wait_for(guard, 5s, [&] { return held->entered; }));
    }
    for (int i = 1; i < kFrames / 2; ++i) ndis_.Indicate("eth0", Frame(60, static_cast<std::uint8_t>(i)));
    auto stopped = std::async(std::launch::async, [&] { return StopReceiveChannel(channel.get()); });
    ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Stopping; }));
    // Still before the filter goes off: these are the capture's too.
    for (int i = kFrames / 2; i < kFrames; ++i) ndis_.Indicate("eth0", Frame(60, static_cast<std::uint8_t>(i)));
    {
      std::lock_guard guard(held->lock);
      held->release = true;
      held->changed.notify_all();
    }
    EXPECT_EQ(stopped.get(), 0u);
    // A late answer's count comes once the thread has its answer.
    EXPECT_TRUE(WaitFor([&] { return !ChannelCountingLate(channel.get()); }, 10s));
    answering = false;
    answerer.join();
    ndis_.Indicate("eth0", Frame(60, 99));  // after the stop: not the capture's
    std::this_thread::sleep_for(20ms);
    {
      std::lock_guard guard(held->lock);
      EXPECT_EQ(held->calls, kFrames) << "frames drained during the stop were dropped";
    }
    EXPECT_EQ(ChannelFramesMissed(channel.get()), 0u);
    const std::vector<std::uint32_t> sets = FilterSets();
    EXPECT_EQ(std::vector<std::uint32_t>(sets.begin() + static_cast<std::ptrdiff_t>(setsBefore), sets.end()),
              (std::vector<std::uint32_t>{0x21, 0}));
    DestroyReceiveChannel(std::move(channel));
    CloseDriverDevice(device);
  }
}

// A handle on the in-process driver whose answers to the loss queries (kOidVaneLostBelow) can be
// held: the next one until a condition holds (the holding thread looks at it itself, so that the
// test's own thread, which a busy host may keep waiting, does not decide when it is let go), and
// those after that for a while, as a vaned that a busy host keeps from answering.
class SlowLossQueries : public vane::DeviceHandle {
 public:
  explicit SlowLossQueries(DriverDevice inner) : inner_(std::move(inner)) {}
  vane::IoResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength) override {
    std::uint32_t oid = 0;
    if (code == vane::kIoctlDriverRequest && zw::ByteView(input.data(), input.size()).TryLE32(vane::oidreq::kOid, oid) &&
        oid == vane::kOidVaneLostBelow) {
      std::unique_lock guard(lock_);
      if (holdNext_) {
        holdNext_ = false;
        entered_ = true;
        changed_.notify_all();
        while (!released_ && !(until_ && until_())) changed_.wait_for(guard, 1ms);
        released_ = true;
      } else if (late_.count() > 0) {
        guard.unlock();
        std::this_thread::sleep_for(late_);
      }
    }
    return inner_->Control(code, input, outputLength);
  }
  // Holds the next query until `until` holds; the later ones are answered after `late`.
  void HoldNext(std::function<bool()> until, std::chrono::milliseconds late) {
    std::lock_guard guard(lock_);
    holdNext_ = true;
    until_ = std::move(until);
    late_ = late;
  }
  bool WaitEntered() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 5s, [&] { return entered_; });
  }
  // Lets the held query go, and answers the later ones at once.
  void Release() {
    std::lock_guard guard(lock_);
    late_ = 0ms;
    released_ = true;
    changed_.notify_all();
  }

 private:
  DriverDevice inner_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool holdNext_ = false, entered_ = false, released_ = false;
  std::chrono::milliseconds late_{0};
  std::function<bool()> until_;
};

// Frames that lie in the channel's ring when the stop comes (its thread was inside a request to
// the driver meanwhile) are the capture's, also when the driver then answers the stop's last
// requests after the stop's wait: they need no answer of the driver's, and are not left to be
// counted as missed.
TEST_F(InProcessDriver, FramesInTheRingWhenTheStopComesAreKeptWhenTheDriverAnswersLate) {
  DriverDevice inner = OpenDriverDevice("eth0");
  ASSERT_TRUE(inner);
  auto slow = std::make_shared<SlowLossQueries>(inner);
  // A failed step does not leave the thread held for the tests after it.
  struct ReleaseAtEnd {
    std::weak_ptr<SlowLossQueries> queries;
    ~ReleaseAtEnd() {
      if (auto q = queries.lock()) q->Release();
    }
  } releaseAtEnd{slow};
  Collector c;
  auto channel = CreateReceiveChannel(slow, &Collector::OnFrame, 1u << 16, &c);
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
  // The thread asks every 250 ms; this query is let go once the stop has begun (Stopping, or Idle
  // already), the later ones are answered after the stop's wait.
  slow->HoldNext([ch = channel.get()] { return GetChannelState(ch) != ChannelState::Running; }, 600ms);
  ASSERT_TRUE(slow->WaitEntered());
  constexpr int kFrames = 6;
  for (int i = 0; i < kFrames; ++i) ndis_.Indicate("eth0", Frame(60, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(StopReceiveChannel(channel.get()), 0u);
  EXPECT_TRUE(WaitFor([&] { return !ChannelCountingLate(channel.get()); }, 10s));
  EXPECT_EQ(c.Count(), static_cast<std::size_t>(kFrames)) << "frames in the ring at the stop were not kept";
  EXPECT_EQ(ChannelFramesMissed(channel.get()), 0u);
  DestroyReceiveChannel(std::move(channel));
  // The channel's thread may still be letting its run go: the handle, and with it the driver
  // device, are given up here only once it has, before the fixture takes the driver down.
  EXPECT_TRUE(WaitFor([&] { return slow.use_count() == 1; }, 10s));
  slow.reset();
  CloseDriverDevice(inner);
}

// Frames that crossed before the stop and that the driver still held (as vaned's kernel ring does)
// are handed to the capture with the answer to the stop's set of the packet filter back to 0: the
// stop waits for that answer as long as vaned may take for its hand-over (here past the former
// wait of 0.2 s, within vaned's own limit of 0.264 s), and keeps them rather than counting them
// as missed.
TEST_F(InProcessDriver, FramesTheDriverHandsOverAtTheStopWithinItsLimitAreKept) {
  ndis_.Script("eth0").holdsFrames = true;
  DriverDevice device = OpenDriverDevice("eth0");
  Collector c;
  auto channel = CreateReceiveChannel(device, &Collector::OnFrame, 1u << 16, &c);
  ASSERT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return GetChannelState(channel.get()) == ChannelState::Running; }));
  auto stopped = std::async(std::launch::async, [&] { return StopReceiveChannel(channel.get()); });
  ASSERT_TRUE(WaitFor([&] { return ndis_.HandOversWaiting("eth0") == 1; }, 10s));
  const auto handOverBegan = std::chrono::steady_clock::now();
  constexpr int kFrames = 6;
  std::vector<std::vector<std::uint8_t>> held;
  for (int i = 0; i < kFrames; ++i) held.push_back(Frame(60, static_cast<std::uint8_t>(i)));
  ndis_.IndicateHeld("eth0", held);  // arrived before the stop
  std::this_thread::sleep_until(handOverBegan + 210ms);
  ndis_.EndHandOvers("eth0");
  EXPECT_EQ(stopped.get(), 0u);
  EXPECT_TRUE(WaitFor([&] { return !ChannelCountingLate(channel.get()); }, 10s));
  EXPECT_EQ(c.Count(), static_cast<std::size_t>(kFrames)) << "frames handed over at the stop were not kept";
  EXPECT_EQ(ChannelFramesMissed(channel.get()), 0u);
  DestroyReceiveChannel(std::move(channel));
  CloseDriverDevice(device);
}

// Opens and attaches, and refuses the ring.
class NoRingHandle : public vane::DeviceHandle {
 public:
  std::atomic<int> requests{0};
  vane::IoResult Control(std::uint32_t code, std::span<const std::uint8_t>, std::uint32_t outputLength) override {
    vane::IoResult r;
    r.status = code == vane::kIoctlMapRing ? vane::kStatusInsufficientResources : vane::kStatusSuccess;
    if (code == vane::kIoctlAdapterRequest) ++requests;
    r.output.resize(outputLength);
    r.information = outputLength;
    return r;
  }
};

TEST(ReceiveChannelRing, ARefusedRingLeavesTheChannelIdleAndSaysWhy) {
  auto handle = std::make_shared<NoRingHandle>();
  Collector c;
  auto channel = CreateReceiveChannel(handle, &Collector::OnFrame, 4096, &c);
  // The start returns at once; its thread learns of the refusal.
  EXPECT_EQ(StartReceiveChannel(channel.get()), 0u);
  ASSERT_TRUE(WaitFor([&] { return GetChannelRefusedAt(channel.get()) != ChannelStage::None; }));
  EXPECT_EQ(GetChannelRefusedAt(channel.get()), ChannelStage::Ring);
  EXPECT_EQ(GetChannelEndedBecause(channel.get()), vane::kStatusInsufficientResources);
  EXPECT_EQ(GetChannelState(channel.get()), ChannelState::Idle);
  EXPECT_EQ(handle->requests, 0);  // the filter was never touched
  EXPECT_EQ(StopReceiveChannel(channel.get()), 0u);
  EXPECT_EQ(GetChannelEndedBecause(channel.get()), vane::kStatusInsufficientResources);  // kept until the next start
}

TEST_F(InProcessDriver, UsageCountRecordsTheRemoveFlagAtClose) {
  EXPECT_TRUE(MapSharedParams());
  DriverDevice device = OpenDriverDevice("eth0");
  ASSERT_TRUE(device);
  EXPECT_TRUE(CloseDriverDevice(device));
  EXPECT_TRUE(UnmapSharedParams());
  EXPECT_TRUE(UnmapSharedParams());  // not mapped any more: still true
}

// ---- vaned started on demand ----

#ifdef VANED_PATH
class OnDemandDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ / "bin";
    std::filesystem::create_directory(program_);
    std::filesystem::copy_file(VANED_PATH, program_ / "vaned");
    ::chmod((program_ / "vaned").c_str(), 0755);
    oldProgramFolder_ = zw::ProgramFolder();
    zw::SetProgramFolder(program_);
    socket_ = (folder_ / "vane.sock").string();
    env_ = std::make_unique<zw::test::ScopedEnv>("VANE_SOCKET", socket_);
    SetDriverConnector({});
    TakeDriverError();
  }
  void TearDown() override {
    RemoveDriver();
    WaitFor([&] { return !std::filesystem::exists(socket_); });
    zw::SetProgramFolder(oldProgramFolder_);
  }
  zw::test::TestFolder folder_;
  std::filesystem::path program_;
  std::filesystem::path oldProgramFolder_;
  std::string socket_;
  std::unique_ptr<zw::test::ScopedEnv> env_;
};

TEST_F(OnDemandDaemon, StartsVanedAndLetsItGoWhenRemoved) {
  EXPECT_EQ(DriverSocketPath(), socket_);
  EXPECT_FALSE(DriverDeviceExists());
  ASSERT_TRUE(InstallAndStartDriver());
  // Handles come and go; the daemon stays while this process holds its registration.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(DriverDeviceExists());
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(DriverDeviceExists());
  EXPECT_TRUE(InstallAndStartDriver());  // present: nothing more is started

  EXPECT_TRUE(RemoveDriver());
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(socket_); }));
  EXPECT_FALSE(DriverDeviceExists());
}

TEST_F(OnDemandDaemon, TheLastUserWithTheRemoveFlagLetsTheDaemonGo) {
  ASSERT_TRUE(InstallAndStartDriver());
  ASSERT_TRUE(MapSharedParams());
  ASSERT_TRUE(MapSharedParams());  // a second user in this process
  {
    // An adapter opened through the driver sets the remove flag at close (the daemon in this
    // test has no capture rights, so a driver in this process stands in for the handle).
    vane::ndis::FakeNdis ndis;
    ndis.AddAdapter("eth0");
    vane::Driver driver(ndis);
    ASSERT_EQ(driver.Entry(std::nullopt), vane::kStatusSuccess);
    SetDriverConnector([&](std::uint32_t&) -> std::unique_ptr<vane::DeviceHandle> {
      return std::make_unique<vane::LocalDeviceHandle>(driver);
    });
    DriverDevice device = OpenDriverDevice("eth0");
    ASSERT_TRUE(device);
    EXPECT_TRUE(CloseDriverDevice(device));
    SetDriverConnector({});
  }
  EXPECT_TRUE(UnmapSharedParams());
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(DriverDeviceExists());  // one user is left
  EXPECT_TRUE(UnmapSharedParams());
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(socket_); }));
}

TEST_F(OnDemandDaemon, RefusesAProgramOthersCouldHaveReplaced) {
  struct Case {
    const char* what;
    mode_t mode;
  } cases[] = {{"group-writable", 0775}, {"world-writable", 0757}, {"not executable", 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::chmod((program_ / "vaned").c_str(), c.mode);
    EXPECT_FALSE(InstallAndStartDriver());
    EXPECT_NE(TakeDriverError(), 0u);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(socket_));
  }
  // A link to the program is not followed either.
  ::chmod((program_ / "vaned").c_str(), 0755);
  std::filesystem::rename(program_ / "vaned", folder_ / "real-vaned");
  std::filesystem::create_symlink(folder_ / "real-vaned", program_ / "vaned");
  EXPECT_FALSE(InstallAndStartDriver());
  EXPECT_EQ(TakeDriverError(), kDriverErrorDaemonUntrusted) << "a link is there: not missing, refused";
  EXPECT_FALSE(std::filesystem::exists(socket_));
}
#endif

}  // namespace
}  // namespace zx
