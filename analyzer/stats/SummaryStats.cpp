#include "analyzer/stats/SummaryStats.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/stats/StatsHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/capture/Packet.h"
#include "platform/SettingsStore.h"

namespace zx {

namespace {

// The plug-in messages the summary sends.
constexpr int kPluginResetMessage = 8;

std::unique_ptr<TSumStatsMgr> gManager;
bool gTimerRunning = false;

std::int64_t SystemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }
SummaryClock gClock = &SystemClock;

std::int64_t Now() { return gClock(); }

void AddTo(TSumStatsMgr::Pair& pair, std::uint32_t length) {
  pair.packets += 1;
  pair.bytes += length;
}

// Calendar and duration values are kept as 32-bit seconds in the entries (and their records).
std::int32_t Seconds32(std::int64_t seconds) { return static_cast<std::int32_t>(seconds); }

}  // namespace

SummaryClock SetSummaryClock(SummaryClock clock) {
  const SummaryClock previous = gClock;
  gClock = clock ? clock : &SystemClock;
  return previous;
}

TSumStatsMgr::TSumStatsMgr(zxCapDoc& doc) : PktProc(&doc), doc_(doc), classes_(CurrentSizeClasses()) {}

TSumStatsMgr::~TSumStatsMgr() = default;

void TSumStatsMgr::ProcessPacket(Packet& packet) {
  const PacketRecord& record = packet.Record();
  const std::uint32_t length = record.length;
  AddTo(collected_, length);
  const std::uint32_t held = record.sliceLength != 0 ? record.sliceLength : record.length;
  const zw::ByteView frame(record.Bytes(), held);
  const FrameRules& rules = CurrentFrameRules();
  if (rules.IsMulticast(frame)) {
    AddTo(multicast_, length);
    if (rules.IsBroadcast(frame)) AddTo(broadcast_, length);
  }
  AddTo(sizes_[std::size_t(classes_.ClassOf(length))], length);
}

void TSumStatsMgr::Reset(bool clear) {
  PktProc::Reset(clear);
  if (clear) {
    startTime_ = stopTime_ = duration_ = 0;
    total_ = collected_ = multicast_ = broadcast_ = carried_ = Pair{};
    sizes_ = {};
    if (doc_.IsCapturing()) {
      baseline_ = {doc_.BytesSeen(), doc_.PacketsSeen()};
    } else {
      baseline_ = Pair{};
    }
    if (!snapshots_.empty()) snapshots_[0]->ClearSetFlags();
  }
  Update();
}

void TSumStatsMgr::CaptureStarted() {
  baseline_ = {doc_.BytesSeen(), doc_.PacketsSeen()};
  carried_ = Pair{};
  startTime_ = Now();
  stopTime_ = 0;
  duration_ = 0;
}

void TSumStatsMgr::CaptureStopped() {
  stopTime_ = Now();
  duration_ = stopTime_ - startTime_;
  // "Total" keeps the capture's final count, not the one of the last timer tick: the document
  // has counted the capture's last frames before it calls this.
  total_ = CaptureTotal();
  if (total_.packets != 0 && !snapshots_.empty()) {
    snapshots_[0]->ModifyEntry("Total", kSummaryPair, &total_, kSummaryBuiltInOrigin);
  }
}

TSumStatsMgr::Pair TSumStatsMgr::CaptureTotal() const {
  return {doc_.BytesSeen() + carried_.bytes - baseline_.bytes, doc_.PacketsSeen() + carried_.packets - baseline_.packets};
}

void TSumStatsMgr::BufferCleared() {
  carried_.packets += doc_.PacketsSeen() - baseline_.packets;
  carried_.bytes += doc_.BytesSeen() - baseline_.bytes;
  baseline_ = Pair{};
}

void TSumStatsMgr::Update() {
  if (stopTime_ != 0) {
    duration_ = stopTime_ - startTime_;
  } else if (startTime_ != 0) {
    duration_ = Now() - startTime_;
  } else {
    duration_ = 0;
  }
  if (doc_.IsCapturing()) {
    total_ = CaptureTotal();
  } else {
    total_ = Pair{};
  }
  if (snapshots_.empty()) return;
  TSummarySnapshot& current = *snapshots_[0];
  auto put = [&current](std::string_view name, std::uint8_t type, const void* value) {
    const std::string text(name);
    current.ModifyEntry(text.c_str(), type, value, kSummaryBuiltInOrigin);
  };
  if (startTime_ != 0) {
    const std::int32_t start = Seconds32(startTime_);
    put("Start Date", kSummaryDate, &start);
    put("Start Time", kSummaryTime, &start);
  }
  if (duration_ != 0) {
    const std::int32_t seconds = Seconds32(duration_);
    put("Duration", kSummaryDuration, &seconds);
  }
  if (total_.packets != 0) put("Total", kSummaryPair, &total_);
  if (collected_.packets != 0) put("Collected", kSummaryPair, &collected_);
  if (multicast_.packets != 0) {
    put("Multicast Packets", kSummaryPair, &multicast_);
    if (broadcast_.packets != 0) put("Broadcast Packets", kSummaryPair, &broadcast_);
  }
  for (int i = 0; i < classes_.count; ++i) {
    const Pair& pair = sizes_[std::size_t(i)];
    if (pair.packets != 0) put(classes_.summaryNames[std::size_t(i)], kSummaryPair, &pair);
  }
  if (const auto& refresh = StatsPlugins().refreshPluginSummaries) refresh();
}

