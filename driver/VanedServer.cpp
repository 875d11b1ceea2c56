// The vaned daemon's socket server (see VanedServer.h).

#include "driver/VanedServer.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "driver/ReaderScheduling.h"
#include "driver/client/Pages.h"
#include "driver/client/Wire.h"
#include "platform/AppPaths.h"

namespace vane {

namespace {

// Answers waiting beyond these make the connection wait for its client before it reads more.
constexpr std::size_t kOutboxLimitBytes = 256 * 1024;
constexpr std::size_t kOutboxLimitDescriptors = 16;
// A ring that does not fit waits for connections that are winding down (their clients have hung
// up) to give their memory back: their threads let go within milliseconds, or seconds on a busy
// host where the kernel was still making a large ring for them. A wind-down that lets nothing go
// for this long is taken as stuck.
constexpr auto kWindDownStall = std::chrono::seconds(60);
// While a request waits so, its client hears this often that it is still under way.
constexpr auto kStillWorkingEvery = std::chrono::seconds(1);

// Raised readers are looked at this often: the processor time each has run since it was raised,
// less what its capture's frames earned (see kRaiseEarnPerFrame), is charged to its user's share
// of real-time (see kRaiseShareBurst) and to the share of all users together (kRaiseAllBurst); a
// thread that has gone is let go.
constexpr auto kReaderWatchEvery = std::chrono::milliseconds(50);
// What a raised thread may run for the frames its capture's ring was handed (counted by the
// driver as it stores them, not read from the ring's header, which the client may write): a
// reader that empties its ring takes about this for each frame and each byte, its wake-ups for
// frames that come one at a time and its capture buffer's first writes (the new buffer's pages)
// included: a reader woken for each of a few thousand frames a second took 5-8 us a frame, and an
// allowed user's reader took 0.5-0.9 processor seconds for the first second of 200,000 full-size
// frames a second into a new 1 GiB buffer on a busy host. So a reader that keeps up with its frames is charged nothing, at any
// rate and buffer size, while a thread that spins beside a trickle of frames earns next to
// nothing. What frames earned and the reader has not yet run is kept for it up to
// kRaiseEarnedHeld (a reader behind its ring runs after the frames came); a raised thread also
// runs kRaiseEarnWhileWaiting of each second for nothing (it wakes now and then with no frame).
// A frame handed to several captures of one user earns for each, so that a user who sends frames
// to its own captures cannot buy much real-time with little work: all of one user's raised
// threads together earn at most kRaiseEarnedByUser processor seconds a second (a little over
// what one reader can run, so that one kept busy all the time is not charged for the looks'
// jitter), kRaiseEarnedHeld at once.
//
// That bound is one user's: frames any user can make at will would let each of several users buy
// a processor with them. So the frames this host sent itself (those it sends on the adapter, and
// every frame of a loopback adapter: the driver tells them by the kernel's packet type) earn from
// one pool of all users together, kRaiseEarnedSentHere processor seconds a second, at most
// kRaiseSentHereHeld at once, besides the user's own bound; the pool pays only for run time that
// nothing else covered (what such frames are worth is kept for their reader up to kRaiseEarnedHeld),
// so a reader that lets them pass unread takes nothing from it. Their sender paid for them as much as
// their reader does, so a reader of them earns little; only frames that come from another host
// (or another network namespace), which no user makes at will on this one, earn as above.
//
// Yet a user may have such frames sent to it (another machine answering large pings, or one that
// cooperates), and every capture of an adapter is handed each of its frames: several users, each
// within its own bound, would together keep several processors at real-time. So all users' raised
// threads together earn from frames of other hosts at most what one user's may (kRaiseEarnedByUser
// a second, kRaiseEarnedHeld at once); at each look the users are served from that pool in the
// order of what they asked of it lately (a sum that fades with kRaiseAskedFade, taken as a rate),
// the one asking least first, so that a reader that keeps up with its frames beside threads that
// spin a processor each is paid in full. What the pool does not pay is run time its frames did not
// earn, charged to its user's share and to the share of all users like any.
constexpr double kRaiseEarnPerFrame = 10e-6;  // seconds
constexpr double kRaiseEarnPerByte = 2e-9;    // seconds
constexpr double kRaiseEarnedHeld = 0.25;     // seconds
constexpr double kRaiseEarnWhileWaiting = 0.002;
constexpr double kRaiseEarnedByUser = 1.1;
constexpr double kRaiseEarnedSentHere = 0.1;
constexpr double kRaiseSentHereHeld = 0.05;  // seconds
constexpr double kRaiseAskedFade = 1.0;      // seconds
// The real-time one user's raised threads may take together beyond what their frames earned, in
// processor seconds: at most kRaiseShareBurst at once, earned back at kRaiseShareRate processor
// seconds a second. A thread that keeps a processor busy (in one stretch or in many short ones)
// without frames to empty uses the share up within two seconds, however it spins and whichever of
// its user's threads it is.
constexpr double kRaiseShareBurst = 0.6;
constexpr double kRaiseShareRate = 0.05;
// A raise is charged this much when it is made and given back when it ends with the thread's time
// read, so that a thread that goes before the watch reads it (it may have run real-time for one
// look's interval unread) still costs what it may have taken, and raising again and again takes
// no more than the share. The share holds the advances of a user's eight captures at once.
constexpr double kRaiseAdvance = 0.05;
// A user whose threads used up the share is not raised again for this long, and earns nothing of
// it back meanwhile: after the bar it starts from what it had left (nothing, or a debt), so its
// first raise comes once it has earned the advance again and may take about that much. A user
// barred again within kRaiseBarRemembered of its last bar's end is barred twice as long as then,
// up to kRaiseBarLongest.
constexpr auto kRaiseBarAfterShare = std::chrono::seconds(30);
constexpr auto kRaiseBarLongest = std::chrono::minutes(8);
constexpr auto kRaiseBarRemembered = std::chrono::minutes(10);
// The real-time all users' raised threads may take together beyond what their frames earned:
// kRaiseAllBurst at once, earned back at kRaiseAllRate, so that several users (each within its
// own share) cannot together keep one processor busy. Only that run time is charged here (no
// advance). When it runs out, every user not yet barred whose raised threads lately ran more than
// their frames earned (a sum that fades with kRaiseRecentFade, over kRaiseRecentFloor and over
// kRaiseRecentSpared of the heaviest such sum) is lowered and barred at that look, whether or not
// it still has a thread raised, and what is still owed is forgotten: the users that take the
// share take no more than it and one look, and a reader that keeps up with its frames owes
// nothing here (or a trifle beside the others) and keeps its raise.
constexpr double kRaiseAllBurst = 0.6;
constexpr double kRaiseAllRate = 0.08;
constexpr double kRaiseRecentFade = 10.0;  // seconds
constexpr double kRaiseRecentFloor = 0.02;  // seconds
constexpr double kRaiseRecentSpared = 0.25;
// Whether a process still maps its capture's ring is looked at this often, on a thread of its own
// at the ordinary priority, reading its list of mappings for no more than kMapsReadBudget.
constexpr auto kMapsCheckEvery = std::chrono::seconds(1);
constexpr auto kMapsReadBudget = std::chrono::milliseconds(100);

// Gives a ring's pages back to the system, whoever still holds its descriptor or a mapping of it:
// the seals forbid resizing but not punching a hole. What a client touches there afterwards is
// its own memory, as with any memory it makes itself.
void TakeBackPages(UniqueFd& memory) {
  struct stat st {};
  if (memory.Valid() && ::fstat(memory.Get(), &st) == 0 && st.st_size > 0) {
    // To the end of the last page: a hole that ends inside a page only zeroes that page, and the
    // driver writes every page of a ring when it makes it.
    const auto page = static_cast<off_t>(PageSize());
    (void)::fallocate(memory.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, (st.st_size + page - 1) / page * page);
  }
  memory.Reset();
}

}  // namespace

struct VanedServer::Connection {
  UniqueFd socket;
  uid_t uid = 0;
  pid_t pid = 0;  // the client's process, as the socket's peer credentials gave it
  std::uint64_t processStart = 0;  // that process's start time, which tells it from a later one of the same id
  // Whether the handle's last packet filter that the adapter took asks for frames (guarded by the
  // server's lock): with a mapped ring, the connection runs a capture.
  bool filterOn = false;
  // The thread raised as the capture's reader (guarded by the server's lock): which raise it is,
  // the processor time it had run when it was last charged (nanoseconds); what the ring had handed
  // over by then, what those frames earned that the thread has not yet run (seconds) and when.
  std::optional<RaisedThread> reader;
  std::uint64_t readerSerial = 0;
  std::uint64_t runCharged = 0;
  std::uint64_t framesCharged = 0, bytesCharged = 0;
  std::uint64_t sentHereFramesCharged = 0, sentHereBytesCharged = 0;  // of those, the frames the host sent itself
  double sentHereWorth = 0;  // what those frames are worth that the pool of all users has not yet paid (seconds)
  double wireWorth = 0;      // what the frames from other hosts are worth that no pool has yet paid (seconds)
  double earned = 0;
  std::chrono::steady_clock::time_point earnedAt{};
  // What the connection's ring hands its reader, as the driver counts it (guarded by the server's
  // lock; set with ringMemory).
  std::shared_ptr<const RingHanded> ringHanded;
  bool administrator = false;
  // Ring memory booked for this connection's handle (guarded by the server's lock): its receive
  // ring, and the kernel's ring of its adapter while the handle wants frames.
  std::uint64_t ringBytes = 0;
  std::uint64_t kernelRingBytes = 0;
  const void* kernelRingAdapter = nullptr;  // the adapter whose kernel ring is booked
  // The memory of the connection's ring, kept so its pages can be taken back; `ringUnmapped`
  // once the ring is unmapped (still booked: its client may read the last records). Both
  // guarded by the server's lock.
  UniqueFd ringMemory;
  bool ringUnmapped = false;
  // Its slot no longer counts while its thread winds down (guarded by the server's lock): ended
  // by the server to make room for another connection, or its client has hung up.
  bool released = false;
  // Admitted into the reserve until its first bytes show that its client stays; then room is
  // made for it (guarded by the server's lock; set before its thread starts).
  bool provisional = false;
  // When the client last sent a byte (steady clock, nanoseconds): the idlest is ended first.
  std::atomic<std::int64_t> lastActive{std::chrono::steady_clock::now().time_since_epoch().count()};
  FileObject file;
  UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // an answer waits in the outbox

  struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::size_t sent = 0;
    std::vector<UniqueFd> fds;  // go with the first byte
  };
  std::mutex lock;
  std::deque<Outgoing> outbox;
  std::size_t outboxBytes = 0;
  std::size_t outboxFds = 0;
  bool ended = false;  // the serving thread has let go: answers are dropped

  // Queues the answer and writes what the socket takes now. Never waits for the client.
  void Reply(std::uint32_t id, std::uint32_t status, std::span<const std::uint8_t> output,
             std::vector<UniqueFd> fds = {}) {
    Outgoing message;
    message.bytes = wire::EncodeReply(id, status, output);
    message.fds = std::move(fds);
    std::lock_guard guard(lock);
    if (ended) return;
    outboxBytes += message.bytes.size();
    outboxFds += message.fds.size();
    outbox.push_back(std::move(message));
    Flush();
    if (!outbox.empty()) {
      const std::uint64_t one = 1;
      (void)!::write(wake.Get(), &one, sizeof one);
    }
  }

  // Writes queued answers until the socket takes no more. False once the client is gone.
  // Call with `lock` held.
  bool Flush() {
    while (!outbox.empty()) {
      Outgoing& m = outbox.front();
      std::vector<int> raw;
      if (m.sent == 0)
        for (const auto& fd : m.fds) raw.push_back(fd.Get());
      const ssize_t n =
          wire::SendOnce(socket.Get(), std::span(m.bytes).subspan(m.sent), raw, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      if (m.sent == 0) {
        outboxFds -= m.fds.size();
        m.fds.clear();  // the client has its own copies now
      }
      m.sent += static_cast<std::size_t>(n);
      outboxBytes -= static_cast<std::size_t>(n);
      if (m.sent == m.bytes.size()) outbox.pop_front();
    }
    return true;
  }
};

std::uint64_t RingBytesBooked(std::uint32_t dataSize) {
  const std::uint64_t page = PageSize();
  return (std::uint64_t{dataSize} + kRingHeaderSize + page - 1) / page * page;
}

std::uint64_t DefaultRingBytesTotal() {
  constexpr std::uint64_t kCeiling = 1ull << 30;
  struct sysinfo info {};
  if (::sysinfo(&info) != 0 || info.totalram == 0) return kCeiling;
  const std::uint64_t eighth = std::uint64_t{info.totalram} * info.mem_unit / 8;
  return std::min(kCeiling, eighth);
}

std::uint64_t RingBytesReservedOf(std::uint64_t total) { return total / 8; }

bool PeerIsAdministrator(uid_t uid) { return uid == 0 || uid == ::getuid(); }

bool PeerAllowed(uid_t uid, gid_t gid, const ServerOptions& options) {
  if (uid == 0 || uid == ::getuid() || options.allowedUids.count(uid)) return true;
  if (options.allowedGroups.empty()) return false;
  if (options.allowedGroups.count(gid)) return true;
  // The peer's other groups.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(pw.pw_name, gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::any_of(groups.begin(), groups.end(), [&](gid_t g) { return options.allowedGroups.count(g) > 0; });
}

VanedServer::VanedServer(Driver& driver, ServerOptions options)
    : driver_(driver), options_(std::move(options)), connectionEnded_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

VanedServer::~VanedServer() {
  {
    std::lock_guard lock(lock_);
    for (auto& c : connections_) ::shutdown(c->socket.Get(), SHUT_RDWR);
  }
  for (auto& w : workers_)
    if (w.thread.joinable()) w.thread.join();
  if (listener_.Valid()) ::unlink(options_.socketPath.c_str());
}

std::size_t VanedServer::Refused() const {
  std::lock_guard lock(lock_);
  return refused_;
}

std::size_t VanedServer::EndedForOthers() const {
  std::lock_guard lock(lock_);
  return endedForOthers_;
}

void VanedServer::LogLimited(const char* kind, uid_t uid, const std::string& line) {
  using Clock = std::chrono::steady_clock;
  LogPace& pace = logPace_[{kind, uid}];
  const auto now = Clock::now();
  if (pace.last != Clock::time_point{} && now - pace.last < std::chrono::seconds(1)) {
    ++pace.leftOut;
    return;
  }
  if (pace.leftOut)
    std::fprintf(stderr, "vaned: %s (%zu more like it left out since the last such line)\n", line.c_str(),
                 pace.leftOut);
  else
    std::fprintf(stderr, "vaned: %s\n", line.c_str());
  pace.last = now;
  pace.leftOut = 0;
}

std::uint64_t VanedServer::RingBytesLocked(const uid_t* uid) const {
  std::uint64_t held = 0;
  // A user's handles that want frames from one adapter rely on one kernel ring: booked once.
  std::map<std::pair<uid_t, const void*>, std::uint64_t> kernelRings;
  for (const auto& c : connections_) {
    if (uid && c->uid != *uid) continue;
    held += c->ringBytes;
    if (c->kernelRingBytes) {
      std::uint64_t& ring = kernelRings[{c->uid, c->kernelRingAdapter}];
      ring = std::max(ring, c->kernelRingBytes);
    }
  }
  for (const auto& [key, bytes] : kernelRings) held += bytes;
  return held;
}

std::uint64_t VanedServer::RingBytesHeld() const {
  std::lock_guard lock(lock_);
  return RingBytesLocked(nullptr);
}

std::uint64_t VanedServer::RingBytesHeldBy(uid_t uid) const {
  std::lock_guard lock(lock_);
  return RingBytesLocked(&uid);
}

std::uint64_t VanedServer::RingRoomLocked(Connection& connection) const {
  // Allowed users leave the administrators' part of the total.
  const std::uint64_t total =
      connection.administrator ? options_.ringBytesTotal
                               : options_.ringBytesTotal - std::min(options_.RingBytesReserved(), options_.ringBytesTotal);
  // The rings other adapters keep idle count as held until they go (the connection's own
  // adapter's is the one its capture takes over or replaces).
  const std::uint64_t user = RingBytesLocked(&connection.uid),
                      all = RingBytesLocked(nullptr) + driver_.IdleKernelRingBytes(&connection.file);
  return std::min(options_.ringBytesPerUser - std::min(user, options_.ringBytesPerUser), total - std::min(all, total));
}

bool VanedServer::WaitWindingDownLocked(std::unique_lock<PriorityLock>& lock, Connection& connection,
                                        std::uint32_t requestId, std::chrono::steady_clock::time_point& progress) {
  using Clock = std::chrono::steady_clock;
  const std::uint64_t before = bookingsLetGo_;
  for (;;) {
    // The same user's last capture, closed a moment ago, is the usual one: its thread may not
    // have noticed the hang-up yet, and its rings are let go as soon as it does.
    ReleaseHungUpLocked();
    const bool windingDown = std::any_of(connections_.begin(), connections_.end(), [&](const auto& c) {
      return c.get() != &connection && c->released && (c->ringBytes || c->kernelRingBytes);
    });
    // A client that has gone (its stop gave up on the start) waits for nothing more.
    if (!windingDown || connection.released) return false;
    const auto now = Clock::now();
    if (now - progress >= kWindDownStall) return false;
    const auto until = std::min(now + kStillWorkingEvery, progress + kWindDownStall);
    if (bookingLetGo_.wait_until(lock, until, [&] { return bookingsLetGo_ != before; })) {
      progress = Clock::now();
      return true;
    }
    // Still under way: said to the client, so that it keeps waiting for the answer.
    std::uint8_t id[4];
    StoreLE32(id, requestId);
    connection.Reply(wire::kNoticeId, wire::kStillWorking, id);
  }
}

void VanedServer::BookingLetGoLocked() {
  ++bookingsLetGo_;
  bookingLetGo_.notify_all();
}

bool VanedServer::LetIdleRingsGoUnlocked(std::unique_lock<PriorityLock>& lock, Connection& connection) {
  if (driver_.IdleKernelRingBytes(&connection.file) == 0) return false;
  // Outside lock_: letting a large ring go takes the kernel a while.
  lock.unlock();
  driver_.LetIdleKernelRingsGo();
  lock.lock();
  return true;
}

bool VanedServer::ReserveRing(Connection& connection, std::uint32_t requestId, std::uint64_t bytes) {
  std::unique_lock lock(lock_);
  auto progress = std::chrono::steady_clock::now();
  while (bytes > RingRoomLocked(connection))
    if (!LetIdleRingsGoUnlocked(lock, connection) && !WaitWindingDownLocked(lock, connection, requestId, progress)) {
      LogLimited("ring", connection.uid,
                 "a ring of " + std::to_string(bytes) + " bytes for uid " + std::to_string(connection.uid) +
                     " refused: over the ring memory budget");
      return false;
    }
  connection.ringBytes += bytes;
  return true;
}

bool VanedServer::ReserveKernelRing(Connection& connection, std::uint32_t requestId) {
  std::unique_lock lock(lock_);
  if (connection.kernelRingBytes != 0) return true;  // booked by an earlier filter that wanted frames
  const void* adapter = driver_.AttachedAdapterOf(connection.file);
  auto progress = std::chrono::steady_clock::now();
  for (;;) {
    // What another handle of the same user has booked for the same ring counts as room.
    std::uint64_t shared = 0;
    for (const auto& c : connections_)
      if (c->uid == connection.uid && c->kernelRingAdapter == adapter) shared = std::max(shared, c->kernelRingBytes);
    const std::uint64_t room = RingRoomLocked(connection) + shared;
    const std::uint64_t bytes = driver_.KernelRingBytes(connection.file, room);
    if (bytes <= room) {
      connection.kernelRingBytes = bytes;
      connection.kernelRingAdapter = adapter;
      return true;
    }
    if (!LetIdleRingsGoUnlocked(lock, connection) && !WaitWindingDownLocked(lock, connection, requestId, progress)) {
      LogLimited("kernel ring", connection.uid,
                 "a kernel ring of " + std::to_string(bytes) + " bytes for uid " + std::to_string(connection.uid) +
                     " refused: over the ring memory budget");
      return false;
    }
  }
}

bool VanedServer::Listen(std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (options_.socketPath.empty() || options_.socketPath.size() >= sizeof addr.sun_path) {
    error = "socket path is empty or too long";
    return false;
  }
  std::memcpy(addr.sun_path, options_.socketPath.c_str(), options_.socketPath.size() + 1);
  listener_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_.Valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(options_.socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "a file that is not a socket is in the way: " + options_.socketPath;
      listener_.Reset();
      return false;
    }
    ::unlink(options_.socketPath.c_str());
  }
  const bool open = !options_.allowedUids.empty() || !options_.allowedGroups.empty();
  mode_t old = ::umask(open ? 0111 : 0177);
  int rc = ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::listen(listener_.Get(), 16) != 0) {
    error = std::string("bind/listen ") + options_.socketPath + ": " + std::strerror(errno);
    listener_.Reset();
    return false;
  }
  return true;
}

