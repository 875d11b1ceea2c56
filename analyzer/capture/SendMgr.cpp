#include "analyzer/capture/SendMgr.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/Board.h"
#include "platform/AtomicFile.h"

namespace zx {
namespace {

constexpr std::string_view kSend = "Send";
constexpr std::size_t kCheckSequenceBytes = 4;

int Clamped(int value, const NumberRange& range) {
  return static_cast<int>(std::clamp<long long>(value, range.low, range.high));
}

std::vector<std::uint8_t> ReadSendPacket(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<std::uint8_t> bytes;
  char c = 0;
  while (bytes.size() < kMaxSendPacketBytes && in.get(c)) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

}  // namespace

int SendBurstCountPref() { return Clamped(GetPrefInt(kSend, "SendBurstCount", kDefaultSendBurst), kSendBurstRange); }
int SendIntervalPref() { return Clamped(GetPrefInt(kSend, "SendInterval", kDefaultSendInterval), kSendIntervalRange); }

std::filesystem::path DefaultSendPacketFile() { return CurrentEdition().UserDataFolder() / "CONFIG" / "SndPkt.dat"; }

TSendMgr::TSendMgr(TBoard& board, std::filesystem::path file)
    : board_(board), file_(std::move(file)), packet_(ReadSendPacket(file_)) {}

TSendMgr::~TSendMgr() { HaltSending(); }

std::vector<std::uint8_t> TSendMgr::SendPacket() const {
  std::lock_guard lock(packetMutex_);
  return packet_;
}

bool TSendMgr::SetSendPacket(std::span<const std::uint8_t> bytes, std::string* error) {
  if (bytes.size() > kMaxSendPacketBytes) {
    if (error) *error = "The send packet holds at most " + std::to_string(kMaxSendPacketBytes) + " bytes.";
    return false;
  }
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  zw::AtomicWriteOptions options;
  options.mode = 0600;
  options.createFolders = true;
  if (!zw::WriteFileAtomically(file_, contents, options, error)) return false;
  std::lock_guard lock(packetMutex_);
  packet_.assign(bytes.begin(), bytes.end());
  return true;
}

std::int32_t TSendMgr::SendCounted(std::span<const std::uint8_t> frame, std::int32_t count) {
  if (count <= 0) return 0;
  std::int32_t sent = 0;
  if (!frame.empty()) {
    SendRequest request;
    request.frame = frame;
    request.frameLength = static_cast<std::uint32_t>(frame.size());
    request.repeatCount = count;
    sent = board_.SendPacket(&request);
  }
  framesSent_ += static_cast<std::uint64_t>(sent);
  framesFailed_ += static_cast<std::uint64_t>(count - sent);
  return sent;
}

std::int32_t TSendMgr::Send(std::span<const std::uint8_t> frame, std::int32_t count) {
  if (GetPrefInt(kSend, "SendNoFCS", 0) != 0 && frame.size() > kCheckSequenceBytes) {
    frame = frame.first(frame.size() - kCheckSequenceBytes);
  }
  return SendCounted(frame, count);
}

std::int32_t TSendMgr::SendCurrent(std::int32_t count) {
  const std::vector<std::uint8_t> packet = SendPacket();
  return Send(packet, count);
}

bool TSendMgr::StartSending() {
  if (IsSending()) return false;
  if (worker_.joinable()) worker_.join();  // a run that ended on its own
  std::vector<std::uint8_t> frame = SendPacket();
  if (GetPrefInt(kSend, "SendNoFCS", 0) != 0 && frame.size() > kCheckSequenceBytes) {
    frame.resize(frame.size() - kCheckSequenceBytes);
  }
  if (frame.empty()) return false;
  {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = false;
  }
  stoppedByFailure_ = false;
  sending_.store(true, std::memory_order_release);
  worker_ = std::thread(&TSendMgr::Repeat, this, std::move(frame), SendBurstCountPref(),
                        std::chrono::milliseconds(SendIntervalPref()));
  return true;
}

void TSendMgr::HaltSending() {
  {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
  }
  stopSignal_.notify_all();
  if (worker_.joinable()) worker_.join();
  sending_.store(false, std::memory_order_release);
}

void TSendMgr::Repeat(std::vector<std::uint8_t> frame, std::int32_t burst, std::chrono::milliseconds interval) {
  std::unique_lock lock(stopMutex_);
  while (!stopRequested_) {
    lock.unlock();
    // A burst goes out one send at a time, so that a halt is seen between sends as well.
    std::int32_t sent = 0;
    std::int32_t tried = 0;
    for (; tried < burst; ++tried) {
      {
        std::lock_guard check(stopMutex_);
        if (stopRequested_) break;
      }
      sent += SendCounted(frame, 1);
    }
    ++bursts_;
    lock.lock();
    if (tried > 0 && sent == 0) {
      stoppedByFailure_ = true;
      break;
    }
    stopSignal_.wait_for(lock, interval, [this] { return stopRequested_; });
  }
  sending_.store(false, std::memory_order_release);
}

TSendOptionsModel::TSendOptionsModel()
    : burstText(std::to_string(GetPrefInt(kSend, "SendBurstCount", kDefaultSendBurst))),
      intervalText(std::to_string(GetPrefInt(kSend, "SendInterval", kDefaultSendInterval))) {}

bool TSendOptionsModel::Ok(int* failedEdit, std::string* error) {
  const auto burst = ParseDecimalEdit(burstText);
  const auto interval = ParseDecimalEdit(intervalText);
  const auto fail = [&](int id, const NumberRange& range) {
    if (failedEdit) *failedEdit = id;
    if (error) *error = range.ErrorText();
    return false;
  };
  if (!burst || !kSendBurstRange.Contains(*burst)) return fail(101, kSendBurstRange);
  if (!interval || !kSendIntervalRange.Contains(*interval)) return fail(103, kSendIntervalRange);
  PutPrefInt(kSend, "SendBurstCount", static_cast<int>(*burst));
  PutPrefInt(kSend, "SendInterval", static_cast<int>(*interval));
  return true;
}

}  // namespace zx
