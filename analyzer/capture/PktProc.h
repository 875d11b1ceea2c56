#pragma once
// Packet processors: everything that wants to see every packet of the capture document
// (statistics windows, the plug-in manager, summary statistics and the document's own PktProc1)
// derives from PktProc and registers with a PktProcMgr, which the capture document is.
//
// The manager keeps two lists. A processor is pending from its attachment (and after a restart)
// until the catch-up has fed it every packet already in the buffer; it is then active and is fed
// each new packet by dispatch. The catch-up runs in slices from the window thread's event loop
// and gives way as soon as user input is waiting, so that a large buffer never freezes the window.
// A processor's count is how many packets of the buffer it has been given, which is also the
// index of the next one; with a filter pack it sees only the packets the pack matches.
//
// The manager never deletes processors: their owners (windows, the plug-in manager, the
// document) do, and a processor that goes away, or a manager that goes away, cuts the links.
// A processor may detach or destroy itself from its ProcessPacket; it must not detach others.
//
// Everything runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/base/Broadcaster.h"

namespace zx {

class CaptureBuffer;
class FilterPack;
class MediaSpec;
class PktProcMgr;
class TSendMgr;

class PktProc {
 public:
  // Count 0, no pack; attached to `manager` (pending) unless it is null.
  explicit PktProc(PktProcMgr* manager);
  // Detaches from the manager and releases an owned pack.
  virtual ~PktProc();
  PktProc(const PktProc&) = delete;
  PktProc& operator=(const PktProc&) = delete;

  // Called for every packet the processor is fed (rewound, and matched by its pack if any).
  virtual void ProcessPacket(Packet& packet) = 0;
  // Starts counting again: the base sets the count to 0 and ignores `clear`.
  virtual void Reset(bool clear);

  // Moves to another manager (pending there) when it differs from the current one.
  void SetManager(PktProcMgr* manager);
  // Releases the old pack when it was owned; keeps `pack` (null: every packet) and whether it
  // is owned.
  void SetFilterPack(FilterPack* pack, bool owned);
  // Restricts the processor to one node or protocol: an address becomes a one-address filter
  // (either direction), a protocol a protocol test; null lets every packet through again.
  void SetFilterFromSpec(const MediaSpec* value);

  PktProcMgr* Manager() const noexcept { return manager_; }
  std::uint32_t Count() const noexcept { return count_; }
  const FilterPack* Pack() const noexcept { return pack_; }
  bool OwnsPack() const noexcept { return ownsPack_; }
  // The next processor of the list that holds this one (null at the end).
  PktProc* NextInList() const noexcept { return next_; }

 protected:
  std::uint32_t count_ = 0;

 private:
  friend class PktProcMgr;

  PktProcMgr* manager_ = nullptr;
  FilterPack* pack_ = nullptr;
  bool ownsPack_ = false;
  PktProc* next_ = nullptr;
};

class PktProcMgr {
 public:
  PktProcMgr() = default;
  // Detaches every processor of both lists (their manager becomes none); deletes none.
  virtual ~PktProcMgr();
  PktProcMgr(const PktProcMgr&) = delete;
  PktProcMgr& operator=(const PktProcMgr&) = delete;

  // Packet `index` of the buffer (null when there is none), and how many packets there are.
  virtual const PacketRecord* GetRecord(std::uint32_t index) = 0;
  virtual std::uint32_t GetPacketCount() = 0;
  // How many of those the active processors have been handed by DispatchPacket. The catch-up
  // feeds a pending processor up to there and no further: the packets after it are still to be
  // dispatched, and the processor gets them that way once it is active. A manager that dispatches
  // each packet as it stores it keeps the default, every packet.
  virtual std::uint32_t GetDispatchedCount() { return GetPacketCount(); }

  // Puts the processor at the front of the pending list (taking it off any list or manager it
  // was on first). Detach takes it off both lists; its manager becomes none.
  void Attach(PktProc* processor);
  void Detach(PktProc* processor);

  // Feeds one new packet to every active processor, from the front: count + 1, then Feed.
  void DispatchPacket(Packet& packet);
  // Rewinds the packet and hands it to the processor when it has no pack or its pack matches.
  void Feed(PktProc& processor, Packet& packet);

  // One step of the catch-up (each poll, and between polls while processors are pending): feeds
  // the pending processors in turn the packets they have not had, up to GetDispatchedCount and
  // skipping hidden ones; each that has them all becomes active, so that the next dispatched
  // packet is the next one it needs (never one it was fed already). The step ends when none is pending or user input is waiting
  // (the one being fed stays pending and the next call goes on).
  void CatchUp();
  // Moves an active processor to the front of the pending list, then Reset(true) on it.
  void Restart(PktProc* processor);
  // Every active processor to the front of the pending list, then Reset(clear) on every pending
  // one (after the packet list hid or showed packets).
  void RestartAll(bool clear);
  // Every pending processor to the front of the active list, then Reset(clear) on every active
  // one (the buffer has just been emptied: nothing is left to catch up).
  void ResetAll(bool clear);

  // The lists, for walking with PktProc::NextInList.
  PktProc* FirstPending() const noexcept { return pending_; }
  PktProc* FirstActive() const noexcept { return active_; }
  bool IsPending(const PktProc* processor) const noexcept;
  bool IsActive(const PktProc* processor) const noexcept;

 private:
  static bool Unlink(PktProc*& head, PktProc* processor) noexcept;
  static void PushFront(PktProc*& head, PktProc* processor) noexcept;
  static bool Contains(const PktProc* head, const PktProc* processor) noexcept;

  PktProc* pending_ = nullptr;
  PktProc* active_ = nullptr;
};

// The capture document's own processor: counts the error classes of the capture records and runs
// the start and stop triggers of the packets whose filter result names one, once per packet (the
// trigger bits are cleared in the packet and in its index entry of `buffer`). It also keeps the
// preference Send/EchoOnCapture current.
class PktProc1 : public PktProc, public TListener {
 public:
  // Attached to `manager`; listens to the preferences and reads Send/EchoOnCapture.
  PktProc1(PktProcMgr* manager, CaptureBuffer& buffer);
  ~PktProc1() override;

  void ProcessPacket(Packet& packet) override;
  // The base Reset; with `clear` the six counters go back to 0.
  void Reset(bool clear) override;
  // PrefChangedCode for "EchoOnCapture": reads Send/EchoOnCapture again.
  void Notify(std::int32_t code, std::intptr_t param) override;
  // Where a trigger fired by a packet sends when it transmits (the document's send manager;
  // none: nothing is sent).
  void SetTriggerSender(std::function<TSendMgr*()> sender) { sender_ = std::move(sender); }

  std::uint32_t crcErrors = 0;
  std::uint32_t alignmentErrors = 0;
  std::uint32_t runts = 0;
  std::uint32_t oversize = 0;
  std::uint32_t spare = 0;  // nothing counts it
  std::uint32_t totalErrors = 0;
  std::uint8_t echoOnCapture = 0;

 private:
  void ReadEchoPref();

  CaptureBuffer& buffer_;
  std::function<TSendMgr*()> sender_;
};

}  // namespace zx
