#pragma once
// The vaned daemon's socket server: each accepted connection is one device handle on the
// driver. A connection is accepted only from an allowed user (peer credentials) with a free
// slot in that user's share; its requests are dispatched to the driver and answered when they
// complete.
//
// Allowed users are not trusted either: a client that stops reading, sends half a request or
// hangs on to its answers costs only its own connection. Answers are queued per connection and
// written without waiting (a completion never blocks the thread it runs on, which may be an
// adapter's); a connection whose queue is full is not read until its client reads; a request
// that has not arrived whole within the time limit ends its connection, and so does a
// connection that has not sent one whole request within that limit of being accepted.
//
// What an allowed user may take is bounded: a share of the client slots and a share of the
// memory the daemon spends on receive rings (the shared rings, and the kernel's ring of each
// adapter a user's handles want frames from, booked once per user and adapter; a kernel ring an
// adapter keeps idle for its next capture counts in the total for the other adapters' handles
// until it goes, and is let go at once when one of their bookings does not fit beside it). A few slots and a part of the ring memory only the
// service's administrators (root and the user the daemon runs as) can take, so allowed users
// that take all they may still leave them room.
//
// The slots the others leave are shared fairly between the allowed users: once they are all
// taken, a user holding fewer than its fair share (those slots divided by the users that hold
// or want one) still gets in, and the connection of the user holding the most that has been
// idle the longest is ended to make room. A connection with a mapped ring (a capture) counts as
// busy, whatever its client sends: it is ended only when that user has nothing else to give.
// The newcomer first takes a slot of the reserve (one at a time per user) and room is made only
// once it has sent its first bytes, so a user that connects and leaves at once ends nobody's
// connection. An administrator finding every slot taken makes room the same way, at once. The
// ended connection is told why (a notice, see driver/client/Wire.h) before it ends.
//
// A connection whose client has hung up holds no slot from then on, though its thread may not
// have wound it down yet: a client that closes one handle and opens the next at once is judged
// without it. Its rings (its own and its share of the kernel's) stay booked until its thread has
// let them go, since until then they exist; a ring that does not fit meanwhile waits for that,
// however long the wind-down takes on a busy host (the kernel's making of a large ring it was
// still busy with included), so that a capture stopped and started again at once is not refused
// while the budget holds one. The waiting request's client hears every second that the request is
// still under way (a notice, see driver/client/Wire.h), so that it does not give the daemon up;
// the wait ends when the client hangs up, and a wind-down that has let nothing go for a minute is
// taken as stuck (the ring is refused). Every refusal (connections and rings alike) and every
// connection ended for another is logged with its reason, at most one line a second for each user
// and kind (the next line counts those left out).
//
// A client that reads its ring from a thread of its own may have vaned raise that thread to the
// scheduling a reader run by root gives itself (kIoctlRaiseReader): the lowest real-time
// priority, nice -10 where that is refused. The raise is lent to a capture, not to a user: only a
// connection that runs a capture (its ring mapped and a packet filter of its own, taken by the
// adapter, that asks for frames) has one thread raised, only a thread of the very process that
// connected (as it was when it connected: a later process of the same id is not it) in vaned's
// own PID namespace (the ids a client in another one names are not the ids vaned sees, so it is
// refused), and the thread is lowered as soon as that capture stops: its filter goes to 0 or is
// refused, its ring is unmapped, the connection ends (its client killed included). So one user
// holds no more raised threads than it runs captures. The real-time lent is bounded per user, over
// all its raised threads together, by the run time the kernel counts for each less what the
// frames the driver handed its capture earned (a share that is used up and earned back over time;
// frames the host sent itself earn from one small pool of all users; see VanedServer.cpp): whatever a raised thread does and whichever thread of the client it is, a
// user whose raised threads used up the share has all of them lowered and none raised again for a
// while, and a reader that keeps up with its frames uses none of it. A watch on a thread of its
// own (always above the raised threads; lock_ passes its priority on) looks at each raised reader
// 20 times a second, reading outside lock_: a thread that has gone (ended, or ran a new program
// and so took its process's id) is let go; another thread, at the ordinary priority, lowers once
// a second a thread whose process no longer maps the capture's ring (it ran a new program keeping
// the connection).
//
// A ring past a share is refused with kStatusQuotaExceeded. The client may keep the ring's
// memory descriptor or mapping as long as it likes, so a ring stays booked for as long as the
// daemon lets its pages exist: an unmapped ring (whose last records the client may still read)
// until its connection maps another ring or ends. At that point the daemon punches the pages out
// of the memory, whoever still holds it, and the booking goes; what a client then touches there
// is memory of its own.

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/Driver.h"
#include "driver/ReaderScheduling.h"
#include "driver/client/SocketPath.h"
#include "driver/client/RingMapping.h"

