// Device handles on the capture driver (see DeviceHandle.h).

#include "driver/client/DeviceHandle.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "driver/client/Wire.h"

namespace vane {

namespace {

std::vector<std::uint8_t> NameBytes(const std::string& name) {
  std::vector<std::uint8_t> bytes(name.begin(), name.end());
  bytes.push_back(0);
  return bytes;
}

std::atomic<int> gReplyLimitMs{kDefaultReplyLimitMs};
std::atomic<std::uint32_t> gRefusedServerUid{0};

// The input of kIoctlRaiseReader: the calling thread's id.
std::array<std::uint8_t, 4> CallingThreadId() {
  std::array<std::uint8_t, 4> tid{};
  StoreLE32(tid.data(), static_cast<std::uint32_t>(::gettid()));
  return tid;
}

timeval TimeVal(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

}  // namespace

void SetReplyLimit(int milliseconds) { gReplyLimitMs = milliseconds > 0 ? milliseconds : kDefaultReplyLimitMs; }
int ReplyLimitMs() { return gReplyLimitMs.load(); }
std::uint32_t LastRefusedServerUid() { return gRefusedServerUid.load(); }

// ---------------------------------------------------------------- conveniences

std::uint32_t DeviceHandle::OpenAdapter(const std::string& name) {
  return Control(kIoctlOpenAdapter, NameBytes(name), 0).status;
}

std::uint32_t DeviceHandle::AttachAdapter(const std::string& name) {
  return Control(kIoctlAttachAdapter, NameBytes(name), 0).status;
}

std::uint32_t DeviceHandle::SendFrame(std::span<const std::uint8_t> frame) {
  return Control(kIoctlSendFrame, frame, 0).status;
}

std::uint32_t DeviceHandle::MapRing(std::uint32_t dataSize, std::unique_ptr<SharedRing>& ring) {
  ring.reset();
  std::uint8_t size[4];
  StoreLE32(size, dataSize);
  IoResult result = Control(kIoctlMapRing, size, 0);
  if (result.status != kStatusSuccess) return result.status;
  std::string error;
  if (result.descriptors.size() == 2)
    ring = SharedRing::Adopt(std::move(result.descriptors[0]), std::move(result.descriptors[1]), dataSize, error);
  if (!ring) {
    UnmapRing();  // a ring this side cannot use is not left for the driver to fill
    return kStatusInsufficientResources;
  }
  return kStatusSuccess;
}

std::uint32_t DeviceHandle::UnmapRing() { return Control(kIoctlMapRing, {}, 0).status; }

std::uint32_t DeviceHandle::RaiseReader() { return Control(kIoctlRaiseReader, CallingThreadId(), 0).status; }

IoResult DeviceHandle::Request(std::uint32_t code, OidRequest& block) {
  std::uint8_t bytes[kOidRequestSize];
  std::memcpy(bytes, &block, kOidRequestSize);
  IoResult result = Control(code, bytes, kOidRequestSize);
  if (result.status == kStatusSuccess)
    std::memcpy(&block, result.output.data(), std::min<std::size_t>(result.output.size(), kOidRequestSize));
  return result;
}

OidRequest MakeOidRequest(std::uint32_t type, std::uint32_t oid, std::uint32_t bufferLength,
                          std::span<const std::uint8_t> setData) {
  OidRequest block{};
  block.status = kNdisFailure;
  block.requestType = type;
  block.oid = oid;
  block.bufferLength = bufferLength;
  if (!setData.empty()) std::memcpy(block.data, setData.data(), std::min<std::size_t>(setData.size(), kOidDataSize));
  return block;
}

// ---------------------------------------------------------------- through vaned

std::unique_ptr<SocketDeviceHandle> SocketDeviceHandle::Connect(const std::string& socketPath, std::uint32_t& status) {
  status = kStatusNoSuchDevice;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return nullptr;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  std::unique_ptr<SocketDeviceHandle> handle(new SocketDeviceHandle());
  handle->socket_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!handle->socket_.Valid()) return nullptr;
  if (::connect(handle->socket_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EACCES || errno == EPERM) {
      status = kStatusAccessDenied;
      // A socket made by another user than root or this one (only root may give a socket file
      // away) is none of vaned's, whatever its mode lets in.
      struct stat st {};
      if (::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid != 0 && st.st_uid != ::geteuid()) {
        gRefusedServerUid = st.st_uid;
        status = kStatusServedByStranger;
      }
    }
    // A full backlog: a daemon is there (stopped, or too busy to take connections).
    if (errno == EAGAIN) status = kStatusServiceNotAnswering;
    return nullptr;
  }
  // Who listens there: vaned runs as root, or as this user (the daemon a user starts for itself).
  // Anyone else may have bound the path after vaned ended; such a program is told nothing.
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  if (::getsockopt(handle->socket_.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 ||
      peerLength != sizeof peer) {
    status = kStatusUnsuccessful;
    return nullptr;
  }
  if (peer.uid != 0 && peer.uid != ::geteuid()) {
    gRefusedServerUid = peer.uid;
    status = kStatusServedByStranger;
    return nullptr;
  }
  handle->serverPid_ = peer.pid;
  // A stopped daemon's socket still takes the connection (into its backlog) but says nothing:
  // the greeting is waited for within the reply limit only. Sends are bounded the same way for
  // the handle's life; the reader thread's receives are not (an idle connection is quiet).
  handle->replyLimitMs_ = ReplyLimitMs();
  const timeval limit = TimeVal(handle->replyLimitMs_);
  const timeval none{};
  ::setsockopt(handle->socket_.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(handle->socket_.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::uint8_t hello[wire::kHelloSize];
  errno = 0;
  if (!wire::ReceiveExact(handle->socket_.Get(), hello)) {
    // Closed without a word (the end of the stream, errno untouched): this user is refused; no
    // greeting in time, or any other failure to read one: a daemon there that does not answer.
    status = errno == 0 ? kStatusAccessDenied : kStatusServiceNotAnswering;
    return nullptr;
  }
  ::setsockopt(handle->socket_.Get(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  const std::optional<std::uint32_t> answer = wire::DecodeHello(zw::ByteView(hello, sizeof hello));
  if (!answer) {
    status = kStatusUnsuccessful;  // something listens there, but not a daemon of this version
    return nullptr;
  }
  status = *answer;
  if (status != kStatusSuccess) return nullptr;
  handle->reader_ = std::thread([h = handle.get()] { h->ReadReplies(); });
  return handle;
}

SocketDeviceHandle::~SocketDeviceHandle() {
  if (socket_.Valid()) ::shutdown(socket_.Get(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
}

void SocketDeviceHandle::ReadReplies() {
  std::uint32_t notice = kStatusServiceGone;
  for (;;) {
    std::uint8_t header[wire::kReplyHeaderSize];
    std::vector<UniqueFd> fds;  // a mapped ring's, sent with its reply
    if (!wire::ReceiveExact(socket_.Get(), header, &fds)) break;
    const std::optional<wire::ReplyHeader> reply = wire::DecodeReplyHeader(zw::ByteView(header, sizeof header));
    if (!reply) break;
    const std::uint32_t id = reply->id;
    if (id == wire::kNoticeId) {
      std::vector<std::uint8_t> rest(reply->returned);
      if (!wire::ReceiveExact(socket_.Get(), rest)) break;
      std::lock_guard lock(lock_);
      if (reply->status == wire::kStillWorking) {
        // A request is still under way: its wait starts afresh.
        if (rest.size() == 4)
          if (auto it = waiting_.find(LoadLE32(rest.data())); it != waiting_.end()) {
            ++it->second->stillWorking;
            replied_.notify_all();
          }
        continue;
      }
      // The daemon says why it ends the connection; the end of the stream follows.
      notice = reply->status;
      continue;
    }
    IoResult result;
    result.status = reply->status;
    result.information = reply->returned;
    result.output.resize(result.information);
    if (!wire::ReceiveExact(socket_.Get(), result.output, &fds)) break;
    result.descriptors = std::move(fds);
    std::lock_guard lock(lock_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) continue;
    it->second->result = std::move(result);
    it->second->done = true;
    waiting_.erase(it);
    replied_.notify_all();
  }
  std::lock_guard lock(lock_);
  BreakLocked(notice);
}

void SocketDeviceHandle::BreakLocked(std::uint32_t because) {
  if (!broken_) {
    broken_ = true;
    endedBecause_ = because;
  }
  for (auto& [id, waiter] : waiting_) {
    waiter->result = IoResult{};
    waiter->result.status = endedBecause_ == kStatusServiceNotAnswering ? kStatusServiceNotAnswering : kStatusUnsuccessful;
    waiter->done = true;
  }
  waiting_.clear();
  replied_.notify_all();
}

std::optional<std::uint32_t> SocketDeviceHandle::Send(std::uint32_t code, std::span<const std::uint8_t> input,
                                                      std::uint32_t outputLength, Waiter* waiter, IoResult& failed) {
  std::uint32_t id;
  {
    std::lock_guard lock(lock_);
    if (broken_) {
      if (endedBecause_ == kStatusServiceNotAnswering) failed.status = kStatusServiceNotAnswering;
      return std::nullopt;
    }
    id = nextId_++;
    if (id == wire::kNoticeId) id = nextId_++;  // after a wrap: the notice's id is never a request's
    if (waiter) waiting_[id] = waiter;
  }
  // The daemon takes no descriptors.
  const std::vector<std::uint8_t> message = wire::EncodeRequest(id, code, input, outputLength, 0);
  bool sent;
  bool timedOut = false;
  {
    std::lock_guard lock(writeLock_);
    errno = 0;
    sent = wire::SendAll(socket_.Get(), message);
    timedOut = !sent && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  if (sent) return id;
  std::lock_guard lock(lock_);
  waiting_.erase(id);
  // A request cut short leaves the stream unusable: the connection is given up.
  if (timedOut) {
    BreakLocked(kStatusServiceNotAnswering);
    ::shutdown(socket_.Get(), SHUT_RDWR);
    failed.status = kStatusServiceNotAnswering;
  }
  return std::nullopt;
}

void SocketDeviceHandle::RaiseReaderWithoutWaiting() {
  IoResult failed;
  (void)Send(kIoctlRaiseReader, CallingThreadId(), 0, nullptr, failed);
}

IoResult SocketDeviceHandle::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                     std::uint32_t outputLength) {
  if (input.size() > wire::kMaxInput || outputLength > wire::kMaxOutput) {
    IoResult bad;
    bad.status = kStatusInvalidParameter;
    return bad;
  }
  Waiter waiter;
  IoResult failed;
  if (!Send(code, input, outputLength, &waiter, failed)) return failed;
  std::unique_lock lock(lock_);
  for (std::uint64_t heard = 0; !waiter.done; heard = waiter.stillWorking) {
    if (replied_.wait_for(lock, std::chrono::milliseconds(replyLimitMs_),
                          [&] { return waiter.done || waiter.stillWorking != heard; }))
      continue;  // answered, or still under way: the limit starts afresh
    // No answer and no word in time: the daemon is stopped or hung. The connection is given up
    // (its reader ends, vaned sees the hang-up when it runs again), so no later request waits for
    // it either.
    BreakLocked(kStatusServiceNotAnswering);
    ::shutdown(socket_.Get(), SHUT_RDWR);
  }
  return std::move(waiter.result);
}

void SocketDeviceHandle::GiveUp() {
  std::lock_guard lock(lock_);
  BreakLocked(kStatusServiceNotAnswering);
  ::shutdown(socket_.Get(), SHUT_RDWR);
}

std::uint32_t SocketDeviceHandle::EndedBecause(int waitMs) {
  std::unique_lock lock(lock_);
  replied_.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)), [&] { return broken_; });
  return broken_ ? endedBecause_ : kStatusSuccess;
}

}  // namespace vane
