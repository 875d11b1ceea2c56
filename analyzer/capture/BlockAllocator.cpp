#include "analyzer/capture/BlockAllocator.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/client/Pages.h"
#include "platform/ThreadPriority.h"

namespace zx {
namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The value of a "Name:   123 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> MeminfoField(std::string_view meminfo, std::string_view name) {
  std::size_t pos = 0;
  while (pos < meminfo.size()) {
    std::size_t eol = meminfo.find('\n', pos);
    std::string_view line = meminfo.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? meminfo.size() : eol + 1;
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    std::string_view rest = Trim(line.substr(name.size() + 1));
    std::size_t space = rest.find(' ');
    std::optional<std::uint64_t> number = ParseNumber(rest.substr(0, space));
    if (!number) return std::nullopt;
    bool kilobytes = space != std::string_view::npos && Trim(rest.substr(space)) == "kB";
    if (kilobytes && *number > UINT64_MAX / 1024) return UINT64_MAX;
    return kilobytes ? *number * 1024 : *number;
  }
  return std::nullopt;
}

// Writes every page of a long stretch with helper threads beside the caller. Under a hypervisor
// the first write to memory the guest has not used for a while is dear (the host backs it then):
// one thread made a capture buffer present at 0.6-1 GB/s there, less than a 10 GbE wire fills it,
// and the receive thread overtook the backing and paid for the pages itself while frames were
// lost; two threads reached about 1.4 GB/s and four about 2.3 GB/s. The helpers are made at the
// first long stretch and inherit the processors of the thread that wanted them (as a rule the
// capture's back thread). They work at the place of the thread that wants them, and there are two
// sets, as a thread lowered cannot come back up without a privilege:
//  - below ordinary work (zw::RunBelowOrdinaryWork), for a caller that runs there (the back thread
//    while a capture runs): a receive thread that may not run ahead of ordinary work (an allowed
//    user's) keeps its processor; at the same priority they took it from it in the first second
//    of a burst. No more of them than the processors the caller may use, less one, and at most
//    three;
//  - at ordinary work, for any other caller (the back thread writing a buffer before any capture,
//    so that on a busy machine it is done by the time Start Capture comes): one less, so that the
//    writers leave one processor's worth to the window.
// The stretch is shared out a huge page at a time; the caller takes its own share too, and waits
// only for the pages helpers have begun (a helper held back by busier threads delays the caller
// by a huge page at most).
class BackHelpers {
 public:
  // The set for the calling thread's place.
  static BackHelpers& ForCaller() {
    if (zw::RunsBelowOrdinaryWork()) {
      static BackHelpers below(true);
      return below;
    }
    static BackHelpers ordinary(false);
    return ordinary;
  }

  ~BackHelpers() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void WriteEveryPage(std::uint8_t* base, std::size_t length) noexcept {
    const std::size_t helpers = Helpers();
    if (helpers == 0 || length < 2 * kHugePageBytes) return WritePages(base, length);
    std::shared_ptr<Stretch> stretch;
    try {
      stretch = std::make_shared<Stretch>(base, length);
      std::lock_guard<std::mutex> hold(lock_);
      // One call for each helper that may usefully join; a helper that comes late finds the
      // stretch done and goes back to waiting.
      const std::size_t joining = std::min(helpers, stretch->grains - 1);
      for (std::size_t i = 0; i < joining; ++i) calls_.push_back(stretch);
    } catch (...) {
      return WritePages(base, length);
    }
    wake_.notify_all();
    stretch->Work();
    stretch->WaitAllWritten();
  }

