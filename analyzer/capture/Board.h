#pragma once
// The board: the analyzer's handle on one open capture adapter. It owns the capture device
// opened on that adapter and the receive channel whose thread hands over every received frame,
// and it decides, frame by frame and on that receive thread, what enters the capture buffer:
// it drops what it cannot take, builds the packet record, classifies it with the protocol tree,
// runs the capture filter and the start and stop trigger programs, moves its own capture state
// when a trigger fires, slices the record and counts. It also sends frames, reports the link
// speed and runs a thread that samples the adapter's receive error counters once a second.
//
// Threads. OnFrame runs on the receive thread; the error thread runs its own loop; everything
// else runs on the window thread. They share, without locks:
//  - the capture buffer and its counters (see CaptureBuffer.h);
//  - the state word: the receive thread moves 3 -> 4 and 4 -> 2 (compare-and-swap, so it never
//    undoes a change the window thread made meanwhile), the window thread does the rest;
//  - the three filter slots: atomic pointers that the receive thread reads once per frame. A
//    pack replaced while a capture runs is kept on a retire list and freed only once the receive
//    thread is provably past it (it bumps a frame sequence on entering and leaving OnFrame), or
//    once no channel runs. Whether a trigger's program starts or stops the capture travels in
//    the program itself (FilterPack::StartsStopsCapture): the receive thread never reads the
//    Trigger objects, which the window thread may assign while a capture runs;
//  - the buffer pointer: DetachCaptureBuffer publishes "no buffer" and waits, by the same frame
//    sequence, until a frame that still holds the old buffer has left OnFrame;
//  - the error counters, written by the error thread and read whole by the window thread.
// A further thread makes the buffer present once it is given, and keeps it backed ahead of the
// write position while a capture runs (BufferBacking.h); it only reads the buffer's write
// positions.
//
// Edition. The numbers that differ between the Ethernet and the Token Ring frame layout are
// kept in BoardFrameRules (FrameRules.h); the board is built with the Ethernet rules unless told
// otherwise.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/BufferBacking.h"
#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/capture/FrameRules.h"

namespace zx {

// Program start and exit: join and leave the capture driver's shared user count. The first
// reports whether joining worked. (No timer-resolution change is needed on this system.)
bool InitCaptureSupport();
void ShutdownCaptureSupport();

// The capture state word.
enum BoardState : std::uint32_t {
  kBoardConstructed = 0,     // not initialised
  kBoardIdle = 1,            // open and idle (also after a stop)
  kBoardTriggerStopped = 2,  // the stop trigger fired; the next poll stops the capture
  kBoardWaitingStart = 3,    // capturing, only the start trigger's frame is stored
  kBoardCapturing = 4,       // capturing, frames that pass the capture filter are stored
  kBoardCleared = 5,         // the buffer was cleared during a capture; nothing is stored
};

// The board's receive ring: about a quarter of a second of full-size frames at gigabit rates,
// so that bursts on a busy host do not fill it while the receive thread is held up.
inline constexpr std::uint32_t kBoardRingDataSize = 32u << 20;

// The block SendPacket takes. The two reserved words are not read.
struct SendRequest {
  std::uint32_t frameLength = 0;
  std::uint32_t reserved1 = 0;
  std::int32_t repeatCount = 0;  // sends nothing unless above 0
  std::uint32_t reserved2 = 0;
  std::span<const std::uint8_t> frame;  // the frame bytes; frameLength of them are sent
};

// The OIDs the error thread samples.
inline constexpr std::uint32_t kOidReceiveErrors = 0x00020104;
inline constexpr std::uint32_t kOidReceiveCrcErrors = 0x0002020D;
inline constexpr std::uint32_t kOidReceiveAlignmentErrors = 0x01020101;

class TBoard;

// Samples the adapter's receive error counters (all errors, CRC, alignment) once a second and
// writes the increase since the first sample into the board's counters. A value below the
// baseline (the adapter was reset) becomes the new baseline. The loop runs below ordinary work.
class TErrorStatsThread {
 public:
  // The thread keeps its own reference to the device, so the device stays open while it runs.
  TErrorStatsThread(DriverDevice device, TBoard& board,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
  ~TErrorStatsThread();  // asks the loop to end and joins it
  TErrorStatsThread(const TErrorStatsThread&) = delete;
  TErrorStatsThread& operator=(const TErrorStatsThread&) = delete;

  // Starts the loop (once).
  void Start();
  // Asks the loop to end: the sleep ends at once, a request in flight is finished first.
  void RequestStop();
  // Waits at most `limit` for the loop to end; true when it has.
  bool WaitEnded(std::chrono::milliseconds limit);
  // Joins the loop's thread (waiting as long as the request in flight takes).
  void Join();

  // The next sample takes new baselines.
  void SetFirstSample() { firstSample_.store(true, std::memory_order_relaxed); }
  // One round of the three queries (the loop's body; tests call it directly).
  void Sample();

 private:
  void Run();
  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

  DriverDevice device_;
  TBoard& board_;
  std::chrono::milliseconds interval_;
  std::atomic<bool> firstSample_{true};
  std::array<std::uint32_t, 3> baseline_{};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::thread thread_;
};

class TBoard {
 public:
  // Copies the description; no device, channel or thread, state 0, no buffer, empty slots.
  explicit TBoard(const TAdapterInfo& adapter, const BoardFrameRules& rules = kEthernetBoardRules);
  // Stops what runs, closes the device and frees every pack.
  ~TBoard();
  TBoard(const TBoard&) = delete;
  TBoard& operator=(const TBoard&) = delete;

