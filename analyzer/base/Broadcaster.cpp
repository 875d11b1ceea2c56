#include "analyzer/base/Broadcaster.h"

#include <algorithm>

namespace zx {
namespace {

// Room for this many entries at construction; the lists grow beyond it as needed.
constexpr std::size_t kInitialListRoom = 29;

}  // namespace

// --- TBroadcaster -------------------------------------------------------------------------

TBroadcaster::TBroadcaster() {
  listeners.reserve(kInitialListRoom);
  attachSerials.reserve(kInitialListRoom);
}

TBroadcaster::TBroadcaster(const TBroadcaster& other) : TBroadcaster() { enabled = other.enabled; }

TBroadcaster& TBroadcaster::operator=(const TBroadcaster& other) {
  enabled = other.enabled;
  return *this;
}

TBroadcaster::~TBroadcaster() {
  // Step 1: tell the listeners (only when enabled; Broadcast checks the flag).
  Broadcast(BroadcasterGoneCode, reinterpret_cast<std::intptr_t>(this));
  // Step 2: unlink every listener. Our own list is not changed by this walk.
  for (TListener* listener : listeners) listener->RemoveBroadcaster(this);
  // Broadcasts of this object still running further up the stack (a listener deleted the
  // broadcaster from inside its Notify) must stop without touching the object again.
  for (BroadcastFrame* frame = activeBroadcast; frame != nullptr; frame = frame->outer) {
    frame->broadcasterGone = true;
  }
}

void TBroadcaster::AddListener(TListener* listener) {
  if (listener == nullptr) return;
  if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end()) return;
  listeners.push_back(listener);
  attachSerials.push_back(nextSerial++);
  listener->AddBroadcaster(this);
}

void TBroadcaster::RemoveListener(TListener* listener) {
  const auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) {
    attachSerials.erase(attachSerials.begin() + (it - listeners.begin()));
    listeners.erase(it);
  }
  if (listener != nullptr) listener->RemoveBroadcaster(this);
}

void TBroadcaster::Broadcast(std::int32_t code, std::intptr_t param) {
  if (!enabled) return;
  // Entries attached from now on get a serial of at least `end` and are not called.
  const std::uint64_t end = nextSerial;
  BroadcastFrame frame{activeBroadcast, false};
  activeBroadcast = &frame;
  std::uint64_t next = 0;
  for (;;) {
    // The first entry still attached whose serial is at least `next`; the list is sorted by
    // serial, so entries removed meanwhile simply are not found.
    const auto it = std::lower_bound(attachSerials.begin(), attachSerials.end(), next);
    if (it == attachSerials.end() || *it >= end) break;
    TListener* listener = listeners[static_cast<std::size_t>(it - attachSerials.begin())];
    next = *it + 1;
    if (!listener->enabled) continue;
    listener->Notify(code, param);
    if (frame.broadcasterGone) return;  // `this` no longer exists
  }
  activeBroadcast = frame.outer;
}

// --- TListener ----------------------------------------------------------------------------

TListener::TListener() { broadcasters.reserve(kInitialListRoom); }

TListener::TListener(const TListener& other) : TListener() { enabled = other.enabled; }

TListener& TListener::operator=(const TListener& other) {
  enabled = other.enabled;
  return *this;
}

TListener::~TListener() {
  // Each RemoveListener also takes the entry out of our own list.
  while (!broadcasters.empty()) broadcasters.front()->RemoveListener(this);
}

void TListener::AddBroadcaster(TBroadcaster* broadcaster) {
  if (std::find(broadcasters.begin(), broadcasters.end(), broadcaster) == broadcasters.end()) {
    broadcasters.push_back(broadcaster);
  }
}

void TListener::RemoveBroadcaster(TBroadcaster* broadcaster) {
  const auto it = std::find(broadcasters.begin(), broadcasters.end(), broadcaster);
  if (it != broadcasters.end()) broadcasters.erase(it);
}

}  // namespace zx
