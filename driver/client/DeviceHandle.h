#pragma once
// A handle on the capture driver: device requests with their codes, statuses and request
// blocks, answered by the vaned daemon over its Unix socket (SocketDeviceHandle) or, in tests and
// tools, by a driver in this process (LocalDeviceHandle, driver/LocalDeviceHandle.h). Several threads may use one handle at once;
// each request waits for its own completion (through vaned, at most the reply limit).

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/client/ReceiveRing.h"
#include "driver/client/Vane.h"

namespace vane {

struct IoResult {
  std::uint32_t status = kStatusUnsuccessful;
  std::uint32_t information = 0;       // bytes returned
  std::vector<std::uint8_t> output;    // those bytes
  // A mapped ring's memory and event (kIoctlMapRing), owned by the caller now.
  std::vector<UniqueFd> descriptors;
};

class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  // One device request, waited for. kIoctlMapRing takes the ring's data size (a 32-bit
  // word) and answers with the ring's memory and event in `descriptors`; without input it
  // unmaps the caller's ring.
  virtual IoResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength) = 0;

  // Conveniences over Control.
  std::uint32_t OpenAdapter(const std::string& name);
  std::uint32_t AttachAdapter(const std::string& name);
  std::uint32_t SendFrame(std::span<const std::uint8_t> frame);
  // Has the driver make a ring of `dataSize` bytes of data area for the attached adapter and
  // maps it into `ring`; the status, kStatusSuccess only with `ring` set.
  std::uint32_t MapRing(std::uint32_t dataSize, std::unique_ptr<SharedRing>& ring);
  std::uint32_t UnmapRing();
  // Asks vaned to raise the calling thread, the reader of this handle's ring, to the scheduling
  // a reader run by root gives itself (kIoctlRaiseReader), for as long as this handle's capture
  // runs (ask once the ring is mapped and the packet filter taken); the status (the in-process
  // driver refuses it).
  std::uint32_t RaiseReader();
  // RaiseReader without waiting for the answer, for a reader that must drain its ring meanwhile:
  // the request is on its way when this returns, and its answer is dropped. vaned takes it before
  // it reads the connection's next request, so a request sent after it is answered with the
  // thread already raised (or refused). A driver in this process refuses it at once.
  virtual void RaiseReaderWithoutWaiting() { (void)RaiseReader(); }
  // Sends the block with kIoctlAdapterRequest or kIoctlDriverRequest and copies the answer
  // back into it. Returns the request's status (the NDIS status is in the block).
  IoResult Request(std::uint32_t code, OidRequest& block);

  // Why the handle's connection to the driver has ended, waiting up to `waitMs` for it to end:
  // kStatusSuccess while it lives (a driver in this process never ends it),
  // kStatusEndedForAnotherUser, kStatusServiceGone, or kStatusServiceNotAnswering (a request got
  // no answer within the reply limit and the handle gave the connection up).
  virtual std::uint32_t EndedBecause(int waitMs = 0) {
    (void)waitMs;
    return kStatusSuccess;
  }
  // Gives the connection up at once as not answering: requests waiting for the driver fail now,
  // later ones at once, and the driver lets go of what the connection held when it hangs up. For
  // a caller that will not wait any longer for a driver that keeps a request. A driver in this
  // process always answers: nothing to do.
  virtual void GiveUp() {}
  // The process that serves the handle (the daemon's, as its socket's peer credentials say), or
  // 0 for a driver in this process.
  virtual int ServerPid() const { return 0; }
};

// A request block with the status preset to failure and, for a set, the data in place.
OidRequest MakeOidRequest(std::uint32_t type, std::uint32_t oid, std::uint32_t bufferLength,
                          std::span<const std::uint8_t> setData = {});

// How long a handle on vaned waits for the daemon: its greeting after the connect, each answer,
// and room to send a request. A daemon that keeps a request longer is taken as not answering
// (stopped or hung): the request fails with kStatusServiceNotAnswering and the handle gives its
// connection up, so every later request fails at once. No thread ever waits on vaned for longer
// without word from it: a daemon that says a request is still under way (it waits on the
// request's behalf for memory that a closed connection is letting go) starts its limit afresh.
inline constexpr int kDefaultReplyLimitMs = 5000;
// For tests: the limit of handles connected from now on (zero or less restores the default).
void SetReplyLimit(int milliseconds);
int ReplyLimitMs();

// The user of the last program found serving a socket that Connect refused with
// kStatusServedByStranger (any thread).
std::uint32_t LastRefusedServerUid();

class SocketDeviceHandle : public DeviceHandle {
 public:
  // Connects to the daemon at `socketPath`; null with `status` set when the daemon is not
  // there (kStatusNoSuchDevice, the only status that means no daemon answered), refuses this
  // user (kStatusAccessDenied) or has no slot for it (the status of its hello), does not greet
  // within the reply limit (kStatusServiceNotAnswering), or greets in a way this side does not
  // know (kStatusUnsuccessful). Before it reads or sends anything it asks who listens at the
  // socket (its peer credentials): a program run by anyone but root or this process's user is
  // not taken for vaned (kStatusServedByStranger, LastRefusedServerUid), since anyone may bind a
  // path that a stopped vaned left free in a folder others can write to. So is a socket such a
  // user made that lets this user not even connect (its owner is that user).
  static std::unique_ptr<SocketDeviceHandle> Connect(const std::string& socketPath, std::uint32_t& status);
  ~SocketDeviceHandle() override;
  IoResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength) override;
  void RaiseReaderWithoutWaiting() override;
  std::uint32_t EndedBecause(int waitMs = 0) override;
  void GiveUp() override;
  int ServerPid() const override { return serverPid_; }

 private:
  SocketDeviceHandle() = default;
  void ReadReplies();
  // Gives the connection up with `because` (lock_ held): every waiter fails, the reader ends.
  void BreakLocked(std::uint32_t because);
  struct Waiter {
    bool done = false;
    IoResult result;
    std::uint64_t stillWorking = 0;  // the daemon's notices that the request is under way
  };
  // Sends a request under a fresh id, its answer going to `waiter` (null: dropped). Returns the
  // id, or nothing with `failed` set when it was not sent (a send that timed out gives the
  // connection up, as a cut request leaves the stream unusable).
  std::optional<std::uint32_t> Send(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength,
                                    Waiter* waiter, IoResult& failed);
  UniqueFd socket_;
  int serverPid_ = 0;
  std::mutex writeLock_;
  std::mutex lock_;
  std::condition_variable replied_;
  std::map<std::uint32_t, Waiter*> waiting_;
  std::uint32_t nextId_ = 1;
  bool broken_ = false;
  std::uint32_t endedBecause_ = kStatusSuccess;  // once broken_: the daemon's notice, or gone
  int replyLimitMs_ = kDefaultReplyLimitMs;
  std::thread reader_;
};

}  // namespace vane
