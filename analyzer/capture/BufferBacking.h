#pragma once
// Backing the capture buffer ahead of the receive path. A capture makes the stretch past the
// write position present before it starts and the whole rest of the free part right after, on
// the thread below (huge pages where the system has them): a receive thread that stopped on fresh
// pages while frames arrive at full rate let vaned's shared ring fill, and the frames were lost.
// A buffer larger than the memory the machine can still give fails there, and at the next poll
// the capture document reports it. While the capture runs, a thread of its own keeps the stretch
// just past the write position present (a few megabytes of record area and of index), for a
// buffer given to the board or reset while it captures.
//
// The receive path knows nothing of it: the thread only reads the buffer's write positions.
// The buffer it works on is changed under a lock that only the window thread and this thread
// take, so that once SetBuffer returns the thread no longer touches the buffer it had.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zx {

class CaptureBuffer;

// How far ahead of the write position a capture keeps the buffer backed, and how often the
// thread looks: at a gigabit of full-size frames 8 MB last about 60 ms.
inline constexpr std::uint32_t kCaptureBackRecordBytes = 8u << 20;
inline constexpr std::uint32_t kCaptureBackIndexBytes = 1u << 20;
inline constexpr std::chrono::milliseconds kCaptureBackInterval{2};

class BufferBackThread {
 public:
  BufferBackThread() = default;
  ~BufferBackThread();  // stops the thread
  BufferBackThread(const BufferBackThread&) = delete;
  BufferBackThread& operator=(const BufferBackThread&) = delete;

  // The buffer to keep backed (null: none). When it returns, the thread is not working on the
  // buffer it had before.
  void SetBuffer(CaptureBuffer* buffer);
  // A capture is starting: backs the stretch past the write position at once and has the thread
  // (started unless it runs) back all the rest of the buffer's free part in its next round.
  // False when the stretch could not be backed; a failure of the rest is kept in the buffer
  // (BackingFailed), which the capture document checks at every poll.
  bool Start();
  // Ends the thread and waits for it.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // One round of the thread's work (tests call it directly); false when backing failed.
  bool BackOnce();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  CaptureBuffer* buffer_ = nullptr;  // guarded by lock_
  bool stop_ = false;                // guarded by lock_
  bool backAll_ = false;             // the next round backs the whole free part (guarded by lock_)
  std::thread thread_;
};

}  // namespace zx