  // Link speed from the settings, state 1, open the device; false when it cannot be opened
  // (the state stays 1 and StartCapture tries again).
  bool Init();
  // Opens the device (when there is none) and creates the receive channel (when there is none).
  // True when both exist. Waits for the driver: not for Start Capture (see OpenForCapture).
  bool Open();
  // The receive channel for a capture, made without waiting for the driver: over the open device,
  // or, without one, a channel whose thread opens it. True when the channel exists.
  bool OpenForCapture();
  // The poll's look at the channel (window thread, never waits for the driver): once it runs, the
  // device its thread opened becomes the board's and the error thread starts; error threads left
  // to finish a request are joined once they have.
  void CheckChannel();
  // Destroys the channel and closes the device.
  void Close();

  // Starts a capture: in state 4 when `startAtOnce` or no start trigger holds the capture,
  // else in state 3. Returns without waiting for the driver: the receive channel opens the
  // device, has the ring made and switches the packet filter on its own thread. Until it runs
  // the capture is starting (ChannelRunning false); a step the driver refuses leaves the channel
  // idle with the cause (ChannelRefusedAt, ChannelEndedBecause), which the poll reports. Nothing
  // changes when the channel cannot be made or started. `held`: the channel holds the frames in
  // its ring once the driver has taken every step (ChannelHeld) until ReleaseChannel.
  void StartCapture(bool startAtOnce, bool held = false);
  // A held start: the driver took every step, and the capture waits for ReleaseChannel.
  bool ChannelHeld() const { return channel_ && GetChannelState(channel_.get()) == ChannelState::Held; }
  void ReleaseChannel() { ReleaseReceiveChannel(channel_.get()); }
  // Ends the capture (states 2-5), then closes channel and device.
  void StopCapture();
  // The poll's first step: stops the capture when the stop trigger fired.
  void CheckTriggerStop();
  // Called when a stop trigger stop has been carried out; the capture document installs it to
  // run its own stop steps (the same ones as a stop by the user).
  void SetTriggerStopHook(void (*hook)(void* context), void* context) {
    triggerStopHook_ = hook;
    triggerStopContext_ = context;
  }

