#pragma once
// The send manager: the one send packet of the analyzer, sent once, as a burst, or in repeated
// bursts through the board of the open adapter (and so through vaned; the analyzer never opens a
// socket of its own to send).
//
// The send packet is kept in "CONFIG/SndPkt.dat" in the user's data folder (never the program
// folder), replaced atomically each time it changes. Repeated sending runs on a thread of its
// own: every SendInterval milliseconds a burst of SendBurstCount sends; both values are kept to
// their ranges whatever the settings file says. It ends when the user halts it, when the
// manager goes (the capture document deletes it before its board, and halts it when it closes),
// or when a whole burst failed (the adapter refuses to send). Every send that fails is counted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/capture/CaptureOptions.h"

namespace zx {

class TBoard;

inline constexpr NumberRange kSendBurstRange{1, 100000};
inline constexpr NumberRange kSendIntervalRange{1, 32767};
inline constexpr int kDefaultSendBurst = 5;
inline constexpr int kDefaultSendInterval = 1000;
inline constexpr std::size_t kMaxSendPacketBytes = 20000;  // what the hex editor can hold

// The messages of a send that did not go out.
inline constexpr std::string_view kSendFailedText = "The packet could not be sent.";
inline constexpr std::string_view kNoSendPacketText = "There is no send packet to send.";

// Send/SendBurstCount and Send/SendInterval, kept to their ranges.
int SendBurstCountPref();
int SendIntervalPref();

// The send packet's file: <user data folder>/CONFIG/SndPkt.dat.
std::filesystem::path DefaultSendPacketFile();

class TSendMgr : public TBroadcaster {
 public:
  TSendMgr(TBoard& board, std::filesystem::path file);
  ~TSendMgr() override;  // halts repeated sending first
  TSendMgr(const TSendMgr&) = delete;
  TSendMgr& operator=(const TSendMgr&) = delete;

  const std::filesystem::path& File() const { return file_; }
  // A copy of the send packet's bytes.
  std::vector<std::uint8_t> SendPacket() const;
  // Stores `bytes` as the send packet: the file is replaced atomically first, and only when
  // that worked does the manager take them. At most kMaxSendPacketBytes.
  bool SetSendPacket(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

  // Sends `frame` `count` times through the board (without its last four bytes when the
  // Send/SendNoFCS setting asks); returns how many sends succeeded (0 for an empty frame).
  std::int32_t Send(std::span<const std::uint8_t> frame, std::int32_t count);
  std::int32_t SendCurrent(std::int32_t count);

  // Repeated sending of the send packet. Start answers false without a send packet or while
  // it already runs.
  bool StartSending();
  void HaltSending();
  bool IsSending() const { return sending_.load(std::memory_order_acquire); }

  // Totals since the manager was made.
  std::uint64_t BurstsSent() const { return bursts_.load(); }
  std::uint64_t FramesSent() const { return framesSent_.load(); }
  std::uint64_t FramesFailed() const { return framesFailed_.load(); }
  // Repeated sending ended because a whole burst failed.
  bool StoppedByFailure() const { return stoppedByFailure_.load(); }

 private:
  void Repeat(std::vector<std::uint8_t> frame, std::int32_t burst, std::chrono::milliseconds interval);
  std::int32_t SendCounted(std::span<const std::uint8_t> frame, std::int32_t count);

  TBoard& board_;
  std::filesystem::path file_;
  mutable std::mutex packetMutex_;
  std::vector<std::uint8_t> packet_;

  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopRequested_ = false;
  std::thread worker_;
  std::atomic<bool> sending_{false};
  std::atomic<std::uint64_t> bursts_{0}, framesSent_{0}, framesFailed_{0};
  std::atomic<bool> stoppedByFailure_{false};
};

// "Send Parameters": the two edits and their checks at OK.
class TSendOptionsModel {
 public:
  TSendOptionsModel();
  std::string burstText, intervalText;
  // OK: both values in range → stored, true; otherwise nothing stored, `failedEdit` (101 or
  // 103) and `error` say which and why.
  bool Ok(int* failedEdit = nullptr, std::string* error = nullptr);
};

}  // namespace zx
