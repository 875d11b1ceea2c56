#pragma once
// The adapters the driver opens at load, read from its service key in the daemon's settings:
//   <service>\Parameters           must exist
//   <service>\Linkage  Bind, Export  multi-strings (binary values holding NUL-terminated
//                                    names, ended by an empty name)
// A missing key or value, or a value of another kind, means no bindings.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Driver.h"
#include "platform/SettingsStore.h"

namespace vane {

inline constexpr std::string_view kServiceKey = "System\\CurrentControlSet\\Services\\VANE";

std::optional<DriverBindings> ReadBindings(const zw::SettingsStore& store, std::string_view serviceKey = kServiceKey);
// The names of a multi-string; nullopt when the bytes are not one (no final NUL).
std::optional<std::vector<std::string>> ParseMultiString(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> MakeMultiString(const std::vector<std::string>& names);

}  // namespace vane
