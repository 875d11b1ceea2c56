#pragma once
// Backing the capture buffer ahead of the receive path. A thread of its own makes the buffer's
// block present by writing each page once (the allocator's helpers share long stretches):
//  - as soon as a buffer is given to it (allocated at program start with an adapter chosen, at
//    Select Adapter, after a size change), the stretch the first frames go into first and then
//    the whole block, a piece at a time, at ordinary work (the window's place, never above it),
//    so that a capture started later finds it present: memory the host took back from an idle
//    guest comes back at 0.5-1 GB/s, slower than a 10 GbE wire fills the buffer, and a capture
//    that met it lost frames by the hundred thousand. Below ordinary work a busy machine held it
//    back for seconds, and the receive thread of a capture started meanwhile made a 1 GiB buffer
//    present itself, a whole processor for its first seconds beside vaned;
//  - while a capture starts and runs, the stretch past the write position first (a few
//    megabytes of record area and of index, what the first frames go into) and then the rest of
//    the free part: a receive thread that stopped on fresh pages while frames arrive at full rate
//    let vaned's shared ring fill, and the frames were lost. A capture started before the buffer
//    was backed whole goes on this way, and from the first capture on the thread (and the helpers
//    it wants) run below ordinary work for good (zw::kBelowOrdinaryNice for every user), so that
//    the receive thread and vaned keep their processors; the receive thread never waits for it.
//    A new buffer given between captures gets a thread made afresh, at ordinary work again.
// The window thread backs nothing and never waits for a piece as a capture starts: making even
// the first stretch present took it 90-300 ms (each first write to a page is dear under a
// hypervisor), and a piece of a thread held back on a busy machine may take long. Each piece is
// short, since making memory present holds the process's memory map.
// A buffer larger than the memory the machine can still give fails there: while a capture runs
// the failure is kept in the buffer and the capture document reports it at the next poll; a
// failure before any capture is not kept (the next capture tries again and reports it).
// Every capture round the thread first keeps the stretch just past the write position present,
// for a receive path that comes close to the part not yet backed, and for a buffer reset while
// it captures.
//
// The receive path knows nothing of it: the thread only reads the buffer's write positions, and
// its writes change no byte, so that a buffer may be reset (its block kept) while it works. The
// buffer it works on is changed under a lock that the thread holds only between pieces; SetBuffer
// with another buffer (the old block is about to be freed) waits for the piece under way.

#include <sys/types.h>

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

  // The buffer to keep backed (null: none). Another buffer than the one it has is backed whole
  // in the background (the thread is started for it); when the call returns, the thread no
  // longer touches the buffer it had. The buffer it has already: returns at once.
  void SetBuffer(CaptureBuffer* buffer);
  // A capture is starting: has the thread (started unless it runs) back the stretch past the
  // write position first and then all the rest of the buffer's free part, a piece a round, and
  // returns at once. A failure is kept in the buffer (BackingFailed), which the capture document
  // checks at every poll.
  void Start();
  // The capture has ended: the rest is backed as before any capture, and returns at once.
  void EndCapture();
  // Ends the thread and waits for it.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // One capture round of the thread's work (tests call it directly); false when backing failed.
  bool BackOnce();
  // The thread's id while it runs (tests read its priority).
  pid_t ThreadId() const { return threadId_.load(std::memory_order_acquire); }

 private:
  void Run();
  void StartThread();
  void JoinThread();  // once stop_ is set

  std::mutex lock_;
  std::condition_variable wake_;     // the thread waits here for work
  std::condition_variable pieceDone_;  // SetBuffer waits here for the piece under way
  CaptureBuffer* buffer_ = nullptr;  // guarded by lock_
  CaptureBuffer* working_ = nullptr; // the buffer of the piece under way (guarded by lock_)
  bool stop_ = false;                // guarded by lock_
  bool capturing_ = false;           // a capture runs (guarded by lock_)
  bool backAll_ = false;             // part of the free part is still to be backed (guarded by lock_)
  bool preferred_ = false;           // huge pages asked for over the buffer (guarded by lock_)
  bool lowered_ = false;             // the thread runs below ordinary work (guarded by lock_)
  std::uint64_t round_ = 0;          // changes with every call that sets work (guarded by lock_)
  std::atomic<pid_t> threadId_{0};
  std::thread thread_;
};

}  // namespace zx
