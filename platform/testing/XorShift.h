#pragma once
// A small repeatable pseudo-random sequence for tests (Marsaglia's xorshift64): the same seed
// gives the same values on every run and machine.
#include <cstdint>

namespace zw::test {

class XorShift64 {
 public:
  explicit XorShift64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

}  // namespace zw::test