void VanedServer::Run(int stopFd) {
  const auto started = std::chrono::steady_clock::now();
  bool hadClient = false;
  {
    std::lock_guard lock(lock_);
    watchStop_ = false;
  }
  std::thread watch([this] { WatchReaders(); });
  std::thread mappings([this] { WatchMappings(); });
  struct WatchEnd {
    VanedServer& server;
    std::thread& thread;
    std::thread& mappings;
    ~WatchEnd() {
      {
        std::lock_guard lock(server.lock_);
        server.watchStop_ = true;
      }
      server.watchWake_.notify_all();
      thread.join();
      mappings.join();
    }
  } watchEnd{*this, watch, mappings};
  for (;;) {
    int timeoutMs = -1;
    if (options_.exitWhenIdle) {
      std::lock_guard lock(lock_);
      if (hadClient && connections_.empty()) break;  // the last client has gone
      if (!hadClient) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (waited >= options_.firstClientWaitMs) break;  // nobody came
        timeoutMs = static_cast<int>(options_.firstClientWaitMs - waited);
      }
    }
    pollfd fds[3] = {{listener_.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}, {connectionEnded_.Get(), POLLIN, 0}};
    int n = ::poll(fds, 3, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (fds[2].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(connectionEnded_.Get(), &count, sizeof count);
    }
    ReapFinished();
    if (!(fds[0].revents & POLLIN)) continue;
    // Non-blocking: a client must never hold up a read or a write of the daemon.
    UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client.Valid()) continue;

    ucred cred{};
    socklen_t len = sizeof cred;
    bool allowed = ::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                   PeerAllowed(cred.uid, cred.gid, options_);
    std::uint32_t answer = allowed ? kStatusSuccess : kStatusAccessDenied;
    bool provisional = false;
    {
      std::lock_guard lock(lock_);
      std::string why = "not an allowed user";
      if (allowed) {
        // Clients that have hung up are not counted, however soon they come back.
        ReleaseHungUpLocked();
        answer = AdmitLocked(cred.uid, provisional, why);
      }
      if (answer != kStatusSuccess) {
        ++refused_;
        LogLimited("refused", cred.uid,
                   "a connection of uid " + std::to_string(cred.uid) + " refused: " + why);
      }
    }
    allowed = answer == kStatusSuccess;
    const auto hello = wire::EncodeHello(answer);
    // A fresh socket takes the twelve bytes at once; a client that shrank its buffer to less
    // gets no hello.
    if (wire::SendOnce(client.Get(), hello, {}, MSG_DONTWAIT) != static_cast<ssize_t>(hello.size())) continue;
    if (!allowed) continue;  // closed: the refused client gets nothing else

    auto connection = std::make_shared<Connection>();
    connection->socket = std::move(client);
    connection->uid = cred.uid;
    connection->pid = cred.pid;
    if (const auto process = ReadTaskTimes(AT_FDCWD, ("/proc/" + std::to_string(cred.pid) + "/stat").c_str()))
      connection->processStart = process->startTime;
    connection->administrator = PeerIsAdministrator(cred.uid);
    connection->provisional = provisional;
    if (!connection->wake.Valid()) continue;
    if (driver_.Create(connection->file) != kStatusSuccess) continue;
    std::lock_guard lock(lock_);
    connections_.push_back(connection);
    hadClient = true;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, connection, finished] {
                          Serve(connection);
                          *finished = true;
                        }),
                        finished});
  }
  std::lock_guard lock(lock_);
  for (auto& c : connections_) ::shutdown(c->socket.Get(), SHUT_RDWR);
}

