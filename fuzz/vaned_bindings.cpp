// The daemon's bindings: its settings file (fuzzed text) read through ReadBindings, and the
// multi-string values in it. The input is a settings file as vaned reads it at start.

#include <cstddef>
#include <cstdint>

#include "driver/Bindings.h"
#include "fuzz/FuzzSupport.h"
#include "platform/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The raw bytes as one multi-string value.
  if (auto names = vane::ParseMultiString({data, size})) {
    auto made = vane::MakeMultiString(*names);
    auto again = vane::ParseMultiString(made);
    ZW_FUZZ_CHECK(again && *again == *names);
  }
  zw::fuzz::ClearScratch();
  const auto file = zw::fuzz::WriteScratchFile("vaned.conf", {data, size});
  auto opened = zw::SettingsStore::Open(file);
  (void)vane::ReadBindings(*opened.store);
  return 0;
}
