#pragma once
// The summary statistics manager: one processor on the capture document's chain that counts
// every packet it is fed (collected, multicast, broadcast, the edition's packet-size classes)
// and follows the capture's totals across starts, stops and buffer clears. At capture start it
// takes the document's packets-seen and bytes-seen totals as baselines; when the buffer is
// cleared the packets counted since then are carried into 64-bit running totals, so that "Total"
// keeps counting across clears while the document's own totals start from zero again.
//
// The manager owns the snapshot list: snapshot 0 is the current one, which the one-second
// refresh (UpdateSummaryStatistics) rewrites from the counters; snapshots 1, 2 ... are frozen
// copies the user took, kept in the settings store from one run to the next (key
// "<product>\Snapshots\Snap<n>").
//
// One manager exists at a time (StartSummaryStats .. StopSummaryStats). The module-level
// operations do nothing (or answer -1, 0 or null) without it. The one-second refresh is driven
// from outside: the program's main runs SummaryStatsTick every second while
// SummaryTimerRunning() says so.
//
// Everything runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/SizeClasses.h"
#include "analyzer/stats/SummarySnapshot.h"

namespace zx {

class zxCapDoc;

class TSumStatsMgr : public PktProc {
 public:
  // A packets/bytes pair laid out as a pair value (bytes first).
  using Pair = SummaryPair;

  // Attached to the document's chain (pending: it catches up on the buffer). No snapshots yet.
  explicit TSumStatsMgr(zxCapDoc& doc);
  ~TSumStatsMgr() override;

  void ProcessPacket(Packet& packet) override;
  // The base reset; with `clear` every counter and time goes back to 0, the baselines become the
  // document's totals while it captures (else 0) and snapshot 0's entries are unset. Then the
  // snapshot is refreshed.
  void Reset(bool clear) override;

  void CaptureStarted();
  void CaptureStopped();
  void BufferCleared();
  // Recomputes the duration and the totals and writes the built-in entries of snapshot 0 whose
  // counters are not 0; then asks the plug-ins for theirs.
  void Update();
  // Packets and bytes seen since the capture started, across buffer clears.
  Pair CaptureTotal() const;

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
  // One pair per size class of the edition (SizeClasses.h), in display order.
  const SizeClassTable& Classes() const { return classes_; }
  const std::array<Pair, SizeClassTable::kMaxClasses>& SizeClasses() const { return sizes_; }
  Pair Baseline() const { return baseline_; }
  Pair Carried() const { return carried_; }

  std::vector<std::unique_ptr<TSummarySnapshot>>& Snapshots() { return snapshots_; }

 private:
  zxCapDoc& doc_;
  const SizeClassTable& classes_;
  std::vector<std::unique_ptr<TSummarySnapshot>> snapshots_;
  std::int64_t startTime_ = 0;
  std::int64_t stopTime_ = 0;
  std::int64_t duration_ = 0;
  Pair total_;
  Pair collected_;
  Pair multicast_;
  Pair broadcast_;
  Pair baseline_;
  Pair carried_;
  std::array<Pair, SizeClassTable::kMaxClasses> sizes_{};
};

// Makes the manager on `doc` once (snapshot 0, reset with clear, stored snapshots loaded) and
// marks the one-second timer running.
void StartSummaryStats(zxCapDoc& doc);
// Stores the snapshots, deletes the manager (it leaves the chain) and stops the timer.
void StopSummaryStats();
TSumStatsMgr* SummaryStatsMgr();
bool SummaryTimerRunning();
// The timer's body: UpdateSummaryStatistics.
void SummaryStatsTick();
void UpdateSummaryStatistics();

// The snapshots, the current one included (0 without a manager), and one of them (null without a
// manager or past the end).
int GetSummarySnapshotCount();
TSummarySnapshot* GetSummarySnapshot(int position);
// Copies snapshot 0 to a new snapshot 0; the former current one becomes snapshot 1.
void TakeSummarySnapshot();
// Removes snapshot `position` (1 or more); later ones move down.
void DeleteSummarySnapshot(int position);
// The manager's reset with clear, then the plug-ins' reset message (also without a manager).
void ResetSummaryStatistics();
// ModifyEntry on snapshot 0; -1 without a manager.
int SummaryModifyEntry(const char* name, std::uint8_t type, const void* value, std::uint8_t origin);

// The settings-store key of the stored snapshots, and the store/load steps run at stop and start.
std::string SummarySnapshotsKey();
void StoreSummarySnapshots();
void LoadSummarySnapshots();

// The capture document's hooks; each does nothing without a manager.
void SummaryCaptureStarted();
void SummaryCaptureStopped();
void SummaryBufferCleared();

// The clock the summary reads (calendar seconds); null restores time(). Returns the previous one.
using SummaryClock = std::int64_t (*)();
SummaryClock SetSummaryClock(SummaryClock clock);

}  // namespace zx