 private:
  // A stretch shared out a huge page (a grain) at a time.
  struct Stretch {
    Stretch(std::uint8_t* b, std::size_t l) : base(b), length(l), grains((l + kHugePageBytes - 1) / kHugePageBytes) {}
    // Writes grains until none is left to take.
    void Work() noexcept {
      for (;;) {
        const std::size_t grain = next.fetch_add(1, std::memory_order_relaxed);
        if (grain >= grains) return;
        const std::size_t at = grain * kHugePageBytes;
        WritePages(base + at, std::min(kHugePageBytes, length - at));
        std::lock_guard<std::mutex> hold(lock);
        if (++written == grains) allWritten.notify_all();
      }
    }
    void WaitAllWritten() {
      std::unique_lock<std::mutex> hold(lock);
      allWritten.wait(hold, [this] { return written == grains; });
    }
    std::uint8_t* const base;
    const std::size_t length;
    const std::size_t grains;
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable allWritten;
    std::size_t written = 0;  // guarded by lock
  };

  static void WritePages(std::uint8_t* base, std::size_t length) noexcept { vane::TouchEveryPageForWrite(base, length); }

  explicit BackHelpers(bool below) : below_(below) {}

  // The number of helpers, made the first time they are wanted.
  std::size_t Helpers() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    if (!made_) {
      made_ = true;
      cpu_set_t cpus;
      std::size_t usable = 1;
      if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) usable = static_cast<std::size_t>(CPU_COUNT(&cpus));
      const std::size_t left = below_ ? 1 : 2;  // processors left to others than the writers
      const std::size_t helpers = std::min<std::size_t>(kMostHelpers, usable > left ? usable - left : 0);
      try {
        for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { Run(); });
      } catch (...) {
        // No more threads to be had: the caller writes alone or with fewer.
      }
    }
    return threads_.size();
  }

  void Run() noexcept {
    if (below_) zw::RunBelowOrdinaryWork();
    else zw::RunNoAboveOrdinaryWork();
    (void)pthread_setname_np(pthread_self(), "zx-back-helper");
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || !calls_.empty(); });
      if (calls_.empty()) return;  // stopping, nothing left
      const std::shared_ptr<Stretch> stretch = std::move(calls_.front());
      calls_.pop_front();
      hold.unlock();
      stretch->Work();
      hold.lock();
    }
  }

  static constexpr std::size_t kMostHelpers = 3;
  const bool below_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Stretch>> calls_;  // guarded by lock_
  bool stop_ = false;                           // guarded by lock_
  bool made_ = false;                           // guarded by lock_
  std::vector<std::thread> threads_;
};