std::map<uid_t, std::vector<VanedServer::Connection*>> VanedServer::HoldersLocked() const {
  std::map<uid_t, std::vector<Connection*>> holders;
  for (const auto& c : connections_)
    if (!c->released) holders[c->uid].push_back(c.get());
  return holders;
}

void VanedServer::ReleaseHungUpLocked() {
  std::vector<pollfd> fds;
  std::vector<Connection*> polled;
  for (const auto& c : connections_) {
    if (c->released) continue;
    fds.push_back({c->socket.Get(), 0, 0});  // POLLHUP is reported whatever is asked
    polled.push_back(c.get());
  }
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) polled[i]->released = true;
}

std::uint32_t VanedServer::AdmitLocked(uid_t uid, bool& provisional, std::string& why) {
  provisional = false;
  const bool administrator = PeerIsAdministrator(uid);
  const auto holders = HoldersLocked();
  std::size_t held = 0;
  for (const auto& [holder, list] : holders) held += list.size();
  const auto mineAt = holders.find(uid);
  const std::size_t mine = mineAt == holders.end() ? 0 : mineAt->second.size();
  // The last few slots are kept for the administrators.
  const std::size_t shared = options_.maxClients - std::min(options_.reservedClients, options_.maxClients);
  if (mine >= options_.maxClientsPerUser) {
    why = "it holds " + std::to_string(mine) + " connections, as many as one user may";
    return kStatusTooManyConnections;
  }
  if (administrator) {
    if (held < options_.maxClients) return kStatusSuccess;
    MakeRoomLocked(uid);
    const auto after = HoldersLocked();
    std::size_t left = 0;
    for (const auto& [holder, list] : after) left += list.size();
    if (left < held) return kStatusSuccess;
    why = "every slot is taken by the administrators";
    return kStatusNoFreeConnection;
  }
  if (held < shared) return kStatusSuccess;
  std::size_t users = mineAt == holders.end() ? 1 : 0;
  for (const auto& [holder, list] : holders)
    if (!PeerIsAdministrator(holder)) ++users;
  const std::size_t share = std::max<std::size_t>(1, shared / users);
  if (mine >= share) {
    why = "every slot is taken and it holds " + std::to_string(mine) + ", its fair share of " + std::to_string(share);
    return kStatusNoFreeConnection;
  }
  // Someone must give up a connection for it, but only once it shows that it stays: until then
  // it takes a slot of the reserve, one connection of a user at a time.
  bool morethanShare = false;
  for (const auto& [holder, list] : holders)
    if (!PeerIsAdministrator(holder) && holder != uid && list.size() > share) morethanShare = true;
  if (!morethanShare) {
    why = "every slot is taken and no allowed user holds more than its fair share";
    return kStatusNoFreeConnection;
  }
  if (mineAt != holders.end())
    for (const Connection* c : mineAt->second)
      if (c->provisional) {
        why = "its last connection is still waiting for room to be made";
        return kStatusNoFreeConnection;
      }
  provisional = true;
  return kStatusSuccess;
}

void VanedServer::MakeRoomLocked(uid_t uid) {
  const auto holders = HoldersLocked();
  std::size_t held = 0, users = 0;
  for (const auto& [holder, list] : holders) {
    held += list.size();
    if (!PeerIsAdministrator(holder)) ++users;
  }
  const std::size_t shared = options_.maxClients - std::min(options_.reservedClients, options_.maxClients);
  const bool administrator = PeerIsAdministrator(uid);
  if (!administrator && held <= shared) return;  // others have left meanwhile
  if (administrator && held < options_.maxClients) return;
  if (!administrator && holders.find(uid) == holders.end()) ++users;
  const std::size_t share = administrator ? 0 : std::max<std::size_t>(1, shared / std::max<std::size_t>(users, 1));
  // The allowed user holding the most, when that is more than its share, gives up one connection.
  const std::vector<Connection*>* most = nullptr;
  uid_t mostUid = 0;
  for (const auto& [holder, list] : holders)
    if (!PeerIsAdministrator(holder) && holder != uid && (!most || list.size() > most->size())) {
      most = &list;
      mostUid = holder;
    }
  if (!most || most->size() <= share) return;
  // Captures last, then the one that has sent nothing for longest.
  auto capturing = [](const Connection* c) { return c->ringMemory.Valid() && !c->ringUnmapped; };
  Connection* idlest = *std::min_element(most->begin(), most->end(), [&](const Connection* a, const Connection* b) {
    if (capturing(a) != capturing(b)) return !capturing(a);
    return a->lastActive.load(std::memory_order_relaxed) < b->lastActive.load(std::memory_order_relaxed);
  });
  idlest->released = true;
  ++endedForOthers_;
  // Told why before it ends; a client that does not read its answers may miss it.
  idlest->Reply(wire::kNoticeId, kStatusEndedForAnotherUser, {});
  ::shutdown(idlest->socket.Get(), SHUT_RDWR);
  LogLimited("room", uid,
             "a connection of uid " + std::to_string(mostUid) + (capturing(idlest) ? " (capturing)" : "") +
                 " ended to make room for uid " + std::to_string(uid) + ": " + std::to_string(most->size()) +
                 " connections over a fair share of " + std::to_string(share));
}

void VanedServer::Settle(Connection& connection) {
  std::lock_guard lock(lock_);
  if (!connection.provisional) return;
  connection.provisional = false;
  if (!connection.released) MakeRoomLocked(connection.uid);
}

bool VanedServer::CapturingLocked(const Connection& connection) {
  return connection.ringMemory.Valid() && !connection.ringUnmapped && connection.filterOn;
}