  // Borrows the buffer (null = none) and resets the counters. The counters of the new buffer
  // are taken before the receive path can see it, so no frame it stores is lost from the count.
  // A buffer the back thread does not have yet is backed whole in the background from here on
  // (BufferBacking.h), so that a later capture finds it present.
  void SetCaptureBuffer(CaptureBuffer* buffer);
  // Takes the buffer away from the receive path and returns it: afterwards no frame is being
  // written into it and none will be until SetCaptureBuffer gives one again. The caller may then
  // reset it, and unless `keepsBlock` also resize or free it: the back thread then lets go of it
  // too (after the piece under way); with `keepsBlock` (a reset at the same size, as Start Capture
  // makes) it goes on backing the block, whose bytes its writes leave as they are, and nothing
  // waits for it. Waits for a frame in flight (a few microseconds).
  CaptureBuffer* DetachCaptureBuffer(bool keepsBlock = false);
  CaptureBuffer* GetCaptureBuffer() const { return buffer_.load(std::memory_order_acquire); }
  // Zeroes header words 5-8, the error counters, the spare word and the failed-query count;
  // start time = now, stop time = 0; the error thread takes new baselines.
  void ResetCounters();

  // Slot 0 capture filter, 1 start trigger condition, 2 stop trigger condition. The board owns
  // the pack (prepared here if it was not); null empties the slot. The old pack is freed once
  // the receive thread cannot be using it any more.
  void SetFilter(std::unique_ptr<FilterPack> pack, int slot);
  void SetStartTriggerFilter(std::unique_ptr<FilterPack> pack);
  void SetStopTriggerFilter(std::unique_ptr<FilterPack> pack);
  bool StartTriggerArmed() const { return startArmed_.load(std::memory_order_relaxed); }
  bool StopTriggerArmed() const { return stopArmed_.load(std::memory_order_relaxed); }
  // Replaced packs not freed yet.
  std::size_t RetiredPackCount() const { return retired_.size(); }

  // Header words 5-10, each taken in one atomic exchange; 0 without a buffer.
  std::uint32_t TakePacketsSeen();
  std::uint32_t TakeBytesSeen();
  std::uint32_t TakePacketsStored();
  std::uint32_t TakeBytesStored();
  std::uint32_t TakePacketsSent();
  std::uint32_t TakeBytesSent();
  // Frames the receive path could not store because the buffer was full, taken in one atomic
  // exchange (such frames are in none of the header's counters).
  std::uint32_t TakeFullDropped() { return fullDropped_.exchange(0, std::memory_order_acq_rel); }
  // Frames that reached the adapter during the capture and were not stored for any other reason
  // than a full buffer or the filters, counted since the last take (window thread): longer than
  // the edition's largest frame, no room for them in the driver's ring or lost in it, or dropped
  // by the system below the driver. The driver's figures come from the receive thread, which asks
  // for them every 250 ms and at the stop (so that the final figure is whole).
  std::uint64_t TakeFramesMissed();
  // Frames that crossed the adapter while the capture was starting (between the ring's map and the
  // moment the adapter gave its first frame): not in TakeFramesMissed's figure, since the capture
  // had not begun; counted since the last take.
  std::uint64_t TakeLostBeforeStart();

  // Bit/s: the configured speed, else the adapter's reported speed (units of 100 bit/s) × 100.
  std::uint64_t GetLinkSpeed() const;
  // Microseconds of capture: now - start while capturing, else stop - start (0 unless positive).
  std::uint64_t GetElapsedTime() const;

  // Sends the request's frame repeatCount times, one at a time; each success adds to header
  // words 9 and 10. Returns how many sends succeeded.
  std::int32_t SendPacket(const SendRequest* request);

  // The adapter description.
  bool GetName(std::string& out) const { return adapter_.GetName(out); }
  bool GetBindId(AdapterKeyName& out) const { return adapter_.GetBindId(out); }
  std::int32_t GetMedium() const { return adapter_.Medium(); }
  bool HasAdapterInfo() const { return adapter_.HasAdapterInfo(); }
  bool IsOwnAddress(const std::uint8_t* address) const noexcept;
  const TAdapterInfo& Adapter() const { return adapter_; }

  // The receive path (receive thread). Returns whether the frame was taken (stored or not).
  // `marks` are the channel's (kFrameChecksumNotReady).
  bool OnFrame(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime,
               std::uint32_t marks = 0) noexcept;
  static bool OnFrameThunk(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime,
                           std::uint32_t marks, void* board) noexcept;

