#include "analyzer/base/InputPending.h"

namespace zx {
namespace {

bool NoInputPending() { return false; }

// A plain pointer set before any loop runs; constant-initialised, so it is valid during the
// static initialisation of other files too.
constinit InputPendingHook installedHook = &NoInputPending;
constinit EventPumpHook installedPump = nullptr;

}  // namespace

InputPendingHook SetInputPendingHook(InputPendingHook hook) noexcept {
  InputPendingHook previous = installedHook;
  installedHook = hook != nullptr ? hook : &NoInputPending;
  return previous;
}

bool IsInputPending() { return installedHook(); }

EventPumpHook SetEventPumpHook(EventPumpHook hook) noexcept {
  EventPumpHook previous = installedPump;
  installedPump = hook;
  return previous;
}

void LetEventsIn() {
  if (installedPump != nullptr) installedPump();
}

}  // namespace zx
