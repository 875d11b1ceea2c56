#include "analyzer/stats/SummaryStats.h"

#include <ctime>
#include <memory>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/Packet.h"

namespace zx {

namespace {

std::unique_ptr<TSumStatsMgr> gManager;
bool gTimerRunning = false;

std::int64_t SystemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }
SummaryClock gClock = &SystemClock;

std::int64_t Now() { return gClock(); }

void AddTo(TSumStatsMgr::Pair& pair, std::uint32_t length) {
  pair.packets += 1;
  pair.bytes += length;
}

}  // namespace

SummaryClock SetSummaryClock(SummaryClock clock) {
  const SummaryClock previous = gClock;
  gClock = clock ? clock : &SystemClock;
  return previous;
}

std::size_t SummarySizeClass(std::uint32_t length) noexcept {
  if (length <= 64) return 0;
  if (length >= 1518) return 1;
  if (length >= 1024) return 2;
  if (length >= 512) return 3;
  if (length >= 256) return 4;
  if (length >= 128) return 5;
  return 6;
}

TSumStatsMgr::TSumStatsMgr(zxCapDoc& doc) : PktProc(&doc), doc_(doc) {}

void TSumStatsMgr::ProcessPacket(Packet& packet) {
  const PacketRecord& record = packet.Record();
  const std::uint32_t length = record.length;
  AddTo(collected_, length);
  // The destination address is the first six bytes the record holds.
  const std::uint8_t* bytes = record.Bytes();
  const std::uint32_t held = record.sliceLength != 0 ? record.sliceLength : record.length;
  if (held >= 1 && (bytes[0] & 0x01) != 0) {
    AddTo(multicast_, length);
    bool broadcast = held >= 6;
    for (std::uint32_t i = 0; broadcast && i < 6; ++i) broadcast = bytes[i] == 0xFF;
    if (broadcast) AddTo(broadcast_, length);
  }
  AddTo(sizes_[SummarySizeClass(length)], length);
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
    total_.packets = doc_.PacketsSeen() + carried_.packets - baseline_.packets;
    total_.bytes = doc_.BytesSeen() + carried_.bytes - baseline_.bytes;
  } else {
    total_ = Pair{};
  }
}

void StartSummaryStats(zxCapDoc& doc) {
  if (!gManager) {
    gManager = std::make_unique<TSumStatsMgr>(doc);
    gManager->Reset(true);
  }
  gTimerRunning = true;
}

void StopSummaryStats() {
  gManager.reset();
  gTimerRunning = false;
}

TSumStatsMgr* SummaryStatsMgr() { return gManager.get(); }

bool SummaryTimerRunning() { return gTimerRunning; }

void SummaryStatsTick() {
  if (gManager) gManager->Update();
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
