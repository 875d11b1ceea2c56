#include "analyzer/capture/BufferBacking.h"

#include "analyzer/capture/CaptureBuffer.h"

namespace zx {

BufferBackThread::~BufferBackThread() { Stop(); }

void BufferBackThread::SetBuffer(CaptureBuffer* buffer) {
  std::lock_guard<std::mutex> hold(lock_);
  buffer_ = buffer;
}

bool BufferBackThread::BackOnce() {
  std::lock_guard<std::mutex> hold(lock_);
  return buffer_ == nullptr || buffer_->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes);
}

bool BufferBackThread::Start() {
  bool backed = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The stretch the first frames go into now; the rest of the free part is the thread's first
    // round, while frames already come in (backing a large buffer whole took seconds, and the
    // capture took no frame meanwhile).
    if (buffer_ != nullptr) backed = buffer_->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes);
    backAll_ = true;
  }
  if (!thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
  } else {
    wake_.notify_all();
  }
  return backed;
}

void BufferBackThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BufferBackThread::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_) {
    // A failure is kept in the buffer (BackingFailed) for the capture document to report;
    // the next round tries again, as memory may have come free meanwhile.
    if (buffer_ != nullptr) {
      constexpr std::uint32_t kEverything = 0xFFFFFFFFu;  // up to where records and index meet
      if (backAll_) buffer_->BackAhead(kEverything, kEverything);
      else buffer_->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes);
    }
    backAll_ = false;
    wake_.wait_for(hold, kCaptureBackInterval, [this] { return stop_ || backAll_; });
  }
}

}  // namespace zx
