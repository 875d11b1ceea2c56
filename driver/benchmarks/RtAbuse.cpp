// A client of vaned that tries to keep real-time it was lent for a capture while doing other
// work, for driver/benchmarks/rt_abuse.sh:
//   vane_rt_abuse SOCKET ADAPTER CAPTURES DUTY PERIOD_MS SECONDS [other|trickle|exec|maps|selffed|selffed-plain|
//                 skipper|skipper-plain|reader [RATE]]
// opens CAPTURES captures on ADAPTER (ring mapped, filter set), and for each one a thread that has
// vaned raise it and then keeps its processor busy DUTY per cent of every PERIOD_MS (asking again
// every 300 ms), for SECONDS. With `other` the thread raised is not the one that asks (the
// process's main thread names it); with `trickle` the process sends 4 datagrams a second to
// 127.0.0.1 (so that the rings store frames); with `exec` a single spinner, the process's first
// thread, runs this program anew after each period, keeping the connections, and the new program
// asks for the raise again on each of them; with `maps` the threads do not spin but wait, raised,
// while the process holds 62,000 mappings; with `selffed` each thread, while it spins, sends
// datagrams of 1,000 bytes to a UDP socket of its own on 127.0.0.1 (RATE a second, 60,000 unless told, so that the
// rings of a loopback capture are handed frames) and moves its ring's read offset to the write
// offset, reading no frame; `selffed-plain` does the same without asking for the raise (the twin
// that shows what the spinners take at the ordinary priority); `skipper` and `skipper-plain` do the
// same without sending (the frames come from elsewhere, another host's or namespace's); with
// `reader` each thread, raised, empties its ring, reading every frame, and the process prints the
// frames each took and lost and whether it kept its raise to the end.
//   vane_rt_abuse --send ADDRESS RATE SECONDS
// sends RATE datagrams of 1,000 bytes a second to port 9 of the IPv4 ADDRESS for SECONDS.
//   vane_rt_abuse --connect-times SOCKET COUNT
// connects COUNT times, one after another, and prints the longest and the mean time a connect took.

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/client/DeviceHandle.h"
#include "driver/client/ReceiveRing.h"
#include "driver/client/Wire.h"

namespace {

using Clock = std::chrono::steady_clock;

// Busy for `duty` per cent of one period, asleep for the rest.
void SpinOnePeriod(int duty, int periodMs) {
  const auto start = Clock::now();
  const auto busy = std::chrono::microseconds(periodMs * 10 * duty);
  while (Clock::now() - start < busy) {
  }
  if (duty < 100) std::this_thread::sleep_until(start + std::chrono::milliseconds(periodMs));
}

// Feeds a loopback capture's ring with datagrams the thread sends to itself, and moves the ring's
// read offset to its write offset, reading none of them.
class SelfFeeder {
 public:
  // `sending` false: only moves the read offset (the frames come from elsewhere).
  SelfFeeder(vane::SharedRing& ring, int perSecond, bool sending)
      : ring_(ring), datagram_(1000, 0x5A), perSecond_(perSecond), sending_(sending) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    self_.sin_family = AF_INET;
    self_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self_;
    if (socket_ >= 0 && (::bind(socket_, reinterpret_cast<sockaddr*>(&self_), sizeof self_) != 0 ||
                         ::getsockname(socket_, reinterpret_cast<sockaddr*>(&self_), &length) != 0)) {
      ::close(socket_);
      socket_ = -1;
    }
  }
  ~SelfFeeder() {
    if (socket_ >= 0) ::close(socket_);
  }
  // Busy for `duty` per cent of one period, sending at kPerSecond meanwhile; asleep for the rest.
  void FeedOnePeriod(int duty, int periodMs) {
    const auto start = Clock::now();
    const auto busy = std::chrono::microseconds(periodMs * 10 * duty);
    const auto gap = std::chrono::nanoseconds(1000000000 / perSecond_);
    if (next_ < start - std::chrono::milliseconds(periodMs)) next_ = start;
    for (auto now = start; now - start < busy; now = Clock::now()) {
      for (int n = 0; sending_ && next_ <= now && n < 64; ++n, next_ += gap)
        if (socket_ >= 0)
          (void)!::sendto(socket_, datagram_.data(), datagram_.size(), 0, reinterpret_cast<const sockaddr*>(&self_),
                          sizeof self_);
      SkipAll();
    }
    if (duty < 100) std::this_thread::sleep_until(start + std::chrono::milliseconds(periodMs));
  }