class SystemAllocator final : public BlockAllocator {
 public:
  void* Allocate(std::size_t bytes) noexcept override {
    if (bytes == 0) return nullptr;
    // Refuse at once what the system could not back; the page faults of a block that large
    // would otherwise wake the out-of-memory killer instead of reporting a failure.
    if (std::optional<std::uint64_t> room = BackableMemory(); room && bytes > *room) return nullptr;
    if (bytes < kHugePageBytes) {
      void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return block == MAP_FAILED ? nullptr : block;
    }
    // A large block starts on a huge-page boundary, so that the stretches backed with huge
    // pages line up with them: map a huge page more and give back the ends.
    const std::size_t mapped = bytes + kHugePageBytes;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
    const std::size_t page = vane::PageSize();
    const std::uintptr_t end = (aligned + bytes + page - 1) & ~(std::uintptr_t{page} - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
    return reinterpret_cast<void*>(aligned);
  }

  void Free(void* block, std::size_t bytes) noexcept override {
    if (block) munmap(block, bytes);
  }

  // The pages are made present by writing each once, from the thread that backs: a page fault
  // takes only the lock of the one mapping it falls in, where MADV_POPULATE_WRITE holds the
  // whole process's address-space lock while it works, and every thread that maps or unmaps
  // memory (the window thread allocating, the receive thread mapping its ring) waited for it: for
  // up to seconds on a busy machine, as making a huge page present clears it whole, and under a
  // hypervisor the first write to guest memory is dear (4 ms and more per 2 MiB page measured).
  // Huge pages are kept where `huge` asks for them (asking changes the mapping only for a moment,
  // clearing nothing): made present they cost a capture nothing more, where each small page's
  // first write from the program cost it some 20 µs there, several times the huge page's share.
  // The write is an atomic "or 0": it changes no byte, and a frame the receive thread writes into
  // the same page at the same moment (when it has caught up with the backing) is never
  // overwritten with an older value. A long stretch is shared with helper threads (BackHelpers).
  //
  // A fault that finds no memory does not fail the way a call does: the memory the system can
  // still give is looked at first, and a stretch larger than that is refused (nothing written),
  // as the block itself was at allocation.
  bool Back(void* at, std::size_t bytes, bool huge) noexcept override {
    if (at == nullptr || bytes == 0) return true;
    const std::size_t page = vane::PageSize();
    const auto first = reinterpret_cast<std::uintptr_t>(at) & ~(std::uintptr_t{page} - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(at) + bytes + page - 1) & ~(std::uintptr_t{page} - 1);
    auto* base = reinterpret_cast<std::uint8_t*>(first);
    const std::size_t length = last - first;
    if (std::optional<std::uint64_t> room = BackableMemory(); room && length + kBackMargin > *room) return false;
    // Only a hint: without transparent huge pages the range is backed with small pages.
    if (huge) PreferHugePages(base, length);
    BackHelpers::ForCaller().WriteEveryPage(base, length);
    return true;
  }

  void Release(void* at, std::size_t bytes) noexcept override {
    const std::size_t page = vane::PageSize();
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(std::uintptr_t{page} - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(std::uintptr_t{page} - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }

  // Asks for huge pages over the whole huge pages inside [block, block + bytes).
  void PreferHugePages(void* block, std::size_t bytes) noexcept override {
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t hugeFirst = (first + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
    const std::uintptr_t hugeLast = (first + bytes) & ~(std::uintptr_t{kHugePageBytes} - 1);
    if (hugeLast > hugeFirst) madvise(reinterpret_cast<void*>(hugeFirst), hugeLast - hugeFirst, MADV_HUGEPAGE);
  }

 private:
  // Memory left to the rest of the system beyond a stretch being backed.
  static constexpr std::uint64_t kBackMargin = std::uint64_t{16} << 20;
};

}  // namespace

BlockAllocator& SystemBlockAllocator() {
  static SystemAllocator allocator;
  return allocator;
}

std::optional<std::uint64_t> AvailableFromMeminfo(std::string_view meminfo) {
  std::optional<std::uint64_t> available = MeminfoField(meminfo, "MemAvailable");
  if (!available) return std::nullopt;
  std::uint64_t swap = MeminfoField(meminfo, "SwapFree").value_or(0);
  return swap > UINT64_MAX - *available ? UINT64_MAX : *available + swap;
}

std::optional<std::uint64_t> RoomUnderCgroupLimit(std::string_view memoryMax, std::string_view memoryCurrent) {
  if (Trim(memoryMax) == "max") return std::nullopt;
  std::optional<std::uint64_t> limit = ParseNumber(memoryMax);
  std::optional<std::uint64_t> current = ParseNumber(memoryCurrent);
  if (!limit || !current) return std::nullopt;
  return *current >= *limit ? 0 : *limit - *current;
}

std::optional<std::uint64_t> BackableMemory() {
  std::optional<std::uint64_t> room = AvailableFromMeminfo(ReadSmallFile("/proc/meminfo"));
  // The cgroup v2 line of /proc/self/cgroup is "0::<path>".
  std::string cgroups = ReadSmallFile("/proc/self/cgroup");
  std::size_t at = cgroups.find("0::");
  if (at != std::string::npos && (at == 0 || cgroups[at - 1] == '\n')) {
    std::size_t eol = cgroups.find('\n', at);
    std::string path = cgroups.substr(at + 3, eol == std::string::npos ? std::string::npos : eol - at - 3);
    std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    std::optional<std::uint64_t> cgroupRoom =
        RoomUnderCgroupLimit(ReadSmallFile(folder + "/memory.max"), ReadSmallFile(folder + "/memory.current"));
    if (cgroupRoom && (!room || *cgroupRoom < *room)) room = cgroupRoom;
  }
  return room;
}

}  // namespace zx
