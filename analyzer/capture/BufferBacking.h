#pragma once
// Backing the capture buffer ahead of the receive path. While a capture starts and runs, a thread
// of its own makes the stretch past the write position present first (a few megabytes of record
// area and of index, what the first frames go into) and then the rest of the free part, a piece
// at a time: a receive thread that stopped on fresh pages while frames arrive at full rate let
// vaned's shared ring fill, and the frames were lost. The window thread backs nothing: making
// even the first stretch present took it 90-300 ms (each first write to a page is dear under a
// hypervisor), while the capture's own start (vaned making the ring and switching the filter on)
// takes about as long again, so the thread has the stretch ready by the first frame as a rule.
// Each piece is short, since making memory present holds the process's memory map: backing a
// large buffer in one go held every thread that maps or unmaps memory (the window thread mapping
// the receive ring, the receive thread starting) for seconds. A buffer larger than the memory
// the machine can still give fails there, and at the next poll the capture document reports it.
// Every round the thread first keeps the stretch just past the write position present, for a
// receive path that comes close to the part not yet backed, and for a buffer given to the board
// or reset while it captures.
//
// The receive path knows nothing of it: the thread only reads the buffer's write positions.
// The buffer it works on is changed under a lock that only the window thread and this thread
// take, and that the thread lets go of between pieces when the window thread asks for it, so that
// once SetBuffer returns (after at most one piece) the thread no longer touches the buffer it had.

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
// The piece of the rest of the free part backed at a time: eight huge pages, shared by up to four
// threads (the allocator's helpers), a few milliseconds of clearing memory.
inline constexpr std::uint32_t kCaptureBackPieceBytes = 16u << 20;

class BufferBackThread {
 public:
  BufferBackThread() = default;
  ~BufferBackThread();  // stops the thread
  BufferBackThread(const BufferBackThread&) = delete;
  BufferBackThread& operator=(const BufferBackThread&) = delete;

  // The buffer to keep backed (null: none). When it returns, the thread is not working on the
  // buffer it had before.
  void SetBuffer(CaptureBuffer* buffer);
  // A capture is starting: has the thread (started unless it runs) back the stretch past the
  // write position first and then all the rest of the buffer's free part, a piece a round, and
  // returns at once. A failure is kept in the buffer (BackingFailed), which the capture document
  // checks at every poll.
  void Start();
  // Ends the thread and waits for it.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // One round of the thread's work (tests call it directly); false when backing failed.
  bool BackOnce();

 private:
  void Run();
  // Takes lock_ for a caller other than the thread, which lets go of it between pieces for one.
  std::unique_lock<std::mutex> Claim();

  std::mutex lock_;
  std::atomic<int> claiming_{0};  // callers waiting for lock_
  std::condition_variable wake_;
  CaptureBuffer* buffer_ = nullptr;  // guarded by lock_
  bool stop_ = false;                // guarded by lock_
  bool backAll_ = false;             // part of the free part is still to be backed (guarded by lock_)
  bool preferred_ = false;           // huge pages asked for over the buffer since Start (guarded by lock_)
  std::thread thread_;
};

}  // namespace zx