std::uint32_t VanedServer::RaiseReaderLocked(Connection& connection, std::uint32_t tid) {
  const std::string who = "uid " + std::to_string(connection.uid) + " (pid " + std::to_string(connection.pid) + ")";
  if (!CapturingLocked(connection)) {
    LogLimited("raise", connection.uid, "a reader of " + who + " not raised: its connection runs no capture");
    return kStatusUnsuccessful;
  }
  const auto now = std::chrono::steady_clock::now();
  RaiseShare& share = RaiseShareLocked(connection.uid, now);
  const bool sameReader = connection.reader && !connection.reader->strayed &&
                          static_cast<std::uint32_t>(connection.reader->tid) == tid &&
                          StillTheSameThread(*connection.reader);
  if (!sameReader && (now < share.barredUntil || share.left < kRaiseAdvance)) {
    LogLimited("raise", connection.uid,
               "a reader of " + who + " not raised: " +
                   (now < share.barredUntil ? "this user's raised threads were lowered for the real-time they took, "
                                              "and it is barred for " +
                                                  std::to_string(std::chrono::ceil<std::chrono::seconds>(
                                                                     share.barredUntil - now)
                                                                     .count()) +
                                                  " s more"
                                            : "this user's raised threads used up their share of real-time"));
    return kStatusUnsuccessful;
  }
  if (!InOurPidNamespace(connection.pid)) {
    LogLimited("raise", connection.uid, "a reader of " + who + " not raised: the client runs in another PID namespace");
    return kStatusAccessDenied;
  }
  // One raised reader a connection: a thread named again stays raised; one raised before for a
  // reader that has gone gets the ordinary scheduling back first.
  if (sameReader) return kStatusSuccess;
  LowerReaderLocked(connection, "its connection named another reader");
  RaisedThread raised;
  const std::uint32_t status = RaiseClientThread(connection.pid, connection.uid, connection.processStart, tid, raised);
  // A raise that may have landed on the task that took the id of a thread gone meanwhile is kept
  // as this connection's, to be watched and lowered as any.
  if (status != kStatusSuccess && !raised.strayed) return status;
  if (raised.strayed)
    LogLimited("raise", connection.uid,
               "a reader of " + who + " went while it was raised; the thread " + std::to_string(raised.tid) +
                   " of pid " + std::to_string(raised.pid) + " that took its id is watched as raised");
  connection.runCharged = ReadRunTimeNs(raised.task.Get()).value_or(0);
  connection.reader = std::move(raised);
  connection.readerSerial = ++raiseSerial_;
  const RingHanded* handed = connection.ringHanded.get();
  connection.framesCharged = handed ? handed->frames.load(std::memory_order_relaxed) : 0;
  connection.bytesCharged = handed ? handed->bytes.load(std::memory_order_relaxed) : 0;
  connection.sentHereFramesCharged = handed ? handed->sentHereFrames.load(std::memory_order_relaxed) : 0;
  connection.sentHereBytesCharged = handed ? handed->sentHereBytes.load(std::memory_order_relaxed) : 0;
  connection.earned = 0;
  connection.sentHereWorth = 0;
  connection.wireWorth = 0;
  connection.earnedAt = now;
  share.left -= kRaiseAdvance;
  watchWake_.notify_all();  // the watch starts looking at it
  return status;
}

void VanedServer::LowerReaderLocked(Connection& connection, const char* why) {
  if (!connection.reader) return;
  const RaisedThread& raised = *connection.reader;
  // A thread that ran a new program carries the raise as its process's first thread, unless
  // another connection raised that one itself.
  const bool leaderFree = std::none_of(connections_.begin(), connections_.end(), [&](const auto& c) {
    return c.get() != &connection && c->reader && c->reader->pid == raised.pid && c->reader->tid == raised.pid;
  });
  // Two connections of one process may name one thread: it stays raised while either captures.
  const bool shared = std::any_of(connections_.begin(), connections_.end(), [&](const auto& c) {
    return c.get() != &connection && c->reader && c->reader->tid == raised.tid &&
           c->reader->startTime == raised.startTime && c->reader->pid == raised.pid;
  });
  // What it ran since it was last charged; a thread already gone keeps the advance charged.
  if (const auto run = ReadRunTimeNs(raised.task.Get()))
    ChargeRaiseLocked(connection.uid, UnearnedLocked(connection, *run, std::chrono::steady_clock::now()), true);
  if (!shared) LowerClientThread(raised, leaderFree);
  const double left = RaiseShareLocked(connection.uid, std::chrono::steady_clock::now()).left;
  LogLimited("lower", connection.uid,
             "the reader thread " + std::to_string(raised.tid) + " of uid " + std::to_string(connection.uid) +
                 " lowered: " + why + " (its user's share of real-time left: " +
                 std::to_string(static_cast<long>(left * 1000)) + " ms)");
  connection.reader.reset();
}

namespace {

// Earns `share` back up to `now` at `rate` processor seconds a second, up to `burst`; a share earns
// nothing while it is barred.
template <typename Share>
void EarnShare(Share& share, std::chrono::steady_clock::time_point now, double burst, double rate) {
  const auto from = std::max(share.earnedAt, share.barredUntil);
  if (now > from) share.left = std::min(burst, share.left + rate * std::chrono::duration<double>(now - from).count());
  share.earnedAt = now;
}

// A share of all users: full at its first use, then earned back like any share.
template <typename Share>
Share& EarnSharedShare(Share& share, std::chrono::steady_clock::time_point now, double burst, double rate) {
  if (share.earnedAt == std::chrono::steady_clock::time_point{}) {
    share.left = burst;
    share.earnedAt = now;
  }
  EarnShare(share, now, burst, rate);
  return share;
}

}  // namespace

VanedServer::RaiseShare& VanedServer::RaiseShareLocked(uid_t uid, std::chrono::steady_clock::time_point now) {
  auto [at, fresh] = raiseShares_.try_emplace(uid);
  RaiseShare& share = at->second;
  if (fresh) {
    share.left = kRaiseShareBurst;
    share.earnedAt = now;
  }
  EarnShare(share, now, kRaiseShareBurst, kRaiseShareRate);
  if (share.recentAt != std::chrono::steady_clock::time_point{})
    share.recent *= std::exp(-std::chrono::duration<double>(now - share.recentAt).count() / kRaiseRecentFade);
  share.recentAt = now;
  return share;
}

VanedServer::PendingCharge VanedServer::TakeRunLocked(Connection& connection, std::uint64_t runNs,
                                                      std::chrono::steady_clock::time_point now) {
  PendingCharge charge;
  charge.connection = &connection;
  charge.ran = static_cast<double>(runNs > connection.runCharged ? runNs - connection.runCharged : 0) / 1e9;
  connection.runCharged = std::max(connection.runCharged, runNs);
  charge.earned = connection.earned;
  // A strayed raise takes no frames of the capture: all it runs is charged.
  if (const RingHanded* handed = connection.ringHanded.get(); handed && !connection.reader->strayed) {
    // A ring mapped anew counts from 0.
    auto since = [](std::uint64_t count, std::uint64_t& charged) {
      const std::uint64_t added = count >= charged ? count - charged : count;
      charged = count;
      return added;
    };
    auto worth = [](std::uint64_t frames, std::uint64_t bytes) {
      return static_cast<double>(frames) * kRaiseEarnPerFrame + static_cast<double>(bytes) * kRaiseEarnPerByte;
    };
    const std::uint64_t hereFrames =
        since(handed->sentHereFrames.load(std::memory_order_acquire), connection.sentHereFramesCharged);
    const std::uint64_t hereBytes =
        since(handed->sentHereBytes.load(std::memory_order_acquire), connection.sentHereBytesCharged);
    const std::uint64_t newFrames = since(handed->frames.load(std::memory_order_relaxed), connection.framesCharged);
    const std::uint64_t newBytes = since(handed->bytes.load(std::memory_order_relaxed), connection.bytesCharged);
    // Of the frames since the last charge, those sent here earn from the pool of all users. (The
    // counts are read apart: a frame the driver was counting meanwhile may earn as one from another
    // host, at most one a ring at each look.)
    const std::uint64_t fromHereFrames = std::min(hereFrames, newFrames);
    const std::uint64_t fromHereBytes = std::min(hereBytes, newBytes);
    connection.wireWorth =
        std::min(kRaiseEarnedHeld, connection.wireWorth + worth(newFrames - fromHereFrames, newBytes - fromHereBytes));
    connection.sentHereWorth = std::min(kRaiseEarnedHeld, connection.sentHereWorth + worth(fromHereFrames, fromHereBytes));
  }
  if (now > connection.earnedAt)
    charge.earned += kRaiseEarnWhileWaiting * std::chrono::duration<double>(now - connection.earnedAt).count();
  connection.earnedAt = std::max(connection.earnedAt, now);
  return charge;
}

