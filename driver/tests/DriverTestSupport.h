#pragma once
// Shared helpers of the driver tests: a driver on the fake back end with handles on it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/LocalDeviceHandle.h"
#include "driver/client/DeviceHandle.h"
#include "driver/Driver.h"
#include "driver/FakeNdis.h"
#include "driver/client/ReceiveRing.h"

namespace vane::test {

// Whether this build runs under AddressSanitizer or ThreadSanitizer (vaned is built alike).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// How long a test waits for a vaned it has just started to take connections: a safety net only (a
// passing run waits for the start and no more); on a loaded machine a sanitizer build's start may
// take many seconds.
inline constexpr std::chrono::seconds kComeUpLimit{60};

// A 32-bit little-endian size, as a request block carries it.
inline std::vector<std::uint8_t> SizeWord(std::uint32_t size) {
  std::vector<std::uint8_t> word(4);
  StoreLE32(word.data(), size);
  return word;
}

inline std::vector<std::uint8_t> Frame(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> f(size);
  for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<std::uint8_t>(seed + i * 7);
  return f;
}

// An in-process handle that counts itself among the handles alive until it has closed.
class CountedHandle : public DeviceHandle {
 public:
  CountedHandle(Driver& driver, std::atomic<int>& live) : count_(live), inner_(driver) {}
  bool Valid() const { return inner_.Valid(); }
  IoResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength) override {
    return inner_.Control(code, input, outputLength);
  }

 private:
  struct Count {
    explicit Count(std::atomic<int>& n) : live(n) { ++live; }
    ~Count() { --live; }
    std::atomic<int>& live;
  } count_;  // before the handle: counted until the handle has closed
  LocalDeviceHandle inner_;
};

struct FakeDriver {
  ndis::FakeNdis ndis;
  std::unique_ptr<Driver> driver;
  std::atomic<int> liveHandles{0};  // the handles Counted() made that are still open

  explicit FakeDriver(std::vector<std::string> adapters = {"eth0"}) {
    for (const auto& a : adapters) ndis.AddAdapter(a);
    driver = std::make_unique<Driver>(ndis);
  }
  // A receive thread that a stop did not wait for (a busy host kept it inside a request past the
  // stop's wait) finishes on its own with its handle: the driver is taken down only once every
  // counted handle on it has closed.
  ~FakeDriver() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (liveHandles != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(liveHandles, 0) << "a receive thread still holds the driver";
  }
  // A handle on the driver that the driver outlives (see ~FakeDriver).
  std::unique_ptr<CountedHandle> Counted() { return std::make_unique<CountedHandle>(*driver, liveHandles); }
  void Load(const std::optional<DriverBindings>& bindings = std::nullopt) {
    ASSERT_EQ(driver->Entry(bindings), kStatusSuccess);
  }
  // A handle opened and attached to `name`.
  std::unique_ptr<LocalDeviceHandle> Attached(const std::string& name = "eth0") {
    auto h = std::make_unique<LocalDeviceHandle>(*driver);
    EXPECT_EQ(h->OpenAdapter(name), kStatusSuccess);
    EXPECT_EQ(h->AttachAdapter(name), kStatusSuccess);
    return h;
  }
  // Whether a receive thread has switched `name` to promiscuous reception (a packet filter that is
  // not 0 was set), waiting up to two seconds for it.
  bool WaitUntilReceiving(const std::string& name = "eth0") {
    auto receiving = [&] {
      for (const auto& set : ndis.Sets(name))
        if (set.oid == kOidGenCurrentPacketFilter && !set.data.empty() && set.data[0] != 0) return true;
      return false;
    };
    // Generous: the receive thread opens the device and has the ring made first, which takes a
    // while on a busy machine.
    for (int i = 0; i < 6000 && !receiving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return receiving();
  }
};

// Sets the handle's packet filter as the analyzer does: the call's status, else the request's.
inline std::uint32_t SetFilter(DeviceHandle& h, std::uint32_t filter) {
  OidRequest set = MakeOidRequest(kRequestSetInformation, kOidGenCurrentPacketFilter, 4, SizeWord(filter));
  IoResult r = h.Request(kIoctlAdapterRequest, set);
  return r.status == kStatusSuccess ? set.status : r.status;
}

// A ring of `dataSize` bytes that the driver made for the adapter `h` is attached to.
inline std::unique_ptr<SharedRing> MapRing(DeviceHandle& h, std::uint32_t dataSize) {
  std::unique_ptr<SharedRing> ring;
  EXPECT_EQ(h.MapRing(dataSize, ring), kStatusSuccess);
  return ring;
}

// The packet filter of a capture that takes every frame the adapter carries.
inline constexpr std::uint32_t kEveryFrame = kPacketTypePromiscuous | kPacketTypeDirected;

// A ring as MapRing makes it, whose handle then asks for every frame (a ring takes frames only
// while its handle's packet filter asks for them).
inline std::unique_ptr<SharedRing> CapturingRing(DeviceHandle& h, std::uint32_t dataSize) {
  auto ring = MapRing(h, dataSize);
  EXPECT_EQ(SetFilter(h, kEveryFrame), kNdisSuccess);
  return ring;
}

}  // namespace vane::test