namespace vane {

// Ring memory one user may hold: room for several captures of the analyzer's 32 MiB buffer.
inline constexpr std::uint64_t kDefaultRingBytesPerUser = 256ull << 20;
// Ring memory all users together may hold: 1 GiB, or an eighth of the machine's memory when
// that is less.
std::uint64_t DefaultRingBytesTotal();
// The memory a ring with `dataSize` bytes of data area holds, booked against the budgets: its
// header and data area in whole pages (the driver writes every page of a ring when it makes it).
std::uint64_t RingBytesBooked(std::uint32_t dataSize);
// The part of a total kept for the administrators: an eighth (128 MiB of 1 GiB, room for a few
// of the analyzer's rings).
std::uint64_t RingBytesReservedOf(std::uint64_t total);

struct ServerOptions {
  std::string socketPath;
  // Besides root and the user the daemon runs as.
  std::set<uid_t> allowedUids;
  std::set<gid_t> allowedGroups;
  std::size_t maxClients = 32;
  // Connections one user may hold at once, so that no user locks the others out of the slots.
  std::size_t maxClientsPerUser = 8;
  // Slots of `maxClients` that only the service's administrators can take, so that allowed
  // users holding every slot they may get still do not lock them out.
  std::size_t reservedClients = 4;
  // Time from the first byte of a request to its last before the connection is ended; also
  // the time a new connection has for its first whole request (administrators' connections,
  // such as the registration an analyzer holds on a daemon it started, may wait).
  int requestTimeLimitMs = 5000;
  // Receive-ring memory (data area and header, in whole pages) the daemon makes for one user's
  // connections at once, and for all connections together.
  std::uint64_t ringBytesPerUser = kDefaultRingBytesPerUser;
  std::uint64_t ringBytesTotal = DefaultRingBytesTotal();
  // Of `ringBytesTotal`, the part only the administrators' rings may take; none: the part that
  // RingBytesReservedOf gives the total, whatever total is set.
  std::optional<std::uint64_t> ringBytesReserved = std::nullopt;
  std::uint64_t RingBytesReserved() const { return ringBytesReserved.value_or(RingBytesReservedOf(ringBytesTotal)); }
  // A daemon started on demand by an analyzer: Run returns once the last client has gone, or
  // when no client has come within `firstClientWaitMs` of the start.
  bool exitWhenIdle = false;
  int firstClientWaitMs = 10000;
};

// Whether a peer is one of the service's administrators: root or the user the daemon runs as.
bool PeerIsAdministrator(uid_t uid);

// Whether a peer with these credentials may use the driver.
bool PeerAllowed(uid_t uid, gid_t gid, const ServerOptions& options);

class VanedServer {
 public:
  VanedServer(Driver& driver, ServerOptions options);
  ~VanedServer();
  VanedServer(const VanedServer&) = delete;
  VanedServer& operator=(const VanedServer&) = delete;

  // Creates the listening socket (an old socket file at the path is replaced). The socket
  // file is readable and writable by everyone only when users besides root and the owner are
  // allowed; the peer check decides in every case.
  bool Listen(std::string& error);
  // Accepts and serves until `stopFd` becomes readable (or, with exitWhenIdle, until the last
  // client has gone); then closes every connection.
  void Run(int stopFd);
  std::size_t Refused() const;
  // Connections ended to make room for another's.
  std::size_t EndedForOthers() const;
  // Ring memory the connections hold now (all of them, or one user's).
  std::uint64_t RingBytesHeld() const;
  std::uint64_t RingBytesHeldBy(uid_t uid) const;

