#pragma once
// The summary statistics manager: one processor on the capture document's chain that counts
// every packet it is fed (collected, multicast, broadcast, seven size classes) and follows the
// capture's totals across starts, stops and buffer clears. At capture start it takes the
// document's packets-seen and bytes-seen totals as baselines; when the buffer is cleared the
// packets counted since then are carried into 64-bit running totals, so that "total packets"
// keeps counting across clears while the document's own totals start from zero again.
//
// One manager exists at a time (StartSummaryStats .. StopSummaryStats). The hooks do nothing
// without it. The one-second refresh is driven from outside: the program's main runs
// SummaryStatsTick every second while SummaryTimerRunning() says so.
//
// The named values (snapshots) the summary window shows and stores are not kept here.
//
// Everything runs on the user-interface thread.
#include <array>
#include <cstdint>

#include "analyzer/capture/PktProc.h"

namespace zx {

class zxCapDoc;

class TSumStatsMgr : public PktProc {
 public:
  // A packets/bytes pair (bytes first, as the summary values keep it).
  struct Pair {
    std::uint64_t bytes = 0;
    std::uint64_t packets = 0;
  };
  // Size classes, in the order they are tested: <= 64, >= 1518, >= 1024, >= 512, >= 256,
  // >= 128, 65-127.
  static constexpr std::size_t kSizeClasses = 7;

  // Attached to the document's chain (pending: it catches up on the buffer).
  explicit TSumStatsMgr(zxCapDoc& doc);

  void ProcessPacket(Packet& packet) override;
  // The base reset; with `clear` every counter and time goes back to 0 and the baselines become
  // the document's totals while it captures (else 0).
  void Reset(bool clear) override;

  void CaptureStarted();
  void CaptureStopped();
  void BufferCleared();
  // Recomputes the duration and the totals (the once-a-second refresh).
  void Update();

  zxCapDoc& Document() const { return doc_; }
  // Calendar seconds (0 = not set) and seconds.
  std::int64_t StartTime() const { return startTime_; }
  std::int64_t StopTime() const { return stopTime_; }
  std::int64_t Duration() const { return duration_; }
  // Packets (bytes) seen since capture start, across buffer clears; 0 while not capturing.
  Pair Total() const { return total_; }
  Pair Collected() const { return collected_; }
  Pair Multicast() const { return multicast_; }
  Pair Broadcast() const { return broadcast_; }
  const std::array<Pair, kSizeClasses>& SizeClasses() const { return sizes_; }
  Pair Baseline() const { return baseline_; }
  Pair Carried() const { return carried_; }

 private:
  zxCapDoc& doc_;
  std::int64_t startTime_ = 0;
  std::int64_t stopTime_ = 0;
  std::int64_t duration_ = 0;
  Pair total_;
  Pair collected_;
  Pair multicast_;
  Pair broadcast_;
  Pair baseline_;
  Pair carried_;
  std::array<Pair, kSizeClasses> sizes_{};
};

// The size class of a packet of record length `length` (index into SizeClasses()).
std::size_t SummarySizeClass(std::uint32_t length) noexcept;

// Makes the manager on `doc` once (reset with clear) and marks the one-second timer running.
void StartSummaryStats(zxCapDoc& doc);
// Deletes the manager (it leaves the chain) and stops the timer.
void StopSummaryStats();
TSumStatsMgr* SummaryStatsMgr();
bool SummaryTimerRunning();
// The timer's body: the manager's Update; nothing without one.
void SummaryStatsTick();

// The capture document's hooks; each does nothing without a manager.
void SummaryCaptureStarted();
void SummaryCaptureStopped();
void SummaryBufferCleared();

// The clock the summary reads (calendar seconds); null restores time(). Returns the previous one.
using SummaryClock = std::int64_t (*)();
SummaryClock SetSummaryClock(SummaryClock clock);

}  // namespace zx
