#pragma once
// An in-memory settings key for tests of plug-in settings (messages 14 and 15): the values by
// name with their kinds, behind the PlugInSettingsKey function table with the host's answers.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analyzer/pluginhost/PlugInInterface.h"

namespace zxp::testing {

class FakeSettingsKey {
 public:
  struct Value {
    std::uint32_t kind = 0;
    std::vector<std::uint8_t> bytes;
  };

  FakeSettingsKey() : key_{this, &Query, &Set} {}
  FakeSettingsKey(const FakeSettingsKey&) = delete;
  FakeSettingsKey& operator=(const FakeSettingsKey&) = delete;

  zx::PlugInSettingsKey* Key() { return &key_; }
  // A prefs block for messages 14 and 15 pointing at this key.
  zx::PlugInPrefsParams Params() {
    zx::PlugInPrefsParams params{};
    params.key = &key_;
    return params;
  }

  void SetDword(const std::string& name, std::uint32_t value) {
    Value& v = values[name];
    v.kind = zx::PlugInValueDword;
    v.bytes.resize(4);
    std::memcpy(v.bytes.data(), &value, 4);
  }
  void SetBinary(const std::string& name, std::vector<std::uint8_t> bytes) {
    values[name] = {zx::PlugInValueBinary, std::move(bytes)};
  }

  std::map<std::string, Value> values;
  bool failWrites = false;  // true: every set answers -1 and stores nothing

 private:
  static std::int32_t Query(void* context, const char* name, std::uint32_t* kind, void* data, std::uint32_t* size) {
    if (name == nullptr || size == nullptr) return zx::kCallbackBadParameter;
    auto& self = *static_cast<FakeSettingsKey*>(context);
    auto found = self.values.find(name);
    if (found == self.values.end()) return -1;
    const Value& v = found->second;
    auto full = static_cast<std::uint32_t>(v.bytes.size());
    if (kind != nullptr) *kind = v.kind;
    if (data != nullptr && *size < full) {
      *size = full;
      return zx::kSettingsMoreData;
    }
    if (data != nullptr && full != 0) std::memcpy(data, v.bytes.data(), full);
    *size = full;
    return 0;
  }

  static std::int32_t Set(void* context, const char* name, std::uint32_t kind, const void* data, std::uint32_t size) {
    if (name == nullptr || (data == nullptr && size != 0)) return zx::kCallbackBadParameter;
    if (kind != zx::PlugInValueString && kind != zx::PlugInValueBinary && kind != zx::PlugInValueDword) {
      return zx::kCallbackBadParameter;
    }
    auto& self = *static_cast<FakeSettingsKey*>(context);
    if (self.failWrites) return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    self.values[name] = {kind, std::vector<std::uint8_t>(bytes, bytes + size)};
    return 0;
  }

  zx::PlugInSettingsKey key_;
};

}  // namespace zxp::testing
