// Backing the capture buffer: allocation backs nothing, a file load backs what it fills with a
// margin of a few percent whatever the buffer's size, a capture keeps a stretch ahead of the write
// position backed (with huge pages), a backing failure stops a load and is reported until the
// next reset, and a start backs nothing on the window thread: the back thread backs the first
// stretch first, whatever the buffer's size, and the rest a bounded piece at a time behind it; a
// buffer given to the back thread is backed whole before any capture, at ordinary work (below it
// once a capture runs), and the window waits for a piece only when the block is about to go.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/capture/BufferBacking.h"
#include "analyzer/capture/CaptureBuffer.h"
#include "platform/ThreadPriority.h"
#include "platform/testing/ThreadNice.h"
#include "TestAllocators.h"

namespace zx {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Whether the stretches backed so far cover [from, to) of the block.
bool Covered(const test::ScriptedAllocator& allocator, const CaptureBuffer& buffer, std::uint64_t from,
             std::uint64_t to) {
  const auto* block = const_cast<CaptureBuffer&>(buffer).Block();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const auto& b : allocator.backed) {
    const auto at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(b.at) - block);
    spans.emplace_back(at, at + b.bytes);
  }
  std::sort(spans.begin(), spans.end());
  std::uint64_t reached = from;
  for (const auto& [start, end] : spans) {
    if (start > reached) break;
    reached = std::max(reached, end);
  }
  return reached >= to;
}

// Bytes the buffer holds: header and records below the next free record, the index above the bottom.
std::uint64_t HeldBytes(const CaptureBuffer& buffer) {
  const CaptureBufferHeader& h = *buffer.Header();
  return h.nextFree.load() + (h.areaEnd - h.indexBottom.load());
}

TEST(CaptureBufferBacking, LoadsBackWhatTheyFillWithinAFewPercentWhateverTheSize) {
  const std::uint16_t sizes[] = {60, 1514, 590, 100, 342, 64, 1024};
  for (const std::uint64_t bufferSize : {std::uint64_t{1} << 20, std::uint64_t{256} << 20, kGiB}) {
    SCOPED_TRACE(bufferSize);
    test::ScriptedAllocator allocator;
    CaptureBuffer buffer(allocator);
    buffer.SetBufferSize(bufferSize);
    EXPECT_TRUE(allocator.backed.empty()) << "allocation backs nothing";
    std::uint32_t stored = 0;
    for (const std::uint32_t checkpoint : {1u, 194u, 10'000u, 150'000u}) {
      while (stored < checkpoint) {
        PacketRecord header{};
        header.length = sizes[stored % std::size(sizes)];
        const std::vector<std::uint8_t> bytes(header.length, static_cast<std::uint8_t>(stored));
        if (!buffer.AppendLoaded(header, bytes)) break;
        ++stored;
      }
      SCOPED_TRACE(stored);
      const CaptureBufferHeader& h = *buffer.Header();
      EXPECT_TRUE(Covered(allocator, buffer, 0, h.nextFree.load()));
      EXPECT_TRUE(Covered(allocator, buffer, h.indexBottom.load(), h.areaEnd));
      const std::uint64_t held = HeldBytes(buffer);
      EXPECT_LE(buffer.BackedBytes(), held + held / 20 + (std::uint64_t{96} << 10));
      if (stored < checkpoint) break;  // the 1 MB buffer is full
    }
    EXPECT_EQ(buffer.PacketCount(), stored);
    EXPECT_FALSE(buffer.BackingFailed());
  }
}

