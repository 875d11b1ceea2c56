#pragma once
// TBroadcaster and TListener: the small observer pair through which the analyzer's objects tell
// each other about changes (preferences, filters, the name table, the capture window...). A
// notification is a numeric code and one pointer-sized parameter whose meaning the code fixes.
//
// Each side keeps a list of the other, so whichever of the two goes away first cuts every link
// that concerns it: listener L is in broadcaster B's list exactly when B is in L's list.
// Attaching always starts from the broadcaster (AddListener), never holds one object twice and
// keeps attachment order. Neither side owns the other.
//
// A broadcast calls the listeners attached when it started, in attachment order, synchronously.
// It stays correct whatever the listeners do meanwhile: a listener detached or destroyed during
// the broadcast (by itself or by another listener) is not called any more, a listener attached
// during the broadcast hears only later broadcasts, a nested broadcast runs to completion inside
// the Notify that started it, and even deleting the broadcaster from inside a Notify ends the
// broadcast cleanly. A broadcast allocates nothing.
//
// Everything runs on the thread that owns both objects (the user-interface thread); no locks.

#include <array>
#include <cstdint>
#include <vector>

namespace zx {

class TListener;

// --- Notification codes ------------------------------------------------------------------
// Codes are plain integers chosen by each broadcaster; listeners ignore codes they do not
// know. A new code must differ from every code already in use: check it with
// static_assert(!BroadcastCodeInUse(myCode)).

// Sent by every broadcaster from its destructor; the parameter is the broadcaster's address,
// only to be compared (the object is already being torn down, nothing may be called through it).
inline constexpr std::int32_t BroadcasterGoneCode = 32;
// Sent by the preference store after every preference write; the parameter is the value name.
inline constexpr std::int32_t PrefChangedCode = 20480;  // 0x5000

struct BroadcastCodeRange {
  std::int32_t first;
  std::int32_t last;  // inclusive
  const char* owner;
};

// Every code in use, with the broadcaster that sends it.
inline constexpr std::array<BroadcastCodeRange, 8> BroadcastCodesInUse{{
    {BroadcasterGoneCode, BroadcasterGoneCode, "every broadcaster, when it goes away"},
    {67, 67, "capture window: packet-list rows added"},
    {16718, 16718, "name table document"},
    {16723, 16723, "summary statistics"},
    {PrefChangedCode, PrefChangedCode, "preference store: a value was written"},
    {24000, 24006, "filter document"},
    {25678, 25678, "name table document"},
    {29262, 29262, "name table document"},
}};

constexpr bool BroadcastCodeInUse(std::int32_t code) {
  for (const BroadcastCodeRange& range : BroadcastCodesInUse) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

// --- TBroadcaster -------------------------------------------------------------------------

class TBroadcaster {
 public:
  TBroadcaster();
  // A copy starts with no listeners and the source's enabled flag; attachments are never copied.
  TBroadcaster(const TBroadcaster& other);
  // Assignment takes the source's enabled flag only; both objects keep their own listeners.
  TBroadcaster& operator=(const TBroadcaster& other);
  // Sends BroadcasterGoneCode with this broadcaster's address to every enabled listener (when
  // the broadcaster is enabled), then detaches every listener.
  virtual ~TBroadcaster();

  // Appends `listener` (and links back from it) unless it is already attached or null.
  void AddListener(TListener* listener);
  // Detaches `listener` when attached; the others keep their order. Otherwise nothing happens.
  void RemoveListener(TListener* listener);
  // Calls Notify(code, param) on every enabled listener attached when the call starts, in
  // attachment order; does nothing when this broadcaster is disabled.
  void Broadcast(std::int32_t code, std::intptr_t param);

  // The attached listeners in attachment order.
  const std::vector<TListener*>& Listeners() const { return listeners; }

  // When false, Broadcast does nothing. Owners set it directly (the name table clears it while
  // it loads a names file).
  bool enabled = true;

 private:
  // A running Broadcast on this object; they chain when broadcasts nest.
  struct BroadcastFrame {
    BroadcastFrame* outer;
    bool broadcasterGone;
  };

  std::vector<TListener*> listeners;
  // One serial per entry of `listeners`, handed out in attachment order and never reused, so
  // the list is sorted by it. A broadcast calls the entries whose serial lies below the next
  // serial at its start, one after another, re-finding its place by serial after every call:
  // removals, additions and destroyed listeners during a call cannot make it skip, repeat or
  // touch a listener that is gone.
  std::vector<std::uint64_t> attachSerials;
  std::uint64_t nextSerial = 0;
  BroadcastFrame* activeBroadcast = nullptr;
};

// --- TListener ----------------------------------------------------------------------------

class TListener {
 public:
  TListener();
  // A copy starts with no broadcasters and the source's enabled flag.
  TListener(const TListener& other);
  // Assignment takes the source's enabled flag only; both objects keep their own broadcasters.
  TListener& operator=(const TListener& other);
  // Detaches from every broadcaster this listener is attached to. Sends nothing.
  virtual ~TListener();

  // Called by a broadcaster. `param`'s meaning depends on `code`; unknown codes are ignored.
  virtual void Notify(std::int32_t code, std::intptr_t param) = 0;

  // The broadcasters this listener is attached to, in attachment order.
  const std::vector<TBroadcaster*>& Broadcasters() const { return broadcasters; }

  // When false, broadcasts pass this listener by.
  bool enabled = true;

 private:
  friend class TBroadcaster;
  // Only the broadcaster's side changes the links, so that they always agree.
  void AddBroadcaster(TBroadcaster* broadcaster);
  void RemoveBroadcaster(TBroadcaster* broadcaster);

  std::vector<TBroadcaster*> broadcasters;
};

}  // namespace zx