void VanedServer::PayFromWireLocked(std::vector<PendingCharge>& charges, std::chrono::steady_clock::time_point now) {
  // What each charge asks of frames from other hosts: run time nothing paid yet, up to their worth.
  auto asks = [](const PendingCharge& c) {
    return std::max(0.0, std::min(c.ran - c.earned, c.connection->wireWorth));
  };
  struct Asker {
    uid_t uid;
    double asked = 0;  // at this look, within the user's own bound
    double lately = 0;  // processor seconds a second lately
  };
  std::vector<Asker> askers;
  for (const PendingCharge& c : charges) {
    const uid_t uid = c.connection->uid;
    auto at = std::find_if(askers.begin(), askers.end(), [&](const Asker& a) { return a.uid == uid; });
    if (at == askers.end()) at = askers.insert(askers.end(), Asker{uid});
    at->asked += asks(c);
  }
  for (Asker& a : askers) {
    RaiseShare& share = RaiseShareLocked(a.uid, now);
    if (share.earnableAt == std::chrono::steady_clock::time_point{}) share.earnable = kRaiseEarnedHeld;
    else if (now > share.earnableAt)
      share.earnable = std::min(kRaiseEarnedHeld, share.earnable + kRaiseEarnedByUser *
                                                                       std::chrono::duration<double>(now - share.earnableAt).count());
    share.earnableAt = now;
    a.asked = std::min(a.asked, std::max(0.0, share.earnable));
    // The faded sum as a rate: over the fade's span, or over the time since the user first asked
    // while that is shorter (a user that just came asks as much as its first looks show).
    if (share.wireAskedSince == std::chrono::steady_clock::time_point{}) share.wireAskedSince = share.wireAskedAt = now;
    share.wireAsked = share.wireAsked * std::exp(-std::chrono::duration<double>(now - share.wireAskedAt).count() /
                                                 kRaiseAskedFade) +
                      a.asked;
    share.wireAskedAt = now;
    const double age = std::max(std::chrono::duration<double>(kReaderWatchEvery).count(),
                                std::chrono::duration<double>(now - share.wireAskedSince).count());
    a.lately = share.wireAsked / (kRaiseAskedFade * (1 - std::exp(-age / kRaiseAskedFade)));
  }
  std::stable_sort(askers.begin(), askers.end(), [](const Asker& x, const Asker& y) {
    return x.lately != y.lately ? x.lately < y.lately : x.uid < y.uid;
  });
  RaiseShare& pool = FromWireLocked(now);
  for (const Asker& a : askers) {
    double paid = std::min(a.asked, std::max(0.0, pool.left));
    pool.left -= paid;
    RaiseShareLocked(a.uid, now).earnable -= paid;
    for (PendingCharge& c : charges) {
      if (c.connection->uid != a.uid || paid <= 0) continue;
      const double part = std::min(paid, asks(c));
      c.earned += part;
      c.connection->wireWorth -= part;
      paid -= part;
    }
  }
}

double VanedServer::FinishChargeLocked(PendingCharge& charge, std::chrono::steady_clock::time_point now) {
  Connection& connection = *charge.connection;
  double earned = charge.earned;
  const double ran = charge.ran;
  // The pool pays only for run time nothing else covered: a reader that lets such frames pass
  // without running for them keeps their worth (a while) but takes nothing from other users.
  if (connection.sentHereWorth > 0 && ran > earned) {
    RaiseShare& share = RaiseShareLocked(connection.uid, now);
    RaiseShare& pool = SentHereLocked(now);
    const double byHere =
        std::min({ran - earned, connection.sentHereWorth, std::max(0.0, pool.left), std::max(0.0, share.earnable)});
    share.earnable -= byHere;
    pool.left -= byHere;
    connection.sentHereWorth -= byHere;
    earned += byHere;
  }
  connection.earned = std::min(kRaiseEarnedHeld, std::max(0.0, earned - ran));
  return std::max(0.0, ran - earned);
}

double VanedServer::UnearnedLocked(Connection& connection, std::uint64_t runNs,
                                   std::chrono::steady_clock::time_point now) {
  std::vector<PendingCharge> charges{TakeRunLocked(connection, runNs, now)};
  PayFromWireLocked(charges, now);
  return FinishChargeLocked(charges.front(), now);
}

void VanedServer::ChargeRaiseLocked(uid_t uid, double ran, bool ended) {
  const auto now = std::chrono::steady_clock::now();
  RaiseShare& share = RaiseShareLocked(uid, now);
  share.left -= ran;
  share.recent += ran;
  if (ended) share.left += kRaiseAdvance;
  AllRaisedLocked(now).left -= ran;
}

VanedServer::RaiseShare& VanedServer::SentHereLocked(std::chrono::steady_clock::time_point now) {
  return EarnSharedShare(sentHere_, now, kRaiseSentHereHeld, kRaiseEarnedSentHere);
}

VanedServer::RaiseShare& VanedServer::FromWireLocked(std::chrono::steady_clock::time_point now) {
  return EarnSharedShare(fromWire_, now, kRaiseEarnedHeld, kRaiseEarnedByUser);
}

VanedServer::RaiseShare& VanedServer::AllRaisedLocked(std::chrono::steady_clock::time_point now) {
  return EarnSharedShare(allRaised_, now, kRaiseAllBurst, kRaiseAllRate);
}

