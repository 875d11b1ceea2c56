// Reading the driver's bindings from its service key (see Bindings.h).

#include "driver/Bindings.h"

#include "platform/ByteView.h"

namespace vane {

std::optional<std::vector<std::string>> ParseMultiString(std::span<const std::uint8_t> bytes) {
  zw::ByteView view(bytes);
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < view.size()) {
    std::size_t end = at;
    std::uint8_t c = 0;
    while (view.TryU8(end, c) && c != 0) ++end;
    if (end >= view.size()) return std::nullopt;  // a name without its NUL
    if (end == at) return names;                   // the empty name ends the list
    names.emplace_back(view.Sub(at, end - at).AsChars());
    at = end + 1;
  }
  return names;
}

std::vector<std::uint8_t> MakeMultiString(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> bytes;
  for (const auto& n : names) {
    bytes.insert(bytes.end(), n.begin(), n.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

std::optional<DriverBindings> ReadBindings(const zw::SettingsStore& store, std::string_view serviceKey) {
  const std::string service(serviceKey);
  if (!store.KeyExists(service + "\\Parameters")) return std::nullopt;
  const std::string linkage = service + "\\Linkage";
  auto bind = store.GetBinary(linkage, "Bind");
  auto exportNames = store.GetBinary(linkage, "Export");
  if (!bind || !exportNames) return std::nullopt;  // missing, or not a multi-string
  auto bindList = ParseMultiString(*bind);
  auto exportList = ParseMultiString(*exportNames);
  if (!bindList || !exportList) return std::nullopt;
  return DriverBindings{std::move(*bindList), std::move(*exportList)};
}

}  // namespace vane