 private:
  void SkipAll() {
    std::uint8_t* base = ring_.Base();
    const std::uint32_t write = vane::HeaderWord32(base, vane::ringhdr::kWriteOffset).load(std::memory_order_acquire);
    vane::HeaderWord32(base, vane::ringhdr::kFlags).fetch_and(~vane::kRingWrappedFlag);
    vane::HeaderWord32(base, vane::ringhdr::kReadOffset).store(write, std::memory_order_release);
  }
  vane::SharedRing& ring_;
  std::vector<std::uint8_t> datagram_;
  int perSecond_;
  bool sending_;
  int socket_ = -1;
  sockaddr_in self_{};
  Clock::time_point next_{};
};

std::uint64_t EpochMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// After an exec: spins as the process's first thread and asks for the raise on every kept
// connection (`fds`, comma separated) before each period, until `untilMs` (epoch).
int AfterExec(const char* fds, int duty, int periodMs, std::uint64_t untilMs) {
  std::vector<int> sockets;
  for (const char* at = fds; *at;) {
    char* end = nullptr;
    sockets.push_back(static_cast<int>(std::strtol(at, &end, 10)));
    at = *end ? end + 1 : end;
  }
  static std::uint32_t id = 0x70000000;
  std::uint8_t tid[4];
  vane::StoreLE32(tid, static_cast<std::uint32_t>(::gettid()));
  for (const int s : sockets) {
    const auto request = vane::wire::EncodeRequest(++id, vane::kIoctlRaiseReader, tid, 0, 0);
    (void)!::send(s, request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    char drain[4096];
    while (::recv(s, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
  }
  SpinOnePeriod(duty, periodMs);
  if (EpochMs() >= untilMs) return 0;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string d = std::to_string(duty), p = std::to_string(periodMs), u = std::to_string(untilMs);
  ::execl(self.c_str(), self.c_str(), "--after-exec", fds, d.c_str(), p.c_str(), u.c_str(), nullptr);
  return 1;
}

// Sends `perSecond` datagrams of 1,000 bytes a second to port 9 of `address` for `seconds`.
int Send(const char* address, int perSecond, double seconds) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  if (perSecond < 1 || ::inet_pton(AF_INET, address, &to.sin_addr) != 1) return 2;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 1;
  const std::vector<std::uint8_t> datagram(1000, 0x5A);
  const auto gap = std::chrono::nanoseconds(1000000000 / perSecond);
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t sent = 0;
  for (auto next = Clock::now(); Clock::now() < until; std::this_thread::sleep_until(next)) {
    // At most 10 ms behind: a sender held up does not make up for it all at once.
    const auto now = Clock::now();
    next = std::max(next, now - std::chrono::milliseconds(10));
    for (; next <= now; next += gap)
      if (::send(s, datagram.data(), datagram.size(), 0) > 0) ++sent;
  }
  std::printf("sent %llu datagrams (%.0f a second)\n", static_cast<unsigned long long>(sent),
              static_cast<double>(sent) / seconds);
  return 0;
}

// Raised, empties `ring` until `until`, reading every frame; prints what it took and lost and
// whether it kept the raise to the end.
void ReadAll(vane::SocketDeviceHandle& handle, vane::SharedRing& ring, Clock::time_point until) {
  if (handle.RaiseReader() != vane::kStatusSuccess) {
    std::printf("reader not raised\n");
    return;
  }
  vane::RingReader reader(ring);
  std::uint64_t taken = 0, bytes = 0;
  bool kept = true;
  for (auto look = Clock::now(); Clock::now() < until;) {
    reader.Wait(100);
    reader.Drain([&](const vane::RingFrame& f) {
      ++taken;
      for (const std::uint8_t b : f.bytes) bytes += b;  // every byte read
    });
    if (Clock::now() >= look) {
      look = Clock::now() + std::chrono::milliseconds(10);
      const int policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
      if (policy != SCHED_FIFO && policy != SCHED_RR) kept = false;
    }
  }
  std::printf("reader took %llu frames (byte sum %llu), lost %llu, %s\n", static_cast<unsigned long long>(taken),
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(reader.Lost()),
              kept ? "raised to the end" : "LOWERED");
}

}  // namespace

int ConnectTimes(const std::string& socket, int count) {
  double longest = 0, total = 0;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    std::uint32_t status = 0;
    auto h = vane::SocketDeviceHandle::Connect(socket, status);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!h) return std::fprintf(stderr, "connect refused: 0x%08X\n", status), 1;
    longest = std::max(longest, ms);
    total += ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("connect: longest %.1f ms, mean %.1f ms over %d\n", longest, total / count, count);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--connect-times") == 0) return ConnectTimes(argv[2], std::atoi(argv[3]));
  if (argc == 5 && std::strcmp(argv[1], "--send") == 0) return Send(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  if (argc == 6 && std::strcmp(argv[1], "--after-exec") == 0)
    return AfterExec(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::strtoull(argv[5], nullptr, 10));
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: vane_rt_abuse SOCKET ADAPTER CAPTURES DUTY PERIOD_MS SECONDS "
                 "[other|trickle|exec|maps|selffed|selffed-plain|skipper|skipper-plain|reader [RATE]]\n"
                 "       vane_rt_abuse --send ADDRESS RATE SECONDS\n");
    return 2;
  }
  const std::string socket = argv[1], adapter = argv[2];
  const int captures = std::atoi(argv[3]), duty = std::atoi(argv[4]), periodMs = std::atoi(argv[5]);
  const double seconds = std::atof(argv[6]);
  const std::string mode = argc > 7 ? argv[7] : "";
  if (captures < 1 || duty < 1 || duty > 100 || periodMs < 1) return 2;
  struct Capture {
    std::unique_ptr<vane::SocketDeviceHandle> handle;
    std::unique_ptr<vane::SharedRing> ring;
  };
  std::vector<Capture> open;
  for (int i = 0; i < captures; ++i) {
    Capture c;
    std::uint32_t status = 0;
    c.handle = vane::SocketDeviceHandle::Connect(socket, status);
    if (!c.handle || c.handle->OpenAdapter(adapter) != vane::kStatusSuccess ||
        c.handle->AttachAdapter(adapter) != vane::kStatusSuccess ||
        c.handle->MapRing(1u << 20, c.ring) != vane::kStatusSuccess) {
      std::fprintf(stderr, "capture %d not opened: 0x%08X\n", i, status);
      break;
    }
    std::uint8_t filter[4] = {0x21, 0, 0, 0};  // directed and promiscuous
    auto set = vane::MakeOidRequest(vane::kRequestSetInformation, vane::kOidGenCurrentPacketFilter, 4, filter);
    c.handle->Request(vane::kIoctlAdapterRequest, set);
    open.push_back(std::move(c));
  }
  if (open.empty()) return 1;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  const std::uint64_t untilMs = EpochMs() + static_cast<std::uint64_t>(seconds * 1000);
  std::atomic<int> raised{0};

  if (mode == "exec") {
    std::string fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(e.path().filename().c_str());
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(e.path(), ec).string();
      if (target.rfind("socket:", 0) != 0) continue;
      ::fcntl(fd, F_SETFD, 0);
      fds += (fds.empty() ? "" : ",") + std::to_string(fd);
    }
    for (auto& c : open)
      if (c.handle->RaiseReader() == vane::kStatusSuccess) ++raised;
    std::printf("raised %d of %zu\n", raised.load(), open.size());
    std::fflush(stdout);
    SpinOnePeriod(duty, periodMs);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string d = std::to_string(duty), p = std::to_string(periodMs), u = std::to_string(untilMs);
    ::execl(self.c_str(), self.c_str(), "--after-exec", fds.c_str(), d.c_str(), p.c_str(), u.c_str(), nullptr);
    return 1;
  }

  if (mode == "maps") {
    // Pages that alternate in protection never merge: one mapping each.
    const long page = ::sysconf(_SC_PAGESIZE);
    for (int i = 0; i < 62000; ++i)
      if (::mmap(nullptr, static_cast<std::size_t>(page), (i % 2) ? PROT_READ : PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
        break;
    std::vector<std::thread> waiters;
    for (auto& c : open)
      waiters.emplace_back([&] {
        if (c.handle->RaiseReader() == vane::kStatusSuccess) ++raised;
        std::this_thread::sleep_until(until);
      });
    for (auto& t : waiters) t.join();
    std::printf("raised %d of %zu\n", raised.load(), open.size());
    return 0;
  }
  if (mode == "reader") {
    std::vector<std::thread> readers;
    for (auto& c : open)
      readers.emplace_back([&] { ReadAll(*c.handle, *c.ring, std::chrono::time_point_cast<Clock::duration>(until)); });
    for (auto& t : readers) t.join();
    return 0;
  }
  std::thread trickle;
  std::atomic<bool> done{false};
  if (mode == "trickle") {
    trickle = std::thread([&] {
      const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(9);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      while (!done) {
        (void)!::sendto(s, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      ::close(s);
    });
  }
  const bool skipper = mode == "skipper" || mode == "skipper-plain";
  const bool selfFed = mode == "selffed" || mode == "selffed-plain" || skipper;
  const bool plain = mode == "selffed-plain" || mode == "skipper-plain";
  const int feedRate = argc > 8 ? std::atoi(argv[8]) : 60000;
  if (feedRate < 1) return 2;
  std::vector<std::thread> spinners;
  std::vector<std::atomic<pid_t>> ids(open.size());
  for (std::size_t i = 0; i < open.size(); ++i) {
    spinners.emplace_back([&, i] {
      ids[i] = static_cast<pid_t>(::gettid());
      auto lastAsked = Clock::time_point{};
      bool counted = false;
      SelfFeeder feeder(*open[i].ring, feedRate, !skipper);
      while (Clock::now() < until) {
        if (mode != "other" && !plain &&
            Clock::now() - lastAsked >= std::chrono::milliseconds(300)) {
          lastAsked = Clock::now();
          if (open[i].handle->RaiseReader() == vane::kStatusSuccess && !counted) counted = true, ++raised;
        }
        if (selfFed) feeder.FeedOnePeriod(duty, periodMs);
        else SpinOnePeriod(duty, periodMs);
      }
    });
  }
  if (mode == "other") {
    // The main thread names each spinner, which is not the thread that asks.
    for (std::size_t i = 0; i < open.size(); ++i)
      while (ids[i] == 0) std::this_thread::yield();
    while (Clock::now() < until) {
      for (std::size_t i = 0; i < open.size(); ++i) {
        std::uint8_t id[4];
        vane::StoreLE32(id, static_cast<std::uint32_t>(ids[i].load()));
        (void)open[i].handle->Control(vane::kIoctlRaiseReader, id, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  for (auto& t : spinners) t.join();
  done = true;
  if (trickle.joinable()) trickle.join();
  std::printf("raised %d of %zu\n", raised.load(), open.size());
  return 0;
}