TEST(CaptureBufferBacking, ALoadThatCannotBeBackedStopsAndIsReportedUntilTheNextReset) {
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(std::uint64_t{64} << 20);
  PacketRecord header{};
  header.length = 100;
  const std::vector<std::uint8_t> bytes(100, 7);
  allocator.failBacking = true;
  EXPECT_FALSE(buffer.AppendLoaded(header, bytes));
  EXPECT_EQ(buffer.BeginLoadedRecord(100), nullptr);
  EXPECT_EQ(buffer.PacketCount(), 0u);
  EXPECT_TRUE(buffer.BackingFailed());

  allocator.failBacking = false;
  buffer.SetBufferSize(std::uint64_t{64} << 20);  // a reset of the same block
  EXPECT_FALSE(buffer.BackingFailed());
  EXPECT_TRUE(buffer.AppendLoaded(header, bytes));
  EXPECT_EQ(buffer.PacketCount(), 1u);
}

TEST(CaptureBufferBacking, ACaptureKeepsAStretchAheadOfTheWritePositionBackedWithHugePages) {
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(kGiB);
  const std::uint64_t end = buffer.Header()->areaEnd;

  ASSERT_TRUE(buffer.BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes));
  ASSERT_EQ(allocator.backed.size(), 2u);
  EXPECT_TRUE(allocator.backed[0].huge);
  EXPECT_TRUE(Covered(allocator, buffer, 0, kCaptureBackRecordBytes));
  EXPECT_TRUE(Covered(allocator, buffer, end - kCaptureBackIndexBytes, end));
  EXPECT_LE(buffer.BackedBytes(), kCaptureBackRecordBytes + kCaptureBackIndexBytes + 2 * kHugePageBytes);

  // The receive path writes full-size frames; the stretch is renewed once less than half is left.
  auto receive = [&buffer](std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
      ASSERT_NE(buffer.BeginRecord(1518), nullptr);
      ASSERT_TRUE(buffer.CommitRecord(1518, kFilterMatchAny));
    }
  };
  receive(2000);  // about 3 MB
  ASSERT_TRUE(buffer.BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes));
  EXPECT_EQ(allocator.backed.size(), 2u) << "more than half of the stretch is left";
  receive(3000);  // about 7.7 MB in all
  ASSERT_TRUE(buffer.BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes));
  ASSERT_EQ(allocator.backed.size(), 3u);
  EXPECT_TRUE(allocator.backed[2].huge);
  const std::uint64_t next = buffer.Header()->nextFree.load();
  EXPECT_TRUE(Covered(allocator, buffer, 0, next + kCaptureBackRecordBytes));
  EXPECT_LE(buffer.BackedBytes(), next + kCaptureBackRecordBytes + kCaptureBackIndexBytes + 2 * kHugePageBytes);

  // A small buffer is backed whole, never past its end, with small pages.
  test::ScriptedAllocator smallAllocator;
  CaptureBuffer small(smallAllocator);
  small.SetBufferSize(CaptureBuffer::kMinimumSize);
  ASSERT_TRUE(small.BackAhead(kCaptureBackRecordBytes, kCaptureBackIndexBytes));
  EXPECT_TRUE(Covered(smallAllocator, small, 0, CaptureBuffer::kMinimumSize + CaptureBuffer::kHeaderSize));
  EXPECT_EQ(small.BackedBytes(), CaptureBuffer::kMinimumSize + CaptureBuffer::kHeaderSize);
  for (const auto& b : smallAllocator.backed) EXPECT_FALSE(b.huge);
}

TEST(CaptureBufferBacking, OnceHugePagesAreAskedForOverTheWholeBlockNoStretchAsksAgainUntilTheBlockChanges) {
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(kGiB);
  ASSERT_TRUE(buffer.BackFurther(kCaptureBackPieceBytes).has_value());
  buffer.PreferHugePages();
  ASSERT_TRUE(buffer.BackFurther(kCaptureBackPieceBytes).has_value());
  buffer.SetBufferSize(0);
  buffer.SetBufferSize(kGiB);
  ASSERT_TRUE(buffer.BackFurther(kCaptureBackPieceBytes).has_value());
  ASSERT_EQ(allocator.backed.size(), 3u);
  EXPECT_TRUE(allocator.backed[0].huge);
  EXPECT_FALSE(allocator.backed[1].huge) << "the whole block was asked for";
  EXPECT_TRUE(allocator.backed[2].huge) << "a new block";
}

