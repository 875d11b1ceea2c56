#pragma once
// Test support for the capture tests that run the board on the in-process driver: an Ethernet
// adapter that answers the probe (medium 802.3, 100 Mb/s, its address), and the driver access
// library connected to that driver instead of vaned.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "analyzer/capture/DriverAccess.h"
#include "driver/tests/DriverTestSupport.h"

namespace zx::test {

// Scripts `name`'s answers to the three probe requests.
inline void ScriptEthernetAdapter(vane::test::FakeDriver& fake, const std::string& name,
                                  const std::array<std::uint8_t, 6>& address) {
  auto& script = fake.ndis.Script(name);
  script.answers[vane::kOidGenMediaInUse] = {0, 0, 0, 0};
  script.answers[vane::kOidGenLinkSpeed] = {0x40, 0x42, 0x0F, 0x00};  // 1,000,000 × 100 bit/s
  script.answers[vane::kOid8023CurrentAddress] = {address.begin(), address.end()};
}

// Every device the library opens from now on is a handle on `fake`'s driver, which outlives it.
inline void ConnectToInProcessDriver(vane::test::FakeDriver& fake) {
  SetDriverConnector([&fake](std::uint32_t& status) -> std::unique_ptr<vane::DeviceHandle> {
    auto handle = fake.Counted();
    status = handle->Valid() ? vane::kStatusSuccess : vane::kStatusUnsuccessful;
    if (!handle->Valid()) return nullptr;
    return handle;
  });
}

}  // namespace zx::test