void StartSummaryStats(zxCapDoc& doc) {
  if (!gManager) {
    gManager = std::make_unique<TSumStatsMgr>(doc);
    gManager->Snapshots().insert(gManager->Snapshots().begin(), std::make_unique<TSummarySnapshot>());
    gManager->Reset(true);
    LoadSummarySnapshots();
  }
  gTimerRunning = true;
}

void StopSummaryStats() {
  if (gManager) {
    StoreSummarySnapshots();
    gManager.reset();
  }
  gTimerRunning = false;
}

TSumStatsMgr* SummaryStatsMgr() { return gManager.get(); }

bool SummaryTimerRunning() { return gTimerRunning; }

void SummaryStatsTick() { UpdateSummaryStatistics(); }

void UpdateSummaryStatistics() {
  if (gManager) gManager->Update();
}

int GetSummarySnapshotCount() { return gManager ? static_cast<int>(gManager->Snapshots().size()) : 0; }

TSummarySnapshot* GetSummarySnapshot(int position) {
  if (!gManager || position < 0 || position >= GetSummarySnapshotCount()) return nullptr;
  return gManager->Snapshots()[std::size_t(position)].get();
}

void TakeSummarySnapshot() {
  if (!gManager || gManager->Snapshots().empty()) return;
  auto& list = gManager->Snapshots();
  auto copy = std::make_unique<TSummarySnapshot>(*list.front());
  list.insert(list.begin(), std::move(copy));
}

void DeleteSummarySnapshot(int position) {
  if (!gManager || position < 1 || position >= GetSummarySnapshotCount()) return;
  auto& list = gManager->Snapshots();
  list.erase(list.begin() + position);
}

void ResetSummaryStatistics() {
  if (gManager) gManager->Reset(true);
  if (const auto& broadcast = CaptureNotify().broadcastPluginMessage) broadcast(kPluginResetMessage);
}

int SummaryModifyEntry(const char* name, std::uint8_t type, const void* value, std::uint8_t origin) {
  TSummarySnapshot* current = GetSummarySnapshot(0);
  if (current == nullptr) return -1;
  return current->ModifyEntry(name, type, value, origin);
}

std::string SummarySnapshotsKey() { return PrefsRootKey() + "\\Snapshots"; }

namespace {
std::string SnapKey(int position) { return SummarySnapshotsKey() + "\\Snap" + std::to_string(position); }
}  // namespace

void StoreSummarySnapshots() {
  zw::SettingsStore* store = PrefsStore();
  if (!gManager || store == nullptr) return;
  zw::SettingsStore::Batch batch(*store);
  store->DeleteKey(SummarySnapshotsKey());
  const auto& list = gManager->Snapshots();
  // Stored positions stay dense: a snapshot with nothing to store is left out and the later ones
  // close up, so that none is lost at the next start.
  int stored = 0;
  for (std::size_t p = 1; p < list.size(); ++p) {
    const std::string key = SnapKey(stored + 1);
    list[p]->Store(*store, key);
    if (store->KeyExists(key)) ++stored;
  }
}

void LoadSummarySnapshots() {
  zw::SettingsStore* store = PrefsStore();
  if (!gManager || store == nullptr || gManager->Snapshots().empty()) return;
  auto& list = gManager->Snapshots();
  for (int n = 1;; ++n) {
    const std::string key = SnapKey(n);
    if (!store->KeyExists(key)) break;
    auto snapshot = std::make_unique<TSummarySnapshot>();
    snapshot->Load(*store, key);
    // Every name any snapshot holds gets a row: snapshot 0 learns the names it lacks, unset.
    TSummarySnapshot& current = *list.front();
    for (std::size_t i = 0; i < snapshot->EntryCount(); ++i) {
      const TSummaryEntry* entry = snapshot->GetEntryAt(i);
      if (current.FindEntry(entry->Name()) == nullptr) {
        current.AddEntry(entry->Name().c_str(), entry->valueType, entry->GetValue(), entry->origin);
      }
    }
    list.push_back(std::move(snapshot));
  }
}

void SummaryCaptureStarted() {
  if (gManager) gManager->CaptureStarted();
}

void SummaryCaptureStopped() {
  if (gManager) gManager->CaptureStopped();
}

void SummaryBufferCleared() {
  if (gManager) gManager->BufferCleared();
}

}  // namespace zx
