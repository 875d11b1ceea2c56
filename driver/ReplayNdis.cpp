// The NDIS back end that replays trace files (see ReplayNdis.h).

#include "driver/ReplayNdis.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ByteView.h"

namespace vane::ndis {

namespace {

std::uint64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

struct ReplayFrame {
  const std::uint8_t* data;
  std::uint32_t size;
  std::uint32_t header;
};

class ReplayBinding : public Binding {
 public:
  ReplayBinding(ProtocolHandlers* handlers, void* context, Trace trace, Medium medium, bool paced)
      : handlers_(handlers), context_(context), trace_(std::move(trace)), medium_(medium), paced_(paced) {}
  ~ReplayBinding() override { Close(); }

  NdisStatus Request(ndis::Request* r) override {
    auto answer = [&](const void* value, std::uint32_t size) { return AnswerQuery(r, value, size); };
    auto answer32 = [&](std::uint32_t v) { return AnswerQuery32(r, v); };
    if (r->type == kRequestSetInformation) {
      return SetPacketFilter(r, [this](std::uint32_t filter) -> NdisStatus {
        filter_ = filter;
        if (filter != 0) StartOnce();
        return kNdisSuccess;
      });
    }
    static constexpr std::uint8_t kAddress[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    switch (r->oid) {
      case kOidGenMediaInUse: return answer32(static_cast<std::uint32_t>(medium_));
      case kOidGenLinkSpeed: return answer32(medium_ == Medium::k802_5 ? 160000 : medium_ == Medium::kFddi ? 1000000 : 100000);
      case kOidGenCurrentPacketFilter: return answer32(filter_.load());
      case kOidGenRcvOk: return answer32(indicated_.load());
      case kOidGenXmitOk: return answer32(sent_.load());
      case kOidGenRcvError: case kOidGenRcvCrcError: case kOid8023RcvErrorAlignment: return answer32(0);
      case kOid8023CurrentAddress: case kOid8023PermanentAddress:
        if (medium_ != Medium::k802_3) return kNdisInvalidOid;
        return answer(kAddress, 6);
      case kOid8025CurrentAddress: case kOid8025PermanentAddress:
        if (medium_ != Medium::k802_5) return kNdisInvalidOid;
        return answer(kAddress, 6);
      default: return kNdisInvalidOid;
    }
  }

  NdisStatus Send(Packet*) override {
    ++sent_;
    return kNdisSuccess;
  }

  NdisStatus TransferData(ReceiveContext receiveContext, std::uint32_t offset, std::uint32_t bytes, Packet* packet,
                          std::uint32_t* bytesTransferred) override {
    const auto* frame = static_cast<const ReplayFrame*>(receiveContext);
    const std::uint32_t start = std::min(frame->size, frame->header + offset);
    const std::uint32_t count = std::min(bytes, frame->size - start);
    *bytesTransferred = CopyIntoPacket(packet, frame->data + start, count);
    return kNdisSuccess;
  }

  NdisStatus Close() override {
    // The player is taken under the lock that starts it: a set of the filter may start it
    // from another thread while the adapter closes.
    std::thread player;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      player = std::move(thread_);
    }
    wake_.notify_all();
    if (player.joinable()) player.join();
    return kNdisSuccess;
  }

 private:
  void StartOnce() {
    std::lock_guard lock(mutex_);
    if (started_ || stop_) return;
    started_ = true;
    thread_ = std::thread([this] { Play(); });
  }

  void Play() {
    if (trace_.frames.empty()) return;
    const std::uint64_t base = MonotonicNs();
    const std::uint64_t first = trace_.frames.front().timeNs;
    std::size_t sinceComplete = 0;
    for (const auto& f : trace_.frames) {
      const std::uint64_t offset = f.timeNs >= first ? f.timeNs - first : 0;
      if (paced_) {
        std::unique_lock lock(mutex_);
        const std::uint64_t due = base + offset;
        while (!stop_) {
          const std::uint64_t now = MonotonicNs();
          if (now >= due) break;
          wake_.wait_for(lock, std::chrono::nanoseconds(due - now));
        }
      }
      if (stop_) return;
      if (filter_.load() == 0) continue;
      ReplayFrame frame{f.bytes.data(), static_cast<std::uint32_t>(f.bytes.size()), 0};
      frame.header = ReplayNdis::HeaderLength(medium_, f.bytes);
      handlers_->Receive(context_, &frame, frame.data, frame.header, frame.data + frame.header,
                         frame.size - frame.header, frame.size - frame.header, base + offset);
      ++indicated_;
      if (paced_ || ++sinceComplete == 64) {
        handlers_->ReceiveComplete(context_);
        sinceComplete = 0;
      }
    }
    handlers_->ReceiveComplete(context_);
  }

  ProtocolHandlers* handlers_;
  void* context_;
  Trace trace_;
  Medium medium_;
  bool paced_;
  std::atomic<std::uint32_t> filter_{0};
  std::atomic<std::uint32_t> indicated_{0};
  std::atomic<std::uint32_t> sent_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  std::atomic<bool> stop_{false};  // also read by the player between frames without the lock
  std::thread thread_;
};

}  // namespace

ReplayNdis::ReplayNdis(Options options) : options_(std::move(options)) {}

std::optional<Medium> ReplayNdis::MediumOf(std::uint32_t linkType) {
  switch (linkType) {
    case kLinkTypeEthernet: return Medium::k802_3;
    case kLinkTypeTokenRing: return Medium::k802_5;
    case kLinkTypeFddi: return Medium::kFddi;
    default: return std::nullopt;
  }
}

std::uint32_t ReplayNdis::HeaderLength(Medium medium, std::span<const std::uint8_t> frame) {
  zw::ByteView view(frame);
  std::uint32_t header = 14;
  if (medium == Medium::kFddi) header = 13;
  if (medium == Medium::k802_5) {
    // Access control, frame control, destination, source; a source address with its top
    // bit set is followed by the routing field, whose length is in its first byte's low bits.
    std::uint8_t src0 = 0, rif = 0;
    if (view.TryU8(8, src0) && (src0 & 0x80) && view.TryU8(14, rif)) header += rif & 0x1F;
  }
  return std::min<std::uint32_t>(header, static_cast<std::uint32_t>(frame.size()));
}

NdisStatus ReplayNdis::OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected,
                                   void* context, std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) {
  *openErrorStatus = kNdisSuccess;
  auto it = options_.files.find(std::string(name));
  if (it == options_.files.end()) return kNdisAdapterNotFound;
  std::string error;
  auto trace = ReadTrace(it->second, error);
  if (!trace) {
    *openErrorStatus = kNdisInvalidData;
    return kNdisFailure;
  }
  auto medium = MediumOf(trace->linkType);
  if (!medium) return kNdisUnsupportedMedia;
  auto m = std::find(media.begin(), media.end(), *medium);
  if (m == media.end()) return kNdisUnsupportedMedia;
  *selected = static_cast<std::uint32_t>(m - media.begin());
  binding = std::make_unique<ReplayBinding>(handlers_, context, std::move(*trace), *medium, options_.paced);
  return kNdisSuccess;
}

}  // namespace vane::ndis
