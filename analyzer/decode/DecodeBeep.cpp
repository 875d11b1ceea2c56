#include "analyzer/decode/DecodeBeep.h"

#include <utility>

namespace zx {

namespace {

std::function<void()>& Beep() {
  static std::function<void()> beep;
  return beep;
}

}  // namespace

void SetDecodeBeep(std::function<void()> beep) { Beep() = std::move(beep); }

void DecodeBeep() {
  if (const auto& beep = Beep()) beep();
}

}  // namespace zx
