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
    constexpr std::uint32_t kEverything = 0xFFFFFFFFu;  // up to where records and index meet
    if (buffer_ != nullptr) backed = buffer_->BackAhead(kEverything, kEverything);
  }
  if (!thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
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
    if (buffer_ != nullptr) buffer_->BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes);
    wake_.wait_for(hold, kCaptureBackInterval, [this] { return stop_; });
  }
}

}  // namespace zx
