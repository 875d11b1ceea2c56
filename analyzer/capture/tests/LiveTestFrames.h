#pragma once
// The frames the live capture tests send between their two test hosts, the daemon they capture
// through, and the wait for it.
//
// The frames between their two test hosts: an experimental
// EtherType nothing else uses, the frame's number at offset 14 and a pattern behind it.
#include <cstdint>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/SettingsStore.h"
#include "platform/testing/VethHosts.h"

namespace zx::test {

inline constexpr std::uint16_t kTestType = 0x88B5;  // local experimental: nothing else sends it
inline constexpr std::uint32_t kWarmUp = 0xFFFFFFFF;  // the number warm-up frames carry

// vaned inside a namespace on a private socket; stopped with SIGTERM in every case.
class Daemon : public zw::test::ProgramInNamespace {
 public:
  Daemon(const std::string& ns, const std::string& socket) : ProgramInNamespace(ns, VANED_PATH, {"--socket", socket}) {}
};

// Whether the driver answers on the library's socket, waiting for the daemon to come up: up to a
// minute, a safety net only (a sanitizer build's start on a loaded machine may take many seconds).
inline bool WaitForDriver() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (DriverDeviceExists()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return DriverDeviceExists();
}

// Frame `n`: `size` bytes from `src`, its number at 14, a pattern behind it.
inline std::vector<std::uint8_t> TestFrame(std::uint32_t n, std::size_t size, const std::uint8_t* src) {
  std::vector<std::uint8_t> f(size);
  const std::uint8_t dst[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  std::memcpy(f.data(), dst, 6);
  std::memcpy(f.data() + 6, src, 6);
  f[12] = kTestType >> 8;
  f[13] = kTestType & 0xFF;
  for (std::size_t i = 14; i < size; ++i) f[i] = static_cast<std::uint8_t>(n * 31 + i);
  std::memcpy(f.data() + 14, &n, 4);
  return f;
}

// The capture host's interface as the adapter list sees it (interface index 7 in a /sys fixture
// under `folder`), probed through the driver.
inline TAdapterInfo ProbedHostAdapter(const std::filesystem::path& folder, const std::string& interface) {
  std::filesystem::create_directories(folder / "sys" / interface);
  std::ofstream(folder / "sys" / interface / "ifindex") << "7\n";
  SetNetworkClassRoot(folder / "sys");
  TAdapterInfo adapter(AdapterKeyName{'7'});
  adapter.Probe();
  SetNetworkClassRoot({});
  return adapter;
}

// Settings in memory, the Ethernet edition's preferences and its protocol tree, as a board on a
// live link needs them; false when the tree does not load.
inline bool SetUpEthernetBoardWorld() {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  return InitTaxons();
}

// A capture filter that stores every frame.
inline std::unique_ptr<FilterPack> AcceptEverything() {
  auto all = std::make_unique<FilterPack>();
  all->EmitAccept();
  all->EmitEnd();
  return all;
}

// The number a test frame carries.
inline std::uint32_t FrameNumber(const std::uint8_t* bytes) {
  std::uint32_t n = 0;
  std::memcpy(&n, bytes + 14, 4);
  return n;
}

}  // namespace zx::test
