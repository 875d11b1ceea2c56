#include "analyzer/capture/Board.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "driver/client/DeviceHandle.h"
#include "driver/client/Vane.h"
#include "platform/ByteView.h"
#include "platform/ThreadPriority.h"

namespace zx {

namespace {

// Classifications below this are the tree's roots (or nothing) and are stored as 0.
constexpr TaxonId kFirstStoredTaxon = 10;

// The nice value a running capture asks for; refused without privilege, which is fine.
constexpr int kCaptureNice = -10;

// Adds to `pending` what a counter that only grows counted beyond what was `taken` of it.
void TakeGrowth(std::uint64_t now, std::uint64_t& taken, std::uint64_t& pending) {
  if (now > taken) pending += now - taken;
  taken = std::max(taken, now);
}

}  // namespace

// ---- Program start and exit ------------------------------------------------------------------

bool InitCaptureSupport() { return MapSharedParams(); }

void ShutdownCaptureSupport() { UnmapSharedParams(); }

// ---- The error-counter thread ------------------------------------------------------------------

TErrorStatsThread::TErrorStatsThread(DriverDevice device, TBoard& board, std::chrono::milliseconds interval)
    : device_(std::move(device)), board_(board), interval_(interval) {}

TErrorStatsThread::~TErrorStatsThread() {
  RequestStop();
  Join();
}

void TErrorStatsThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

void TErrorStatsThread::RequestStop() {
  stop_.store(true, std::memory_order_release);
  std::lock_guard lock(lock_);
  wake_.notify_all();
}

bool TErrorStatsThread::WaitEnded(std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  if (!thread_.joinable()) return true;
  return wake_.wait_for(lock, limit, [this] { return ended_; });
}

void TErrorStatsThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TErrorStatsThread::Run() {
  // Three requests a second serve no frame: below ordinary work, beside the window that started
  // it (whose raised place, where it has one, it would otherwise inherit).
  zw::RunBelowOrdinaryWork();
  baseline_ = {};
  while (!StopRequested()) {
    Sample();
    std::unique_lock lock(lock_);
    wake_.wait_for(lock, interval_, [this] { return StopRequested(); });
  }
  std::lock_guard lock(lock_);
  ended_ = true;
  wake_.notify_all();
}

void TErrorStatsThread::Sample() {
  // Taken (and cleared) before the queries, so that a reset during the round is not lost.
  const bool first = firstSample_.exchange(false, std::memory_order_relaxed);
  auto query = [&](std::uint32_t oid, std::size_t which, std::atomic<std::uint32_t>& counter) {
    vane::OidRequest block = vane::MakeOidRequest(0, oid, 4);
    std::array<std::uint8_t, 4> answer{};
    if (AdapterRequest(device_.get(), block, answer) != vane::kNdisSuccess) {
      board_.failedQueries_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    std::uint32_t value = 0;
    zw::ByteView(answer).TryLE32(0, value);
    std::uint32_t& base = baseline_[which];
    if (first) {
      base = value;
      return;
    }
    if (value < base) base = value;
    counter.store(value - base, std::memory_order_relaxed);
  };
  query(kOidReceiveErrors, 0, board_.receiveErrors_);
  query(kOidReceiveCrcErrors, 1, board_.crcErrors_);
  if (!StopRequested()) query(kOidReceiveAlignmentErrors, 2, board_.alignmentErrors_);
}

// ---- The board ---------------------------------------------------------------------------------

TBoard::TBoard(const TAdapterInfo& adapter, const BoardFrameRules& rules) : adapter_(adapter), rules_(rules) {
  // An address of all zeros is what an adapter the driver has not answered for holds.
  ownAddressKnown_ = adapter_.GetCurrentAddress(ownAddress_) &&
                     std::any_of(ownAddress_.begin(), ownAddress_.end(), [](std::uint8_t b) { return b != 0; });
}

TBoard::~TBoard() {
  Close();
  RestorePriority();
  // An error thread that was left to finish a request the driver kept goes with the board (its
  // request ends within the driver's reply limit).
  for (auto& thread : endingErrorThreads_) thread->Join();
  endingErrorThreads_.clear();
  buffer_.store(nullptr, std::memory_order_release);
}

bool TBoard::Init() {
  const int kbits = GetPrefInt("Capture", "LinkSpeedKBits", 0);
  linkSpeed_ = kbits > 0 ? static_cast<std::uint64_t>(kbits) * 1000u : 0;
  SetState(kBoardIdle);
  if (!Open()) return false;
  sendReady_ = true;
  return true;
}

bool TBoard::Open() {
  if (!device_ && channel_) device_ = GetChannelDevice(channel_.get());
  if (!device_ && !adapter_.DevicePath().empty()) device_ = OpenDriverDevice(adapter_.DevicePath());
  if (device_ && !channel_) {
    channel_ = CreateReceiveChannel(device_, &TBoard::OnFrameThunk, kBoardRingDataSize, this);
    ResetChannelCounted();
  }
  return device_ && channel_;
}

bool TBoard::OpenForCapture() {
  // What a stalled driver hands over late belongs to the capture before; this one counts anew.
  DropLateCount();
  stopCountLost_ = false;
  // A device whose connection has ended (vaned was stopped, restarted or gave it up) is of no use:
  // the capture opens a new one, with a channel of its own.
  if (device_ && device_->EndedBecause(0) != vane::kStatusSuccess) {
    if (channel_) DestroyReceiveChannel(std::move(channel_));
    CloseDriverDevice(device_);
    device_.reset();
  }
  if (channel_) return true;
  // Without a device the channel's own thread opens it: the window never waits for the driver.
  if (device_) {
    channel_ = CreateReceiveChannel(device_, &TBoard::OnFrameThunk, kBoardRingDataSize, this);
  } else if (!adapter_.DevicePath().empty()) {
    channel_ = CreateReceiveChannelOn(adapter_.DevicePath(), &TBoard::OnFrameThunk, kBoardRingDataSize, this);
  }
  ResetChannelCounted();
  return channel_ != nullptr;
}

void TBoard::DropLateCount() {
  lateLossTaken_ = false;
  if (!lateChannel_) return;
  DestroyReceiveChannel(std::move(lateChannel_));
  ResetChannelCounted();
}

bool TBoard::TakeLateCountLost() {
  if (std::exchange(stopCountLost_, false)) return true;
  if (!lateChannel_ || lateLossTaken_ || ChannelCountingLate(lateChannel_.get())) return false;
  lateLossTaken_ = ChannelLateCountLost(lateChannel_.get());
  return lateLossTaken_;
}

void TBoard::PutLateCountApart() {
  lateLossTaken_ = false;
  if (!lateChannel_) return;
  earlierCounts_.push_back({std::move(lateChannel_), channelCounted_, lostBelowCounted_});
  ResetChannelCounted();
}

bool TBoard::EarlierCountingLate() const {
  return std::any_of(earlierCounts_.begin(), earlierCounts_.end(),
                     [](const EarlierCount& earlier) { return ChannelCountingLate(earlier.channel.get()); });
}

std::uint64_t TBoard::TakeEarlierMissed(bool* lost) {
  std::uint64_t added = 0;
  std::erase_if(earlierCounts_, [&added, lost](EarlierCount& earlier) {
    // Read before the counters: once it has ended, all it counted is taken here.
    const bool ended = !ChannelCountingLate(earlier.channel.get());
    TakeGrowth(ChannelFramesMissed(earlier.channel.get()), earlier.missedTaken, added);
    TakeGrowth(ChannelLostBelow(earlier.channel.get()), earlier.lostBelowTaken, added);
    if (ended && lost && ChannelLateCountLost(earlier.channel.get())) *lost = true;
    if (ended) DestroyReceiveChannel(std::move(earlier.channel));
    return ended;
  });
  return added;
}

void TBoard::ResetChannelCounted() {
  channelCounted_ = 0;
  lostBelowCounted_ = 0;
  lostAtStartCounted_ = 0;
}

void TBoard::CheckChannel() {
  ReapErrorThreads();
  if (!ChannelRunning()) return;
  // The device the channel's thread opened serves sends and the error thread from now on.
  if (!device_) device_ = GetChannelDevice(channel_.get());
  if (device_ && rules_.errorCounterThread && !errorThread_ && IsCapturing()) {
    errorThread_ = std::make_unique<TErrorStatsThread>(device_, *this, errorInterval_);
    errorThread_->Start();
  }
}

void TBoard::Close() {
  // What the channel and the driver counted is kept before they go.
  CollectMissed();
  // The error thread uses the device: it ends before the device is closed.
  EndErrorThread();
  // A channel whose stop left out what a stalled driver dropped (its count is not whole) says so
  // once, as one that counts late does when it ends.
  if (channel_ && !ChannelCountingLate(channel_.get()) && ChannelLateCountLost(channel_.get())) stopCountLost_ = true;
  if (channel_ && ChannelCountingLate(channel_.get())) {
    // Its thread still waits for a stalled driver on the device's connection: the channel stays
    // to be counted from, and the device is let go without a request.
    DestroyReceiveChannel(std::move(lateChannel_));
    lateChannel_ = std::move(channel_);
    lateLossTaken_ = false;
    device_.reset();
  }
  if (channel_) DestroyReceiveChannel(std::move(channel_));
  channel_.reset();
  // The back thread goes on with the rest of the buffer, as before any capture.
  backer_.EndCapture();
  ReclaimRetired(true);
  if (device_) CloseDriverDevice(device_);
  device_.reset();
}

void TBoard::RaisePriority() {
  if (priorityRaised_) return;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return;
  if (setpriority(PRIO_PROCESS, 0, kCaptureNice) == 0) {
    savedNice_ = nice;
    priorityRaised_ = true;
  }
}

void TBoard::RestorePriority() {
  if (!priorityRaised_) return;
  setpriority(PRIO_PROCESS, 0, savedNice_);
  priorityRaised_ = false;
}

bool TBoard::StartHoldsCapture() const {
  // A start program exists only for a trigger with a condition; it holds the capture when the
  // trigger starts it.
  return owned_[1] && owned_[1]->StartsStopsCapture();
}

void TBoard::EndErrorThread() {
  if (!errorThread_) return;
  errorThread_->RequestStop();
  // The loop ends at once unless a request is in flight. One the driver keeps is not waited for
  // here (the window thread never waits on the driver): the thread, which holds its own share of
  // the device, finishes it within the driver's reply limit and is joined later.
  if (errorThread_->WaitEnded(kErrorThreadWait)) {
    errorThread_->Join();
  } else {
    endingErrorThreads_.push_back(std::move(errorThread_));
  }
  errorThread_.reset();
}

void TBoard::ReapErrorThreads() {
  std::erase_if(endingErrorThreads_, [](const std::unique_ptr<TErrorStatsThread>& thread) {
    if (!thread->WaitEnded(std::chrono::milliseconds(0))) return false;
    thread->Join();
    return true;
  });
}

void TBoard::StartCapture(bool startAtOnce, bool held) {
  if (!OpenForCapture()) return;
  // Whatever a capture cleared by the document left running ends first.
  EndErrorThread();
  StopReceiveChannel(channel_.get());
  RaisePriority();
  receiveErrors_.store(0, std::memory_order_relaxed);
  crcErrors_.store(0, std::memory_order_relaxed);
  alignmentErrors_.store(0, std::memory_order_relaxed);
  spareErrors_.store(0, std::memory_order_relaxed);
  // The clock is synchronised before any frame can arrive.
  SyncCaptureClock();
  receiveThreadId_.store(0, std::memory_order_relaxed);  // each capture has a receive thread of its own
  // The back thread makes the stretch the first frames go into present while the channel starts
  // (vaned makes the ring and switches the filter on meanwhile), then the rest of the free part
  // while the capture runs; this thread backs nothing. A failure is left in the buffer
  // (BackingFailed) for the capture document to report.
  backer_.Start();
  // The board takes frames before the receive thread starts: the adapter may deliver the first
  // ones as soon as the thread sets its packet filter, before this thread runs on (a replayed
  // trace all of them), and a frame that found the board idle would be lost.
  const std::uint32_t before = GetState();
  const bool holds = StartHoldsCapture();
  const bool armed = startArmed_.load(std::memory_order_relaxed);
  watchStart_.store(armed && !holds, std::memory_order_relaxed);
  startTime_ = GetCurrentTimestamp();
  SetState(startAtOnce || !armed || !holds ? kBoardCapturing : kBoardWaitingStart);
  // The channel opens the device, has the ring made and switches the filter on its own thread;
  // the poll learns whether it runs or why the driver refused it (CheckChannel,
  // ChannelRefusedAt). The error thread starts once it runs.
  if (StartReceiveChannel(channel_.get(), held) != 0) {
    SetState(before);
    backer_.EndCapture();
    RestorePriority();
    return;
  }
}

void TBoard::StopCapture() {
  const std::uint32_t state = GetState();
  if (state >= kBoardTriggerStopped && state <= kBoardCleared) {
    if (channel_) StopReceiveChannel(channel_.get());
    // The last of the driver's losses, while the capture still counts them.
    CollectMissed();
    EndErrorThread();
    SetState(kBoardIdle);
    stopTime_ = GetCurrentTimestamp();
  }
  Close();
  RestorePriority();
}

void TBoard::CheckTriggerStop() {
  if (GetState() != kBoardTriggerStopped) return;
  StopCapture();
  if (triggerStopHook_) triggerStopHook_(triggerStopContext_);
}

void TBoard::SetCaptureBuffer(CaptureBuffer* buffer) {
  if (buffer) {
    buffer->Take(CaptureCounter::PacketsSeen);
    buffer->Take(CaptureCounter::BytesSeen);
    buffer->Take(CaptureCounter::PacketsStored);
    buffer->Take(CaptureCounter::BytesStored);
  }
  CaptureBuffer* old = buffer_.exchange(buffer, std::memory_order_seq_cst);
  if (old && old != buffer) WaitFrameLeft();
  backer_.SetBuffer(buffer);
  // The counters of the buffer now given were zeroed above; only the board's own are reset.
  ResetBoardCounters();
}

CaptureBuffer* TBoard::DetachCaptureBuffer(bool keepsBlock) {
  if (!keepsBlock) backer_.SetBuffer(nullptr);
  CaptureBuffer* old = buffer_.exchange(nullptr, std::memory_order_seq_cst);
  if (old) WaitFrameLeft();
  return old;
}

void TBoard::WaitFrameLeft() const {
  // Read after the exchange: an even value means the receive thread was between frames (its
  // next frame reads the new pointer); an odd one names the frame that may still hold the old
  // buffer, and the wait ends when the sequence has moved past it.
  const std::uint64_t sequence = frameSequence_.load(std::memory_order_seq_cst);
  if ((sequence & 1u) == 0) return;
  for (unsigned spins = 0; frameSequence_.load(std::memory_order_acquire) == sequence; ++spins) {
    if (spins < 64) continue;
    if (spins < 4096) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

void TBoard::ResetCounters() {
  if (CaptureBuffer* buffer = GetCaptureBuffer()) {
    buffer->Take(CaptureCounter::PacketsSeen);
    buffer->Take(CaptureCounter::BytesSeen);
    buffer->Take(CaptureCounter::PacketsStored);
    buffer->Take(CaptureCounter::BytesStored);
  }
  fullDropped_.store(0, std::memory_order_relaxed);
  // What was missed before the reset is not the new contents' concern.
  CollectMissed();
  missedPending_ = 0;
  lostBeforeStartPending_ = 0;
  ResetBoardCounters();
}

void TBoard::CollectMissed() {
  const std::uint64_t oversize = oversizeDropped_.load(std::memory_order_relaxed);
  if (oversize > oversizeCounted_) missedPending_ += oversize - oversizeCounted_;
  oversizeCounted_ = oversize;
  const ReceiveChannel* channel = channel_ ? channel_.get() : lateChannel_.get();
  if (!channel) return;
  // What the channel counted: frames the driver's ring lost, and the adapter's losses below the
  // driver (its receive thread asks the driver for them; the window thread never does).
  TakeGrowth(ChannelFramesMissed(channel), channelCounted_, missedPending_);
  TakeGrowth(ChannelLostBelow(channel), lostBelowCounted_, missedPending_);
  TakeGrowth(ChannelLostAtStart(channel), lostAtStartCounted_, lostBeforeStartPending_);
}

std::uint64_t TBoard::TakeFramesMissed() {
  CollectMissed();
  return std::exchange(missedPending_, 0);
}

std::uint64_t TBoard::TakeLostBeforeStart() {
  CollectMissed();
  return std::exchange(lostBeforeStartPending_, 0);
}

void TBoard::ResetBoardCounters() {
  receiveErrors_.store(0, std::memory_order_relaxed);
  crcErrors_.store(0, std::memory_order_relaxed);
  alignmentErrors_.store(0, std::memory_order_relaxed);
  spareErrors_.store(0, std::memory_order_relaxed);
  failedQueries_.store(0, std::memory_order_relaxed);
  startTime_ = GetCurrentTimestamp();
  stopTime_ = 0;
  if (errorThread_) errorThread_->SetFirstSample();
}

// ---- Filter slots ------------------------------------------------------------------------------

void TBoard::SetFilter(std::unique_ptr<FilterPack> pack, int slot) {
  if (slot < 0 || slot >= static_cast<int>(slots_.size())) return;
  const auto i = static_cast<std::size_t>(slot);
  if (pack) pack->Prepare();
  slots_[i].exchange(pack.get(), std::memory_order_seq_cst);
  // Read after the swap: an even value means the receive thread was between frames (its next
  // frame reads the new pack); an odd one names the frame that may still read the old pack.
  const std::uint64_t sequence = frameSequence_.load(std::memory_order_seq_cst);
  if (owned_[i]) retired_.push_back({std::move(owned_[i]), sequence});
  owned_[i] = std::move(pack);
  ReclaimRetired(!channel_ || GetChannelState(channel_.get()) == ChannelState::Idle);
}

void TBoard::ReclaimRetired(bool channelIdle) {
  if (retired_.empty()) return;
  if (channelIdle) {
    retired_.clear();
    return;
  }
  const std::uint64_t now = frameSequence_.load(std::memory_order_acquire);
  std::erase_if(retired_, [now](const Retired& r) { return (r.sequence & 1u) == 0 || now > r.sequence; });
}

void TBoard::SetStartTriggerFilter(std::unique_ptr<FilterPack> pack) {
  const bool present = pack != nullptr;
  SetFilter(std::move(pack), 1);
  startArmed_.store(present, std::memory_order_relaxed);
  const bool holds = StartHoldsCapture();
  watchStart_.store(present && !holds, std::memory_order_relaxed);
  // A capture waiting for a start trigger that no longer holds it runs on at once.
  if (!(present && holds)) {
    std::uint32_t waiting = kBoardWaitingStart;
    state_.compare_exchange_strong(waiting, kBoardCapturing, std::memory_order_acq_rel);
  }
}

void TBoard::SetStopTriggerFilter(std::unique_ptr<FilterPack> pack) {
  const bool present = pack != nullptr;
  SetFilter(std::move(pack), 2);
  stopArmed_.store(present, std::memory_order_relaxed);
}

// ---- Counters, speed, time ---------------------------------------------------------------------

std::uint32_t TBoard::Take(CaptureCounter counter) {
  CaptureBuffer* buffer = GetCaptureBuffer();
  return buffer ? buffer->Take(counter) : 0;
}

std::uint32_t TBoard::TakePacketsSeen() { return Take(CaptureCounter::PacketsSeen); }
std::uint32_t TBoard::TakeBytesSeen() { return Take(CaptureCounter::BytesSeen); }
std::uint32_t TBoard::TakePacketsStored() { return Take(CaptureCounter::PacketsStored); }
std::uint32_t TBoard::TakeBytesStored() { return Take(CaptureCounter::BytesStored); }
std::uint32_t TBoard::TakePacketsSent() { return Take(CaptureCounter::PacketsSent); }
std::uint32_t TBoard::TakeBytesSent() { return Take(CaptureCounter::BytesSent); }

std::uint64_t TBoard::GetLinkSpeed() const {
  return linkSpeed_ != 0 ? linkSpeed_ : static_cast<std::uint64_t>(adapter_.LinkSpeed()) * 100u;
}

std::uint64_t TBoard::GetElapsedTime() const {
  if (IsCapturing()) {
    const Timestamp now = GetCurrentTimestamp();
    return now > startTime_ ? now - startTime_ : 0;
  }
  return stopTime_ > startTime_ ? stopTime_ - startTime_ : 0;
}

// ---- Sending -----------------------------------------------------------------------------------

std::int32_t TBoard::SendPacket(const SendRequest* request) {
  if (!request || request->repeatCount <= 0 || !sendReady_ || !Open()) return 0;
  // The length names bytes the request holds; a request that claims more sends nothing.
  if (request->frameLength > request->frame.size()) return 0;
  const auto frame = request->frame.first(request->frameLength);
  std::int32_t sent = 0;
  for (std::int32_t i = 0; i < request->repeatCount; ++i) {
    if (SendFrameIoctl(device_.get(), frame) != 0) continue;
    ++sent;
    if (CaptureBuffer* buffer = GetCaptureBuffer()) {
      buffer->Add(CaptureCounter::PacketsSent, 1);
      buffer->Add(CaptureCounter::BytesSent, request->frameLength);
    }
  }
  return sent;
}

// ---- The receive path --------------------------------------------------------------------------

bool TBoard::IsOwnAddress(const std::uint8_t* address) const noexcept {
  return ownAddressKnown_ && address && std::memcmp(address, ownAddress_.data(), ownAddress_.size()) == 0;
}

bool TBoard::OnFrameThunk(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime,
                          std::uint32_t marks, void* board) noexcept {
  return board && static_cast<TBoard*>(board)->OnFrame(frame, length, driverTime, marks);
}

bool TBoard::OnFrame(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime,
                     std::uint32_t marks) noexcept {
  // The whole frame runs inside an odd frame sequence, so that a filter pack replaced meanwhile
  // is freed, and a buffer taken away is reset or freed, only after this frame has left.
  const std::uint64_t sequence = frameSequence_.fetch_add(1, std::memory_order_seq_cst);
  const bool taken = StoreFrame(frame, length, driverTime, marks);
  frameSequence_.store(sequence + 2, std::memory_order_release);
  return taken;
}

bool TBoard::StoreFrame(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime,
                        std::uint32_t marks) noexcept {
  // Read after the frame sequence went odd (both sequentially consistent): either this frame
  // sees a buffer taken away as gone, or the taker sees this frame in flight and waits for it.
  CaptureBuffer* buffer = buffer_.load(std::memory_order_seq_cst);
  if (!buffer) return false;
  const std::uint32_t state = state_.load(std::memory_order_acquire);
  if (state != kBoardWaitingStart && state != kBoardCapturing) return false;
  if (length > rules_.maxDelivered) {
    oversizeDropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }

  const zw::ByteView bytes(frame, length);
  if (bytes.size() != length) return false;  // no bytes behind a length

  // The record's length counts the check sequence the adapter does not deliver.
  const std::uint32_t wireLength = length + rules_.checkSequenceBytes;
  PacketRecord* record = buffer->BeginRecord(wireLength);
  if (!record) {
    fullDropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (receiveThreadId_.load(std::memory_order_relaxed) == 0)
    receiveThreadId_.store(static_cast<pid_t>(::gettid()), std::memory_order_relaxed);

  std::uint8_t* out = record->Bytes();
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  std::memset(out + bytes.size(), 0, rules_.checkSequenceBytes);

  PacketRecord header{};
  header.length = static_cast<std::uint16_t>(wireLength);
  header.timestamp = DriverTimeToTimestamp(driverTime);
  if ((marks & kFrameChecksumNotReady) != 0) header.flags2 |= PacketRecord::kFlag2ChecksumNotReady;
  std::uint32_t held = wireLength;

  if (rules_.marksIeee8023) {
    std::uint16_t type = 0;
    if (bytes.TryBE16(rules_.typeOffset, type) && type <= rules_.maxLengthValue) header.flags |= PacketRecord::kFlagIeee8023;
  }
  std::uint8_t source0 = 0;
  if (rules_.routedMask != 0 && bytes.TryU8(rules_.sourceOffset, source0) && (source0 & rules_.routedMask) != 0) {
    header.flags |= PacketRecord::kFlagRouted;
  }

  if (wireLength < rules_.minFrameLength) {
    if (bytes.Has(rules_.sourceOffset, ownAddress_.size()) && IsOwnAddress(bytes.data() + rules_.sourceOffset)) {
      // A short frame this station sent, looped back before the adapter padded it.
      header.flags2 |= PacketRecord::kFlag2PaddedOwn;
      header.length = static_cast<std::uint16_t>(rules_.minFrameLength);
      header.sliceLength = static_cast<std::uint16_t>(length);
      held = length;
    } else {
      header.flags |= PacketRecord::kFlagRunt;
    }
  } else if (wireLength > rules_.maxFrameLength) {
    header.flags |= PacketRecord::kFlagOversize;
  }

  header.protocol = GetPacketTaxonId(zw::ByteView(out, wireLength));

  // Filter stage: the slots are read once (inside the frame's odd sequence).
  const FilterPack* capturePack = slots_[0].load(std::memory_order_seq_cst);
  const FilterPack* startPack = slots_[1].load(std::memory_order_seq_cst);
  const FilterPack* stopPack = slots_[2].load(std::memory_order_seq_cst);
  const FilterFrame filterFrame{zw::ByteView(out, held), header.flags, header.protocol};
  const bool watchingStart = state == kBoardWaitingStart || watchStart_.load(std::memory_order_relaxed);
  FilterResultCode code = kFilterNoMatch;
  if (watchingStart && startPack) code = startPack->Evaluate(filterFrame);
  if (code == kFilterNoMatch && capturePack) code = capturePack->Evaluate(filterFrame);
  if ((code == kFilterNoMatch || state == kBoardCapturing) && stopPack) {
    const FilterResultCode stopCode = stopPack->Evaluate(filterFrame);
    if (stopCode != kFilterNoMatch) code = stopCode;
  }

  const FilterResultCode trigger = code & kFilterTriggerBits;
  if (state == kBoardWaitingStart) {
    if (trigger == kFilterStartTriggerCode) {
      header.flags |= PacketRecord::kFlagTrigger;
      if (startPack != nullptr && startPack->StartsStopsCapture()) {
        std::uint32_t expected = kBoardWaitingStart;
        state_.compare_exchange_strong(expected, kBoardCapturing, std::memory_order_acq_rel);
      }
    } else {
      code = kFilterNoMatch;  // nothing else is stored while waiting for the start trigger
    }
  } else {
    if (trigger == kFilterStartTriggerCode && watchingStart) header.flags |= PacketRecord::kFlagTrigger;
    if (trigger == kFilterStopTriggerCode) {
      header.flags |= PacketRecord::kFlagTrigger;
      if (stopPack != nullptr && stopPack->StartsStopsCapture()) {
        std::uint32_t expected = kBoardCapturing;
        state_.compare_exchange_strong(expected, kBoardTriggerStopped, std::memory_order_acq_rel);
      }
    }
  }

  if (code != kFilterNoMatch) {
    if (header.protocol < kFirstStoredTaxon) header.protocol = 0;
    // Slicing never holds more than the record has: a frame no longer than the minimum slice
    // (or an own frame already cut to its real bytes) keeps what it holds.
    const std::uint32_t slice = sliceLength_.load(std::memory_order_relaxed);
    if (slice != 0) {
      const std::uint32_t cut = std::max<std::uint32_t>(rules_.minimumSlice, slice);
      if (cut < held) {
        header.flags2 |= PacketRecord::kFlag2Sliced;
        header.sliceLength = static_cast<std::uint16_t>(cut);
        held = cut;
      }
    }
    std::memcpy(static_cast<void*>(record), &header, sizeof header);
    if (buffer->CommitRecord(held, code)) buffer->PublishStored(header.length);
  }

  buffer->Add(CaptureCounter::PacketsSeen, 1);
  buffer->Add(CaptureCounter::BytesSeen, header.length);
  return true;
}

}  // namespace zx
