#include "analyzer/decode/MarkDict.h"

namespace zx {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::int32_t MarkKeyValue(std::int32_t reg) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(reg) & 0xFFFFu));
}

std::size_t MarkDict::Hash::operator()(const Mark_k& key) const noexcept {
  std::size_t h = 14695981039346656037ull;
  for (char c : key.name) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
  return h + static_cast<std::size_t>(static_cast<std::uint32_t>(key.value));
}

bool MarkDict::Equal::operator()(const Mark_k& a, const Mark_k& b) const noexcept {
  if (a.value != b.value || a.name.size() != b.name.size()) return false;
  for (std::size_t i = 0; i < a.name.size(); ++i)
    if (Lower(a.name[i]) != Lower(b.name[i])) return false;
  return true;
}

void MarkDict::Set(const Mark_k& key, const Mark_v& value) {
  map_.erase(key);
  map_.emplace(key, value);
}

std::optional<Mark_v> MarkDict::Find(const Mark_k& key) const {
  const auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

MarkDict& GlobalMarkDict() {
  static MarkDict dict;
  return dict;
}

}  // namespace zx