  // State, settings and counters.
  std::uint32_t GetState() const { return state_.load(std::memory_order_acquire); }
  void SetState(std::uint32_t state) { state_.store(state, std::memory_order_release); }
  bool IsCapturing() const {
    const std::uint32_t s = GetState();
    return s == kBoardWaitingStart || s == kBoardCapturing;
  }
  void SetSliceLength(std::uint16_t length) { sliceLength_.store(length, std::memory_order_relaxed); }
  std::uint16_t GetSliceLength() const { return sliceLength_.load(std::memory_order_relaxed); }
  void SetConfiguredLinkSpeed(std::uint64_t bitsPerSecond) { linkSpeed_ = bitsPerSecond; }

  std::uint32_t ReceiveErrors() const { return receiveErrors_.load(std::memory_order_relaxed); }
  std::uint32_t CrcErrors() const { return crcErrors_.load(std::memory_order_relaxed); }
  std::uint32_t AlignmentErrors() const { return alignmentErrors_.load(std::memory_order_relaxed); }
  std::uint32_t FailedErrorQueries() const { return failedQueries_.load(std::memory_order_relaxed); }
  // Frames dropped because they were longer than the edition's largest frame (e.g. frames the
  // system merged before capture); counted while capturing, never taken or reset elsewhere.
  std::uint64_t OversizeDropped() const { return oversizeDropped_.load(std::memory_order_relaxed); }

  Timestamp StartTime() const { return startTime_; }
  Timestamp StopTime() const { return stopTime_; }

  bool HasDevice() const { return device_ != nullptr; }
  bool HasChannel() const { return channel_ != nullptr; }
  // The channel's receive thread delivers frames (it has set the adapter's packet filter); until
  // then no frame of the channel is in flight, and replaced filter packs are freed at once.
  bool ChannelRunning() const { return channel_ && GetChannelState(channel_.get()) == ChannelState::Running; }
  // Whether the stopped capture's receive thread still counts what a stalled driver hands over
  // late (see ChannelCountingLate): TakeFramesMissed may still grow until it ends.
  bool CountingLate() const { return lateChannel_ && ChannelCountingLate(lateChannel_.get()); }
  // Counts nothing more of the stopped capture (its contents are cleared, or a capture starts).
  void DropLateCount();
  // Sets the stopped capture's late count apart from what the board counts from now on (a new
  // capture, cleared contents), to go on to its end: TakeFramesMissed no longer grows with it;
  // TakeEarlierMissed gives what it counts from here, until EarlierCountingLate is false.
  void PutLateCountApart();
  bool EarlierCountingLate() const;
  // `lost` (when given) is set when a late count that ended here ended without the driver's
  // answer (ChannelLateCountLost).
  std::uint64_t TakeEarlierMissed(bool* lost = nullptr);
  // True once, when the stopped capture's count is not whole: its late count ended without the
  // driver's answer, or its stop left out what a driver stalled across it dropped.
  bool TakeLateCountLost();
  // Why the capture service ended the channel's ring on its own, or refused its start
  // (GetChannelEndedBecause); 0 while it runs or after a stop.
  std::uint32_t ChannelEndedBecause() const { return channel_ ? GetChannelEndedBecause(channel_.get()) : 0; }
  // The step of the capture's start that the driver refused (ChannelStage::None when none was).
  ChannelStage ChannelRefusedAt() const { return channel_ ? GetChannelRefusedAt(channel_.get()) : ChannelStage::None; }
  bool HasErrorThread() const { return errorThread_ != nullptr; }
  bool HasBackThread() const { return backer_.Running(); }
  // The id of the thread that stored the current (or last) capture's first frame, 0 before one:
  // probes and tests read its page faults.
  pid_t ReceiveThreadId() const { return receiveThreadId_.load(std::memory_order_relaxed); }

  // How long StopCapture waits for the error thread to end; one whose request the driver keeps
  // longer is joined once that request has ended (within the driver's reply limit).
  static constexpr std::chrono::milliseconds kErrorThreadWait{100};
  // The error thread's sampling interval (tests shorten it).
  void SetErrorSampleInterval(std::chrono::milliseconds interval) { errorInterval_ = interval; }

 private:
  friend class TErrorStatsThread;

  struct Retired {
    std::unique_ptr<FilterPack> pack;
    std::uint64_t sequence;  // the receive thread's frame sequence seen after the swap
  };

