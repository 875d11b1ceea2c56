#include "analyzer/capture/BufferBacking.h"

#include <pthread.h>
#include <unistd.h>

#include <optional>

#include "analyzer/capture/BlockAllocator.h"
#include "analyzer/capture/CaptureBuffer.h"
#include "platform/ThreadPriority.h"

namespace zx {

BufferBackThread::~BufferBackThread() { Stop(); }

void BufferBackThread::StartThread() {
  if (thread_.joinable()) {
    wake_.notify_all();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void BufferBackThread::SetBuffer(CaptureBuffer* buffer) {
  bool again = false;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (buffer == buffer_) return;
    buffer_ = buffer;
    preferred_ = false;
    backAll_ = buffer != nullptr;
    ++round_;
    // A thread a capture lowered cannot come back up: a new buffer given between captures is
    // written by a thread made afresh, at ordinary work. The lowered one takes no piece of it.
    again = buffer != nullptr && lowered_ && !capturing_ && thread_.joinable();
    if (again) stop_ = true;
    // The old block may be freed once this returns: the piece under way in it ends first.
    pieceDone_.wait(hold, [this] { return working_ == nullptr || working_ == buffer_; });
  }
  if (again) JoinThread();
  if (buffer != nullptr) StartThread();
}

bool BufferBackThread::BackOnce() {
  std::lock_guard<std::mutex> hold(lock_);
  return buffer_ == nullptr || buffer_->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes);
}

void BufferBackThread::Start() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The thread's next round backs the stretch the first frames go into, then the rest of the
    // free part follows while frames already come in.
    capturing_ = true;
    backAll_ = true;
    ++round_;
  }
  StartThread();
}

void BufferBackThread::EndCapture() {
  std::lock_guard<std::mutex> hold(lock_);
  capturing_ = false;
  ++round_;
}

void BufferBackThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    capturing_ = false;
  }
  JoinThread();
}

void BufferBackThread::JoinThread() {
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  threadId_.store(0, std::memory_order_release);
}

void BufferBackThread::Run() {
  // Made by the window thread, which a capture may have raised.
  zw::RunNoAboveOrdinaryWork();
  (void)pthread_setname_np(pthread_self(), "zx-backing");
  threadId_.store(static_cast<pid_t>(::gettid()), std::memory_order_release);
  std::unique_lock<std::mutex> hold(lock_);
  lowered_ = false;
  while (!stop_) {
    CaptureBuffer* const buffer = buffer_;
    const bool capturing = capturing_;
    const bool all = backAll_;
    if (buffer == nullptr || (!capturing && !all)) {
      wake_.wait(hold);
      continue;
    }
    if (capturing && !lowered_) {
      // From the first capture on, for good: the receive thread and vaned keep their processors.
      zw::RunBelowOrdinaryWork();
      lowered_ = true;
    }
    const bool prefer = !preferred_;
    preferred_ = true;
    const std::uint64_t round = round_;
    working_ = buffer;
    hold.unlock();
    // Outside the lock: the window may reset the buffer (its block stays) or ask for another
    // meanwhile. A capture's failure is kept in the buffer (BackingFailed) for the capture
    // document to report; the rest is not tried further, but the stretch ahead is, as memory may
    // have come free.
    if (prefer) buffer->PreferHugePages();
    // The stretch the first frames go into (records and index) first, before any capture too: a
    // capture started while the rest is backed finds it present, and so does the window's reset.
    const bool ahead = buffer->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes, capturing);
    bool more = false;
    if (all && ahead) {
      const std::optional<std::uint64_t> left = buffer->BackFurther(kCaptureBackPieceBytes, capturing);
      more = left && *left > 0;
    }
    hold.lock();
    working_ = nullptr;
    pieceDone_.notify_all();
    if (round != round_) continue;  // new work came meanwhile
    backAll_ = more;
    if (!more && capturing) wake_.wait_for(hold, kCaptureBackInterval, [this, round] { return stop_ || round != round_; });
  }
}

}  // namespace zx
