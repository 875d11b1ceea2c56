#pragma once
// Shared helpers of the driver tests: a driver on the fake back end with handles on it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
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

struct FakeDriver {
  ndis::FakeNdis ndis;
  std::unique_ptr<Driver> driver;

  explicit FakeDriver(std::vector<std::string> adapters = {"eth0"}) {
    for (const auto& a : adapters) ndis.AddAdapter(a);
    driver = std::make_unique<Driver>(ndis);
  }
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