void VanedServer::BarLocked(uid_t uid, std::chrono::steady_clock::time_point now, const char* why) {
  RaiseShare& share = RaiseShareLocked(uid, now);
  const bool again = share.barredUntil != std::chrono::steady_clock::time_point{} &&
                     now - share.barredUntil < kRaiseBarRemembered;
  share.bar = again ? std::min<std::chrono::steady_clock::duration>(share.bar * 2, kRaiseBarLongest)
                    : std::chrono::steady_clock::duration(kRaiseBarAfterShare);
  share.barredUntil = now + share.bar;
  for (const auto& c : connections_)
    if (c->uid == uid && c->reader) LowerReaderLocked(*c, why);
  // The advances given back do not count: what is left after the bar is what was left now.
  share.left = std::min(share.left, 0.0);
  LogLimited("bar", uid,
             "uid " + std::to_string(uid) + " not raised again for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(share.bar).count()) + " s");
}

VanedServer::PriorityLock::PriorityLock() {
  pthread_mutexattr_t attributes;
  ::pthread_mutexattr_init(&attributes);
  ::pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  ::pthread_mutex_init(&mutex_, &attributes);
  ::pthread_mutexattr_destroy(&attributes);
}

VanedServer::PriorityLock::~PriorityLock() { ::pthread_mutex_destroy(&mutex_); }

void VanedServer::PriorityLock::lock() {
  if (const int rc = ::pthread_mutex_lock(&mutex_); rc != 0) throw std::system_error(rc, std::generic_category());
}

void VanedServer::PriorityLock::unlock() { ::pthread_mutex_unlock(&mutex_); }

bool VanedServer::PriorityLock::try_lock() { return ::pthread_mutex_trylock(&mutex_) == 0; }

void VanedServer::WatchReaders() {
  // Above every thread vaned raises, all the time, so that raised threads that keep every
  // processor busy cannot hold up the watch that lowers them; the lock it takes passes the
  // priority on to whoever holds it. Where vaned may not, the watch still runs, later.
  sched_param above{};
  above.sched_priority = ::sched_get_priority_min(SCHED_FIFO) + 1;
  (void)::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &above);
  // What the watch reads of one raised reader, read outside the lock every user needs.
  struct Look {
    std::shared_ptr<Connection> connection;
    std::uint64_t serial = 0;
    RaisedThread thread;  // a copy, its folder's descriptor its own
    bool same = false;
    std::optional<std::uint64_t> run;
  };
  std::unique_lock lock(lock_);
  while (NextLookLocked(lock, kReaderWatchEvery)) {
    std::vector<Look> looks;
    for (const auto& c : connections_) {
      if (!c->reader) continue;
      Look look;
      look.connection = c;
      look.serial = c->readerSerial;
      look.thread = CopyOfReaderLocked(*c);
      looks.push_back(std::move(look));
    }
    lock.unlock();
    for (Look& look : looks) {
      look.run = ReadRunTimeNs(look.thread.task.Get());
      look.same = StillTheSameThread(look.thread);
    }
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    std::set<uid_t> charged;
    // Every reader's run time is taken before any is paid for: the frames from other hosts pay
    // for all users' readers at the look together.
    std::vector<PendingCharge> pending;
    for (Look& look : looks) {
      Connection& c = *look.connection;
      if (!c.reader || c.readerSerial != look.serial) continue;  // lowered or raised anew meanwhile
      if (look.run && look.same) pending.push_back(TakeRunLocked(c, *look.run, now));
    }
    PayFromWireLocked(pending, now);
    for (PendingCharge& charge : pending) {
      ChargeRaiseLocked(charge.connection->uid, FinishChargeLocked(charge, now), false);
      charged.insert(charge.connection->uid);
    }
    for (Look& look : looks) {
      Connection& c = *look.connection;
      if (c.reader && c.readerSerial == look.serial && !look.same) LowerReaderLocked(c, "its thread ended or ran a new program");
    }
    for (const uid_t uid : charged)
      if (RaiseShareLocked(uid, now).left < 0)
        BarLocked(uid, now, "its user's raised threads used up their share of real-time");
    if (RaiseShare& all = AllRaisedLocked(now); all.left < 0) {
      // Every user not yet barred whose raised threads ran more than their frames earned lately,
      // whether or not it still has one raised (it may have ended its capture just now).
      // Those that owe little beside the heaviest (a reader's few milliseconds beside spinners'
      // hundreds) are spared this time.
      double heaviest = 0;
      for (auto& [uid, unused] : raiseShares_)
        if (const RaiseShare& share = RaiseShareLocked(uid, now); now >= share.barredUntil)
          heaviest = std::max(heaviest, share.recent);
      std::vector<uid_t> owing;
      for (auto& [uid, unused] : raiseShares_) {
        const RaiseShare& share = RaiseShareLocked(uid, now);
        if (now >= share.barredUntil && share.recent > std::max(kRaiseRecentFloor, heaviest * kRaiseRecentSpared))
          owing.push_back(uid);
      }
      for (const uid_t uid : owing)
        BarLocked(uid, now, "all users' raised threads used up the real-time lent to them all beyond what their "
                            "frames earned, and this user's ran beyond theirs lately");
      all.left = std::max(all.left, 0.0);
    }
  }
}

bool VanedServer::NextLookLocked(std::unique_lock<PriorityLock>& lock, std::chrono::milliseconds every) {
  watchWake_.wait(lock, [&] { return watchStop_ || AnyRaisedLocked(); });
  return !watchWake_.wait_for(lock, every, [&] { return watchStop_; });
}

bool VanedServer::AnyRaisedLocked() const {
  return std::any_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->reader.has_value(); });
}

RaisedThread VanedServer::CopyOfReaderLocked(const Connection& connection) {
  RaisedThread copy;
  copy.pid = connection.reader->pid;
  copy.tid = connection.reader->tid;
  copy.startTime = connection.reader->startTime;
  copy.owner = connection.reader->owner;
  copy.task = UniqueFd(::fcntl(connection.reader->task.Get(), F_DUPFD_CLOEXEC, 0));
  return copy;
}

void VanedServer::WatchMappings() {
  // At the ordinary priority: a long list of mappings takes a while to read. A raised thread
  // whose process ran a new program keeps being charged by the watch meanwhile.
  struct Look {
    std::shared_ptr<Connection> connection;
    std::uint64_t serial = 0;
    RaisedThread thread;
    UniqueFd ring;
    bool maps = true;
  };
  std::unique_lock lock(lock_);
  while (NextLookLocked(lock, kMapsCheckEvery)) {
    std::vector<Look> looks;
    for (const auto& c : connections_) {
      if (!c->reader || c->reader->strayed || !c->ringMemory.Valid()) continue;
      Look look;
      look.connection = c;
      look.serial = c->readerSerial;
      look.thread = CopyOfReaderLocked(*c);
      look.ring = UniqueFd(::fcntl(c->ringMemory.Get(), F_DUPFD_CLOEXEC, 0));
      looks.push_back(std::move(look));
    }
    lock.unlock();
    for (Look& look : looks)
      look.maps = !StillTheSameThread(look.thread) ||
                  ProcessMapsMemory(look.thread.pid, look.ring, std::chrono::steady_clock::now() + kMapsReadBudget);
    lock.lock();
    for (Look& look : looks) {
      Connection& c = *look.connection;
      if (!c.reader || c.readerSerial != look.serial || look.maps) continue;
      LowerReaderLocked(c, "its process no longer maps the capture's ring (it ran a new program), or its "
                           "list of mappings is too long to read");
    }
  }
}

void VanedServer::ReapFinished() {
  std::list<Worker> done;
  {
    std::lock_guard lock(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->finished) done.splice(done.end(), workers_, it++);
      else ++it;
    }
  }
  for (auto& w : done) w.thread.join();
}