TEST(CaptureBufferBacking, TheBackThreadFollowsTheWriterAndLetsGoOfABufferTakenAway) {
  test::ScriptedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(kGiB);
  BufferBackThread thread;
  thread.SetBuffer(&buffer);
  thread.Start();
  EXPECT_TRUE(thread.Running());
  // The thread backs the stretch the first frames go into first. Taking the buffer away also
  // means the thread no longer touches it (the allocator's record may be read from here on).
  bool first = false;
  for (int i = 0; i < 6000 && !first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread.SetBuffer(nullptr);
    first = Covered(allocator, buffer, 0, kCaptureBackRecordBytes);
    if (!first) thread.SetBuffer(&buffer);
  }
  ASSERT_TRUE(first);
  const std::size_t asked = allocator.backed.size();
  for (std::uint32_t i = 0; i < 6000; ++i) {
    ASSERT_NE(buffer.BeginRecord(1518), nullptr);
    ASSERT_TRUE(buffer.CommitRecord(1518, kFilterMatchAny));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(allocator.backed.size(), asked) << "a buffer taken away is left alone";

  // Given back, the thread backs ahead of where the writer is now, by itself.
  const std::uint64_t next = buffer.Header()->nextFree.load();
  bool followed = false;
  for (int i = 0; i < 400 && !followed; ++i) {
    thread.SetBuffer(&buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    thread.SetBuffer(nullptr);
    followed = Covered(allocator, buffer, 0, next + kCaptureBackRecordBytes / 2);
  }
  EXPECT_TRUE(followed);
  thread.Stop();
  EXPECT_FALSE(thread.Running());

  allocator.failBacking = true;
  buffer.SetBufferSize(0);
  buffer.SetBufferSize(kGiB);
  thread.SetBuffer(&buffer);
  thread.Start();
  for (int i = 0; i < 6000 && !buffer.BackingFailed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.Stop();
  EXPECT_TRUE(buffer.BackingFailed()) << "kept for the capture document's poll";
}

// An allocator whose backing costs time by the page, as the system's does (about a microsecond
// for each 4 KB page cleared), and that records each stretch with the thread that asked for it.
class PacedAllocator final : public BlockAllocator {
 public:
  struct Backed {
    std::size_t bytes;
    std::thread::id by;
  };

  void* Allocate(std::size_t bytes) noexcept override { return inner_.Allocate(bytes); }
  void Free(void* block, std::size_t bytes) noexcept override { inner_.Free(block, bytes); }
  bool Back(void*, std::size_t bytes, bool) noexcept override {
    std::this_thread::sleep_for(std::chrono::microseconds(bytes / 4096));
    std::lock_guard<std::mutex> hold(lock_);
    backed_.push_back({bytes, std::this_thread::get_id()});
    return true;
  }
  std::vector<Backed> Backs() {
    std::lock_guard<std::mutex> hold(lock_);
    return backed_;
  }

 private:
  test::ScriptedAllocator inner_;
  std::mutex lock_;
  std::vector<Backed> backed_;
};

TEST(CaptureBufferBacking, TheBackThreadBacksTheFirstStretchFirstAndTheRestInPiecesWhileTheWindowMayTakeTheBufferOrStop) {
  // The first stretch, rounded to whole huge pages at both ends.
  const std::uint64_t firstStretch = kCaptureBackRecordBytes + kCaptureBackIndexBytes + 2 * kHugePageBytes;
  const std::uint64_t largestBack = std::max<std::uint64_t>(kCaptureBackRecordBytes + kHugePageBytes, kCaptureBackPieceBytes);
  // A capture started on a buffer not yet backed (given as the capture starts), or a buffer given
  // before any capture (as at program start).
  for (const bool capturing : {true, false})
  for (const std::uint64_t size : {std::uint64_t{64} << 20, kGiB, std::uint64_t{2621440} << 10}) {
    SCOPED_TRACE(size);
    SCOPED_TRACE(capturing);
    PacedAllocator allocator;
    CaptureBuffer buffer(allocator);
    buffer.SetBufferSize(size);
    const std::uint64_t whole = size + CaptureBuffer::kHeaderSize;
    BufferBackThread thread;
    if (capturing) thread.Start();
    thread.SetBuffer(&buffer);
    const std::thread::id window = std::this_thread::get_id();
    // The thread's first backs are the first stretch: records, then index.
    for (int i = 0; i < 6000 && allocator.Backs().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<PacedAllocator::Backed> firstBacks = allocator.Backs();
    ASSERT_GE(firstBacks.size(), 2u);
    EXPECT_GE(firstBacks[0].bytes, kCaptureBackRecordBytes);
    EXPECT_GE(firstBacks[1].bytes, kCaptureBackIndexBytes);
    EXPECT_LE(firstBacks[0].bytes + firstBacks[1].bytes, firstStretch);
    for (const auto& b : firstBacks) EXPECT_NE(b.by, window) << "the window thread backs nothing";

    // The window takes the buffer away at once (as a size change does): it gets it after a piece
    // or two, long before the rest of a large buffer could have been backed.
    thread.SetBuffer(nullptr);
    const std::size_t backedWhenTaken = buffer.BackedBytes();
    if (size > 2 * kGiB) {  // hundreds of pieces: the window never waits for most of them
      EXPECT_LT(backedWhenTaken, whole / 2);
    }

    // A capture stopped at once ends the thread as soon, the rest still unbacked.
    thread.SetBuffer(&buffer);
    thread.Stop();
    for (const auto& b : allocator.Backs()) EXPECT_NE(b.by, window) << "the window thread backs nothing";
    EXPECT_FALSE(thread.Running());
    if (size > 2 * kGiB) {  // hundreds of pieces: the window never waits for most of them
      EXPECT_LT(buffer.BackedBytes(), whole / 2);
    }

    // The next capture goes on from there: the thread backs all the rest by itself, never more
    // than a piece at a time (on a busy host a small buffer may have been backed whole before the
    // window took it: then nothing is left).
    const bool restLeft = buffer.BackedBytes() < whole;
    const std::size_t backsBeforeTheRest = allocator.Backs().size();
    thread.Start();
    for (int i = 0; i < 6000 && buffer.BackedBytes() < whole; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    thread.Stop();
    EXPECT_EQ(buffer.BackedBytes(), whole);
    EXPECT_FALSE(buffer.BackingFailed());
    const std::vector<PacedAllocator::Backed> backs = allocator.Backs();
    if (restLeft) EXPECT_GT(backs.size(), backsBeforeTheRest);
    else EXPECT_EQ(backs.size(), backsBeforeTheRest) << "nothing was left to back";
    std::uint64_t sum = 0;
    for (const auto& b : backs) {
      EXPECT_LE(b.bytes, largestBack);
      sum += b.bytes;
    }
    EXPECT_EQ(sum, whole) << "no page is backed twice";
  }
}

// An allocator whose backing waits until the test lets it go on, as a back thread held up by
// busier threads does.
class GatedAllocator final : public BlockAllocator {
 public:
  void* Allocate(std::size_t bytes) noexcept override { return inner_.Allocate(bytes); }
  void Free(void* block, std::size_t bytes) noexcept override { inner_.Free(block, bytes); }
  bool Back(void*, std::size_t, bool) noexcept override {
    std::unique_lock<std::mutex> hold(lock_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    return true;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [this] { return entered_ > 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  test::ScriptedAllocator inner_;
  std::mutex lock_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

TEST(CaptureBufferBacking, AGivenBufferIsBackedBeforeAnyCaptureAndTheWindowWaitsForAPieceOnlyWhenTheBlockGoes) {
  GatedAllocator allocator;
  CaptureBuffer buffer(allocator);
  buffer.SetBufferSize(kGiB);
  BufferBackThread thread;
  thread.SetBuffer(&buffer);
  ASSERT_TRUE(allocator.WaitEntered()) << "a buffer given is backed without a capture";
  // While that piece is held up, what a reset at the same size, a Start Capture and a stop ask of
  // the thread returns at once.
  auto startAndStop = std::async(std::launch::async, [&] {
    thread.SetBuffer(&buffer);
    thread.Start();
    thread.EndCapture();
    thread.Start();
  });
  const bool returned = startAndStop.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the window waited for the back thread's piece";
  // Another buffer (the old block is about to be freed) waits for the piece under way.
  auto change = std::async(std::launch::async, [&] { thread.SetBuffer(nullptr); });
  EXPECT_EQ(change.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  allocator.Open();
  EXPECT_EQ(change.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  startAndStop.wait();
  thread.Stop();
}

// The nice values of the allocator's helper threads that exist now.
std::vector<int> HelperNices() {
  std::vector<int> nices;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "zx-back-helper") nices.push_back(zw::test::NiceOf(static_cast<pid_t>(std::stol(task.path().filename().string()))));
  }
  return nices;
}

// Waits (30 s at most) until `buffer` is backed whole.
bool BackedWhole(const CaptureBuffer& buffer) {
  const std::uint64_t whole = buffer.Size() + CaptureBuffer::kHeaderSize;
  for (int i = 0; i < 3000 && buffer.BackedBytes() < whole; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return buffer.BackedBytes() == whole;
}

TEST(CaptureBufferBacking, ABufferIsWrittenAtOrdinaryWorkBetweenCapturesAndBelowItFromACapturesStartOn) {
  // The system's own allocator, its helpers included; the thread that gives the buffers runs as
  // the window does. Before any capture a given buffer is written at the window's place (never
  // above ordinary work), so that a busy machine does not hold it back until Start Capture; from
  // a capture's start on, the thread and the helpers it wants run below ordinary work; a new
  // buffer given after the capture is written at ordinary work again, by a thread made afresh.
  const int ordinary = std::max(zw::test::OwnNice(), 0);
  const int below = std::max(ordinary, zw::kBelowOrdinaryNice);
  cpu_set_t cpus;
  const int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  const auto helpersAt = [](int nice) {
    const std::vector<int> nices = HelperNices();
    return std::count(nices.begin(), nices.end(), nice);
  };
  CaptureBuffer first, during, after;
  for (CaptureBuffer* buffer : {&first, &during, &after}) buffer->SetBufferSize(std::uint64_t{64} << 20);
  BufferBackThread thread;

  thread.SetBuffer(&first);
  ASSERT_TRUE(BackedWhole(first));
  const pid_t writer = thread.ThreadId();
  ASSERT_NE(writer, 0);
  EXPECT_EQ(zw::test::NiceOf(writer), ordinary) << "the buffer given before any capture";
  if (processors > 2) {
    EXPECT_GT(helpersAt(ordinary), 0);
  }

  // A capture starts; a buffer given while it runs (a size change) is written below ordinary work.
  thread.Start();
  thread.SetBuffer(&during);
  ASSERT_TRUE(BackedWhole(during));
  EXPECT_EQ(thread.ThreadId(), writer);
  EXPECT_EQ(zw::test::NiceOf(writer), below) << "while a capture runs";
  if (processors > 1) {
    EXPECT_GT(helpersAt(below), 0);
  }

  thread.EndCapture();
  thread.SetBuffer(&after);
  ASSERT_TRUE(BackedWhole(after));
  ASSERT_NE(thread.ThreadId(), 0);
  EXPECT_NE(thread.ThreadId(), writer) << "the lowered thread cannot come back up";
  EXPECT_EQ(zw::test::NiceOf(thread.ThreadId()), ordinary) << "a buffer given after the capture";
  thread.Stop();
}

}  // namespace
}  // namespace zx