  void EndErrorThread();
  void ReapErrorThreads();
  void ResetChannelCounted();
  void RaisePriority();
  void RestorePriority();
  void ReclaimRetired(bool channelIdle);
  // OnFrame's work, inside the frame sequence bracket.
  bool StoreFrame(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime,
                  std::uint32_t marks) noexcept;
  // Waits until a frame that may have read the buffer pointer before it was changed has left.
  void WaitFrameLeft() const;
  void ResetBoardCounters();
  bool StartHoldsCapture() const;
  std::uint32_t Take(CaptureCounter counter);

  TAdapterInfo adapter_;
  BoardFrameRules rules_;
  bool ownAddressKnown_ = false;
  StationAddress ownAddress_{};

  DriverDevice device_;
  std::unique_ptr<ReceiveChannel> channel_;
  // The stopped capture's channel while its thread still counts what a stalled driver hands over
  // late (ChannelCountingLate); its figures are collected until the next capture starts.
  std::unique_ptr<ReceiveChannel> lateChannel_;
  bool lateLossTaken_ = false;  // TakeLateCountLost said so for lateChannel_
  bool stopCountLost_ = false;  // the channel closed at the last stop found its count not whole
  // Late counts set apart (PutLateCountApart), each with what of it was taken; dropped once
  // taken after its end.
  struct EarlierCount {
    std::unique_ptr<ReceiveChannel> channel;
    std::uint64_t missedTaken = 0;
    std::uint64_t lostBelowTaken = 0;
  };
  std::vector<EarlierCount> earlierCounts_;
  std::unique_ptr<TErrorStatsThread> errorThread_;
  // Error threads asked to end while a request of theirs was still with the driver.
  std::vector<std::unique_ptr<TErrorStatsThread>> endingErrorThreads_;
  // Backs the buffer once it is given, and ahead of the write position while a capture runs.
  BufferBackThread backer_;
  std::atomic<pid_t> receiveThreadId_{0};
  bool sendReady_ = false;  // Init made the board able to send

  std::atomic<std::uint32_t> state_{kBoardConstructed};
  std::atomic<std::uint16_t> sliceLength_{0};
  std::uint64_t linkSpeed_ = 0;
  std::atomic<CaptureBuffer*> buffer_{nullptr};

  // Filter slots: owned here (owned_), published to the receive thread (slots_).
  std::array<std::unique_ptr<FilterPack>, 3> owned_;
  std::array<std::atomic<const FilterPack*>, 3> slots_{};
  std::vector<Retired> retired_;
  // Odd while the receive thread is inside OnFrame (which covers the filter stage and every
  // write into the buffer).
  std::atomic<std::uint64_t> frameSequence_{0};
  std::atomic<bool> startArmed_{false};
  std::atomic<bool> stopArmed_{false};
  // A start program that only notifies is still evaluated while capturing.
  std::atomic<bool> watchStart_{false};

  std::atomic<std::uint32_t> receiveErrors_{0};
  std::atomic<std::uint32_t> crcErrors_{0};
  std::atomic<std::uint32_t> alignmentErrors_{0};
  std::atomic<std::uint32_t> spareErrors_{0};
  std::atomic<std::uint32_t> failedQueries_{0};
  std::atomic<std::uint64_t> oversizeDropped_{0};
  std::atomic<std::uint32_t> fullDropped_{0};
  // TakeFramesMissed's figures (window thread): what is counted and not yet taken, and how
  // much of each source's running total has been counted.
  std::uint64_t missedPending_ = 0;
  std::uint64_t oversizeCounted_ = 0;
  std::uint64_t channelCounted_ = 0;      // of the current channel's totals
  std::uint64_t lostBelowCounted_ = 0;
  std::uint64_t lostAtStartCounted_ = 0;
  std::uint64_t lostBeforeStartPending_ = 0;
  void CollectMissed();

  Timestamp startTime_ = 0;
  Timestamp stopTime_ = 0;
  bool priorityRaised_ = false;
  int savedNice_ = 0;
  std::chrono::milliseconds errorInterval_{1000};

  void (*triggerStopHook_)(void*) = nullptr;
  void* triggerStopContext_ = nullptr;
};

}  // namespace zx
