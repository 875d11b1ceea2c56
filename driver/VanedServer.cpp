// The vaned daemon's socket server (see VanedServer.h).

#include "driver/VanedServer.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "driver/client/Wire.h"
#include "platform/AppPaths.h"

namespace vane {

struct VanedServer::Connection {
  UniqueFd socket;
  std::mutex writeLock;
  FileObject file;

  void Reply(std::uint32_t id, std::uint32_t status, std::span<const std::uint8_t> output) {
    const std::vector<std::uint8_t> message = wire::EncodeReply(id, status, output);
    std::lock_guard lock(writeLock);
    wire::SendAll(socket.Get(), message);  // a peer that went away gets nothing
  }
};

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
  auto* self = const_cast<VanedServer*>(this);
  std::lock_guard lock(self->lock_);
  return refused_;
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
    UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.Valid()) continue;

    ucred cred{};
    socklen_t len = sizeof cred;
    bool allowed = ::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                   PeerAllowed(cred.uid, cred.gid, options_);
    std::uint32_t answer = allowed ? kStatusSuccess : kStatusAccessDenied;
    {
      std::lock_guard lock(lock_);
      if (allowed && connections_.size() >= options_.maxClients) answer = kStatusInsufficientResources;
      if (answer != kStatusSuccess) ++refused_;
    }
    allowed = answer == kStatusSuccess;
    wire::SendAll(client.Get(), wire::EncodeHello(answer));
    if (!allowed) continue;  // closed: the refused client gets nothing else

    auto connection = std::make_shared<Connection>();
    connection->socket = std::move(client);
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
  const int fd = connection->socket.Get();
  for (;;) {
    std::uint8_t header[wire::kRequestHeaderSize];
    std::vector<UniqueFd> fds;
    if (!wire::ReceiveExact(fd, header, &fds)) break;
    const std::optional<wire::RequestHeader> request = wire::DecodeRequestHeader(zw::ByteView(header, sizeof header));
    if (!request) break;  // not a client of ours: end the connection
    const std::uint32_t id = request->id;
    auto irp = std::make_shared<Irp>();
    irp->code = request->code;
    irp->inputLength = request->inputLength;
    irp->outputLength = request->outputLength;
    irp->buffer.assign(std::max(irp->inputLength, irp->outputLength), 0);
    if (!wire::ReceiveExact(fd, std::span(irp->buffer.data(), irp->inputLength), &fds)) break;
    if (irp->code == kIoctlMapRing && fds.size() == 2) {
      irp->ringMemory = std::move(fds[0]);
      irp->ringEvent = std::move(fds[1]);
    } else if (irp->code == kIoctlMapRing && !fds.empty()) {
      connection->Reply(id, kStatusInvalidParameter, {});
      continue;
    }
    std::weak_ptr<Connection> weak = connection;
    irp->completion = [weak, id](Irp& done) {
      if (auto c = weak.lock()) {
        std::uint32_t bytes = std::min(done.information, done.outputLength);
        c->Reply(id, done.status, std::span(done.buffer.data(), bytes));
      }
    };
    driver_.DeviceControl(connection->file, irp);
  }
  driver_.Cleanup(connection->file);
  std::lock_guard lock(lock_);
  connections_.remove(connection);
  const std::uint64_t one = 1;
  (void)!::write(connectionEnded_.Get(), &one, sizeof one);
}

}  // namespace vane