 private:
  struct Connection;
  class PriorityLock;
  void Serve(const std::shared_ptr<Connection>& connection);
  // Books `bytes` of ring memory for the connection's request `requestId` when both shares allow
  // it (logged when not).
  bool ReserveRing(Connection& connection, std::uint32_t requestId, std::uint64_t bytes);
  // Books the kernel's ring of the connection's adapter (made to fit the room left) unless it
  // is booked; false, logged, when even the smallest does not fit.
  bool ReserveKernelRing(Connection& connection, std::uint32_t requestId);
  // The ring memory the connection's user may still book (call with lock_ held). The kernel rings
  // other adapters keep idle count as held; its own adapter's idle ring is the one its capture
  // takes over or replaces.
  std::uint64_t RingRoomLocked(Connection& connection) const;
  // A booking that does not fit while other adapters keep idle rings (see RingRoomLocked) lets
  // them go first, outside `lock` (of lock_): true when there were any (the caller looks again).
  bool LetIdleRingsGoUnlocked(std::unique_lock<PriorityLock>& lock, Connection& connection);
  // A booking that does not fit while connections whose clients have hung up (or that were
  // ended for another) still hold memory waits for them to wind down: true once one of them has
  // let a booking go or gone (the caller looks again), false when none holds any, the waiting
  // connection's own client has hung up, or nothing has been let go for `stall` since
  // `progress` (which the wait moves on as bookings go). Meanwhile the client hears every second
  // that request `requestId` is still under way. Call with `lock` (of lock_) held.
  bool WaitWindingDownLocked(std::unique_lock<PriorityLock>& lock, Connection& connection, std::uint32_t requestId,
                             std::chrono::steady_clock::time_point& progress);
  // A booking of a connection has been let go (call with lock_ held): waiters look again.
  void BookingLetGoLocked();
  std::uint64_t RingBytesLocked(const uid_t* uid) const;
  // Whether a new connection of `uid` gets a slot: kStatusSuccess, else the status its hello
  // refuses it with (kStatusTooManyConnections, kStatusNoFreeConnection) and `why` for the log;
  // `provisional` when it takes a slot of the reserve until MakeRoomLocked. An administrator's
  // may end another user's connection at once (see the file comment). Call with lock_ held.
  std::uint32_t AdmitLocked(uid_t uid, bool& provisional, std::string& why);
  // The connections that hold a slot, by user. Call with lock_ held.
  std::map<uid_t, std::vector<Connection*>> HoldersLocked() const;
  // Marks the connections whose clients have hung up as holding no slot. Call with lock_ held.
  void ReleaseHungUpLocked();
  // Ends the idlest connection of the allowed user holding the most, when that is more than its
  // fair share, for a connection of `uid`. Call with lock_ held.
  void MakeRoomLocked(uid_t uid);
  // The first bytes of a provisionally admitted connection: it stays, so room is made for it.
  void Settle(Connection& connection);
  // A connection runs a capture while its ring is mapped and a packet filter of its own that the
  // adapter took asks for frames. Call with lock_ held.
  static bool CapturingLocked(const Connection& connection);
  // Raises thread `tid` of the connection's client as its capture's reader (see the file
  // comment): kStatusSuccess, kStatusUnsuccessful while no capture runs or the user may not be
  // raised now, kStatusAccessDenied for an id that names no thread vaned may raise. Call with
  // lock_ held.
  std::uint32_t RaiseReaderLocked(Connection& connection, std::uint32_t tid);
  // Gives the connection's raised reader, if any, its ordinary scheduling back (logged with
  // `why`). Call with lock_ held.
  void LowerReaderLocked(Connection& connection, const char* why);
  // The watch of raised readers, on a thread of its own while Run runs (see the file comment):
  // every few hundred milliseconds it reads, outside lock_, each raised thread's run time and
  // whether it is still the thread raised (and once a second whether its process still maps the
  // ring), then charges the run time to its user's share and lowers what has to be lowered.
  void WatchReaders();
  // Once a second, on a thread of its own at the ordinary priority, lowers a raised reader whose
  // process no longer maps its capture's ring.
  void WatchMappings();
  // Waits while no reader is raised, then `every`: false once the watches are to stop. Call with
  // `lock` (of lock_) held.
  bool NextLookLocked(std::unique_lock<PriorityLock>& lock, std::chrono::milliseconds every);
  // Whether any connection has a raised reader. Call with lock_ held.
  bool AnyRaisedLocked() const;
  // The connection's raised reader, its folder's descriptor a copy of its own. Call with lock_ held.
  static RaisedThread CopyOfReaderLocked(const Connection& connection);
  // One raised reader's charge at a look, in three steps: what it ran since it was last charged
  // and what its frames are worth are taken (TakeRunLocked); the frames from other hosts pay for
  // what they can, all users' readers at the look together (PayFromWireLocked); the frames the host
  // sent itself pay for what is left, and what nothing paid is the unearned run time
  // (FinishChargeLocked). Call each with lock_ held.
  struct PendingCharge {
    Connection* connection = nullptr;
    double ran = 0;     // seconds run since the last charge
    double earned = 0;  // of it, what is paid for so far
  };
  PendingCharge TakeRunLocked(Connection& connection, std::uint64_t runNs, std::chrono::steady_clock::time_point now);
  void PayFromWireLocked(std::vector<PendingCharge>& charges, std::chrono::steady_clock::time_point now);
  double FinishChargeLocked(PendingCharge& charge, std::chrono::steady_clock::time_point now);
  // The three steps for one connection alone: what its raised reader ran beyond what its capture's
  // frames earned since it was last charged (seconds), its thread's run time now being `runNs`.
  double UnearnedLocked(Connection& connection, std::uint64_t runNs, std::chrono::steady_clock::time_point now);
  // A user's share of real-time for its raised threads: what is left (processor seconds, earned
  // back over time), when it was last earned, until when its threads are not raised again and for
  // how long it was barred last; what its raised threads ran beyond what their frames earned lately
  // (a fading sum) and when that was last faded. The share of all users together uses left and
  // earnedAt only.
  struct RaiseShare {
    double left = 0;
    std::chrono::steady_clock::time_point earnedAt{};
    std::chrono::steady_clock::time_point barredUntil{};
    std::chrono::steady_clock::duration bar{};
    double recent = 0;
    std::chrono::steady_clock::time_point recentAt{};
    // What the user's captures' frames may still earn its raised threads (seconds), and when that
    // was last earned (see kRaiseEarnedByUser).
    double earnable = 0;
    std::chrono::steady_clock::time_point earnableAt{};
    // What the user's raised readers asked of frames from other hosts lately: a sum that fades
    // with kRaiseAskedFade, when it was last faded, and when the user first asked (see
    // PayFromWireLocked).
    double wireAsked = 0;
    std::chrono::steady_clock::time_point wireAskedAt{}, wireAskedSince{};
  };
  // The user's share, earned up to `now`. Call with lock_ held.
  RaiseShare& RaiseShareLocked(uid_t uid, std::chrono::steady_clock::time_point now);
  // Charges `ran` seconds of a raised thread's run time (what its frames did not earn) to its
  // user's share and to all users' share; `ended`: the raise has ended and its advance is given
  // back. Call with lock_ held.
  void ChargeRaiseLocked(uid_t uid, double ran, bool ended);
  // All users' share together, earned up to `now`. Call with lock_ held.
  RaiseShare& AllRaisedLocked(std::chrono::steady_clock::time_point now);
  // What the frames this host sent itself may still earn all users' raised threads together
  // (left), earned up to `now`. Call with lock_ held.
  RaiseShare& SentHereLocked(std::chrono::steady_clock::time_point now);
  // What frames from other hosts may still earn all users' raised threads together (left),
  // earned up to `now`. Call with lock_ held.
  RaiseShare& FromWireLocked(std::chrono::steady_clock::time_point now);
  // Lowers every raised thread of `uid` and bars the user (longer when it was barred lately), its
  // share earning nothing meanwhile. Call with lock_ held.
  void BarLocked(uid_t uid, std::chrono::steady_clock::time_point now, const char* why);
  // Writes one log line, at most one a second for each user and kind. Call with lock_ held.
  void LogLimited(const char* kind, uid_t uid, const std::string& line);

