// The settings file: SettingsStore::Open on fuzzed file text. A file that opens cleanly is read
// through (every key, every value of every kind), saved again and reopened: what the store
// writes must read back cleanly and hold the same keys and values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/SettingsStore.h"

namespace {

// A readable listing of the store: every key path, its values with kind and contents.
void Dump(const zw::SettingsStore& store, const std::string& key, std::string& out, int depth) {
  if (depth > 600) return;
  for (const std::string& name : store.ValueNames(key)) {
    out += key + "|" + name + "=";
    switch (store.KindOf(key, name).value_or(zw::SettingsKind::String)) {
      case zw::SettingsKind::Dword: out += "d" + std::to_string(store.GetDword(key, name).value_or(0)); break;
      case zw::SettingsKind::String: out += "s" + store.GetString(key, name).value_or("?"); break;
      case zw::SettingsKind::Binary: {
        out += "b";
        for (std::uint8_t b : store.GetBinary(key, name).value_or(std::vector<std::uint8_t>{}))
          out += static_cast<char>(b);
        break;
      }
    }
    out += '\n';
  }
  for (const std::string& sub : store.SubKeyNames(key)) {
    std::string path = key.empty() ? sub : key + "\\" + sub;
    ZW_FUZZ_CHECK(store.KeyExists(path));
    out += path + "\n";
    Dump(store, path, out, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zw::fuzz::ClearScratch();
  const auto file = zw::fuzz::WriteScratchFile("settings.txt", {data, size});
  std::string before;
  {
    auto opened = zw::SettingsStore::Open(file);
    ZW_FUZZ_CHECK(opened.store != nullptr);
    if (!opened.problem.empty()) return 0;  // damaged: set aside, nothing read
    Dump(*opened.store, "", before, 0);
    // A change saves the whole store again.
    if (!opened.store->SetDword("Fuzz Check", "Saved", 1)) return 0;
  }
  auto again = zw::SettingsStore::Open(file);
  ZW_FUZZ_CHECK(again.problem.empty());
  ZW_FUZZ_CHECK(again.store->GetDword("Fuzz Check", "Saved") == std::optional<std::uint32_t>(1));
  ZW_FUZZ_CHECK(again.store->DeleteKey("Fuzz Check"));
  std::string after;
  Dump(*again.store, "", after, 0);
  ZW_FUZZ_CHECK(before == after);
  return 0;
}