void VanedServer::Serve(const std::shared_ptr<Connection>& connection) {
  using Clock = std::chrono::steady_clock;
  const int fd = connection->socket.Get();
  std::uint8_t header[wire::kRequestHeaderSize];
  std::size_t headerGot = 0;
  IrpPtr irp;                  // the request whose input is arriving
  std::uint32_t id = 0;
  std::size_t inputGot = 0;
  bool descriptorsCame = false;  // the client attached descriptors to this request
  std::uint32_t descriptorCount = 0;  // the descriptors its header announces
  // First byte of the request under way; until the first whole request, the time of accepting
  // (an administrator's connection may wait for its first request as long as it likes).
  std::optional<Clock::time_point> started;
  if (!connection->administrator) started = Clock::now();
  bool settled = !connection->provisional;  // set before this thread started

  // Takes a whole request: dispatched, or answered at once when it is refused.
  auto dispatch = [&] {
    IrpPtr done = std::move(irp);
    if (descriptorsCame || descriptorCount != 0) {
      connection->Reply(id, kStatusInvalidParameter, {});  // the daemon takes no descriptors
      return;
    }
    if (done->code == kIoctlRaiseReader) {
      const zw::ByteView input(done->buffer.data(), std::min<std::size_t>(done->buffer.size(), done->inputLength));
      std::uint32_t status = kStatusInvalidParameter;
      if (input.size() == 4) {
        std::lock_guard lock(lock_);
        status = RaiseReaderLocked(*connection, *input.LE32(0));
      }
      connection->Reply(id, status, {});
      return;
    }
    // A ring is booked against its user's and the daemon's shares before the driver makes it.
    // The client holds the ring's memory as long as it likes, so the booking stays after an
    // unmap (the client may still read the last records) until the connection maps another ring
    // or ends; then the old ring's pages are taken back and its booking goes. A map that fails
    // gives its booking back at once.
    std::uint64_t booked = 0;
    bool unmap = false;
    if (done->code == kIoctlMapRing) {
      if (done->inputLength == 0) {
        unmap = true;
      } else if (done->inputLength == 4) {
        {
          std::lock_guard lock(lock_);
          if (connection->ringUnmapped) {
            TakeBackPages(connection->ringMemory);
            connection->ringUnmapped = false;
            connection->ringBytes = 0;
          }
        }
        booked = RingBytesBooked(zw::ByteView(done->buffer.data(), done->buffer.size()).LE32(0).value_or(0));
        if (!ReserveRing(*connection, id, booked)) {
          connection->Reply(id, kStatusQuotaExceeded, {});
          return;
        }
      }
    }
    // The kernel's ring an adapter makes once a handle wants frames is booked the same way, by
    // every handle that wants frames (each capture relies on it), from its first packet filter
    // that wants frames until it sets the filter 0 (the ring goes once no handle wants frames)
    // or ends. A ring still to be made is made to fit the room left.
    enum class KernelRing { kNone, kBooked, kLetGo } kernelRing = KernelRing::kNone;
    const zw::ByteView block(done->buffer.data(), std::min<std::size_t>(done->buffer.size(), done->inputLength));
    std::optional<std::uint32_t> filter;  // a packet filter on its way to the adapter
    if (done->code == kIoctlAdapterRequest && block.LE32(oidreq::kType).value_or(0) == kRequestSetInformation &&
        block.LE32(oidreq::kOid).value_or(0) == kOidGenCurrentPacketFilter && block.LE32(oidreq::kData)) {
      filter = *block.LE32(oidreq::kData);
      if (*filter == 0) {
        kernelRing = KernelRing::kLetGo;
      } else {
        bool first = false;
        {
          std::lock_guard lock(lock_);
          first = connection->kernelRingBytes == 0;
        }
        if (!ReserveKernelRing(*connection, id)) {
          connection->Reply(id, kStatusQuotaExceeded, {});
          return;
        }
        if (first) kernelRing = KernelRing::kBooked;
      }
    }
    std::weak_ptr<Connection> weak = connection;
    done->completion = [this, weak, replyId = id, booked, unmap, kernelRing, filter](Irp& completed) {
      if (auto c = weak.lock()) {
        if (filter) {
          const bool taken = completed.status == kStatusSuccess &&
                             zw::ByteView(completed.buffer.data(), completed.buffer.size()).LE32(oidreq::kStatus) ==
                                 std::optional<std::uint32_t>(kNdisSuccess);
          std::lock_guard lock(lock_);
          if ((kernelRing == KernelRing::kBooked && !taken) || (kernelRing == KernelRing::kLetGo && taken)) {
            c->kernelRingBytes = 0;
            BookingLetGoLocked();
          }
          // A filter the adapter refused leaves the handle with none: its capture stops as well.
          c->filterOn = taken && *filter != 0;
          if (!c->filterOn)
            LowerReaderLocked(
                *c, taken ? "its capture's packet filter went to 0" : "its capture's packet filter was refused");
        }
        if (completed.status == kStatusSuccess && (booked || unmap)) {
          std::lock_guard lock(lock_);
          if (booked) {
            c->ringMemory = completed.ringMemory.Dup();
            c->ringHanded = completed.ringHanded;
          }
          else c->ringUnmapped = c->ringMemory.Valid();
          if (unmap) LowerReaderLocked(*c, "its capture's ring was unmapped");
        } else if (booked) {
          std::lock_guard lock(lock_);
          c->ringBytes -= booked;
          BookingLetGoLocked();
        }
        std::uint32_t bytes = std::min(completed.information, completed.outputLength);
        std::vector<UniqueFd> fds;
        if (completed.ringMemory.Valid() && completed.ringEvent.Valid()) {
          fds.push_back(std::move(completed.ringMemory));
          fds.push_back(std::move(completed.ringEvent));
        }
        c->Reply(replyId, completed.status, std::span(completed.buffer.data(), bytes), std::move(fds));
      }
    };
    driver_.DeviceControl(connection->file, done);
  };

  // Reads what has arrived into the request under way; false when the connection must end.
  auto receive = [&]() -> bool {
    for (;;) {
      std::span<std::uint8_t> into = irp ? std::span(irp->buffer.data() + inputGot, irp->inputLength - inputGot)
                                         : std::span<std::uint8_t>(header + headerGot, sizeof header - headerGot);
      // Descriptors a client sends are closed unseen.
      std::size_t descriptors = 0;
      const ssize_t n = into.empty() ? 0 : wire::ReceiveOnce(fd, into, MSG_DONTWAIT, nullptr, &descriptors);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      if (!into.empty()) {
        if (descriptors) descriptorsCame = true;
        if (n == 0) return false;  // the client has gone
        if (!settled) {
          settled = true;
          Settle(*connection);
        }
        if (!started) started = Clock::now();
        connection->lastActive.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        if (irp) inputGot += static_cast<std::size_t>(n);
        else headerGot += static_cast<std::size_t>(n);
      }
      if (!irp && headerGot == sizeof header) {
        const std::optional<wire::RequestHeader> request = wire::DecodeRequestHeader(zw::ByteView(header, sizeof header));
        if (!request) return false;  // not a client of ours: end the connection
        id = request->id;
        descriptorCount = request->descriptorCount;
        irp = std::make_shared<Irp>();
        irp->code = request->code;
        irp->inputLength = request->inputLength;
        irp->outputLength = request->outputLength;
        irp->buffer.assign(std::max(irp->inputLength, irp->outputLength), 0);
        inputGot = 0;
      }
      if (irp && inputGot == irp->inputLength) {
        dispatch();
        headerGot = 0;
        descriptorsCame = false;
        started.reset();
        std::lock_guard guard(connection->lock);
        if (connection->outboxBytes > kOutboxLimitBytes || connection->outboxFds > kOutboxLimitDescriptors)
          return true;  // read on once the client has taken its answers
      }
    }
  };

  for (;;) {
    short events = 0;
    {
      std::lock_guard guard(connection->lock);
      if (!connection->Flush()) break;
      if (!connection->outbox.empty()) events |= POLLOUT;
      if (connection->outboxBytes <= kOutboxLimitBytes && connection->outboxFds <= kOutboxLimitDescriptors)
        events |= POLLIN;
    }
    int timeoutMs = -1;
    if (started) {
      const auto left = options_.requestTimeLimitMs -
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *started).count();
      if (left <= 0) break;  // a request that does not arrive whole holds no slot for long
      timeoutMs = static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, events, 0}, {connection->wake.Get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(connection->wake.Get(), &count, sizeof count);
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    if ((fds[0].revents & POLLIN) && !receive()) break;
  }
  {
    std::lock_guard guard(connection->lock);
    connection->ended = true;
    connection->outbox.clear();
  }
  std::unique_lock lock(lock_);
  LowerReaderLocked(*connection, "its connection ended");
  lock.unlock();
  driver_.Cleanup(connection->file);
  lock.lock();
  TakeBackPages(connection->ringMemory);
  connection->ringBytes = 0;
  connections_.remove(connection);
  BookingLetGoLocked();
  const std::uint64_t one = 1;
  (void)!::write(connectionEnded_.Get(), &one, sizeof one);
}

}  // namespace vane
