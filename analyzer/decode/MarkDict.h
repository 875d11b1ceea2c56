#pragma once
// The remembered decoder choices of a run. A choice is kept under a key made of the string
// table that lists the candidate decoders (its name, compared without regard to ASCII case) and
// the low 16 bits of a key register taken as a signed number; it records the packet number the
// choice was made in (-1 when the packet carried none) and the chosen entry of the table
// (counted from 1). One dictionary lives for the whole run and only grows: a new choice for a
// known key replaces the old one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zx {

struct Mark_k {
  std::string name;
  std::int32_t value = 0;
};

struct Mark_v {
  std::int32_t packet = -1;
  std::int32_t entry = 0;
};

// The key value of a register: its low 16 bits as a signed number (0x8001 -> -32767).
std::int32_t MarkKeyValue(std::int32_t reg);

class MarkDict {
 public:
  // Replaces whatever is stored under an equal key.
  void Set(const Mark_k& key, const Mark_v& value);
  // The value stored under an equal key, or none.
  std::optional<Mark_v> Find(const Mark_k& key) const;
  std::size_t Size() const { return map_.size(); }
  // Forgets everything (tests; the run itself never clears it).
  void Clear() { map_.clear(); }

 private:
  struct Hash {
    std::size_t operator()(const Mark_k& key) const noexcept;
  };
  struct Equal {
    bool operator()(const Mark_k& a, const Mark_k& b) const noexcept;
  };
  std::unordered_map<Mark_k, Mark_v, Hash, Equal> map_;
};

// The dictionary of the run.
MarkDict& GlobalMarkDict();

}  // namespace zx