  Driver& driver_;
  ServerOptions options_;
  UniqueFd listener_;
  UniqueFd connectionEnded_;  // readable once a connection has ended (wakes Run)
  // Passes the priority of a thread that waits for it on to the one that holds it, so that the
  // watch of raised readers (above them) is never held up by a connection's thread that holds it
  // while raised threads keep every processor busy.
  class PriorityLock {
   public:
    PriorityLock();
    ~PriorityLock();
    PriorityLock(const PriorityLock&) = delete;
    PriorityLock& operator=(const PriorityLock&) = delete;
    void lock();
    void unlock();
    bool try_lock();

   private:
    pthread_mutex_t mutex_;
  };
  mutable PriorityLock lock_;
  std::list<std::shared_ptr<Connection>> connections_;
  // A connection has left connections_ or let a ring booking go (with lock_), and how many
  // times (guarded by lock_).
  std::condition_variable_any bookingLetGo_;
  std::uint64_t bookingsLetGo_ = 0;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void ReapFinished();
  std::list<Worker> workers_;
  // Each user's share of real-time, the raises made so far, and the watch's wake-up and stop
  // (guarded by lock_).
  std::map<uid_t, RaiseShare> raiseShares_;
  RaiseShare allRaised_;  // all users' together (full before the first charge)
  RaiseShare sentHere_;   // the pool the frames the host sent itself earn from
  RaiseShare fromWire_;   // the pool the frames from other hosts earn from
  std::uint64_t raiseSerial_ = 0;
  std::condition_variable_any watchWake_;
  bool watchStop_ = false;
  std::size_t refused_ = 0;
  std::size_t endedForOthers_ = 0;
  struct LogPace {
    std::chrono::steady_clock::time_point last{};
    std::size_t leftOut = 0;
  };
  std::map<std::pair<std::string, uid_t>, LogPace> logPace_;
};

}  // namespace vane
