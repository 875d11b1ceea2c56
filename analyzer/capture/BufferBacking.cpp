#include "analyzer/capture/BufferBacking.h"

#include "analyzer/capture/CaptureBuffer.h"

namespace zx {

BufferBackThread::~BufferBackThread() { Stop(); }

std::unique_lock<std::mutex> BufferBackThread::Claim() {
  claiming_.fetch_add(1, std::memory_order_acq_rel);
  std::unique_lock<std::mutex> hold(lock_);
  claiming_.fetch_sub(1, std::memory_order_acq_rel);
  return hold;
}

void BufferBackThread::SetBuffer(CaptureBuffer* buffer) {
  std::unique_lock<std::mutex> hold = Claim();
  if (buffer != buffer_) preferred_ = false;
  buffer_ = buffer;
}

bool BufferBackThread::BackOnce() {
  std::unique_lock<std::mutex> hold = Claim();
  return buffer_ == nullptr || buffer_->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes);
}

void BufferBackThread::Start() {
  {
    std::unique_lock<std::mutex> hold = Claim();
    // The thread's first round backs the stretch the first frames go into, then the rest of the
    // free part follows while frames already come in.
    backAll_ = true;
    stop_ = false;
    preferred_ = false;
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
  } else {
    wake_.notify_all();
  }
}

void BufferBackThread::Stop() {
  {
    std::unique_lock<std::mutex> hold = Claim();
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BufferBackThread::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_) {
    // A failure is kept in the buffer (BackingFailed) for the capture document to report; the
    // rest is not tried further, but the stretch ahead is, as memory may have come free.
    bool more = false;
    if (buffer_ != nullptr) {
      if (!preferred_) buffer_->PreferHugePages();
      preferred_ = true;
      const bool ahead = buffer_->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes);
      if (backAll_ && ahead) more = buffer_->BackFurther(kCaptureBackPieceBytes) > 0 && !buffer_->BackingFailed();
    }
    backAll_ = more;
    if (more) {
      // Between pieces, a window thread waiting for the lock gets it first.
      while (claiming_.load(std::memory_order_acquire) > 0 && !stop_) {
        hold.unlock();
        std::this_thread::yield();
        hold.lock();
      }
      continue;
    }
    wake_.wait_for(hold, kCaptureBackInterval, [this] { return stop_ || backAll_; });
  }
}

}  // namespace zx
