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
// that has not arrived whole within the time limit ends its connection.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "driver/Driver.h"
#include "driver/client/SocketPath.h"
#include "driver/client/RingMapping.h"

namespace vane {

struct ServerOptions {
  std::string socketPath;
  // Besides root and the user the daemon runs as.
  std::set<uid_t> allowedUids;
  std::set<gid_t> allowedGroups;
  std::size_t maxClients = 32;
  // Connections one user may hold at once, so that no user locks the others out of the slots.
  std::size_t maxClientsPerUser = 8;
  // Time from the first byte of a request to its last before the connection is ended.
  int requestTimeLimitMs = 5000;
  // A daemon started on demand by an analyzer: Run returns once the last client has gone, or
  // when no client has come within `firstClientWaitMs` of the start.
  bool exitWhenIdle = false;
  int firstClientWaitMs = 10000;
};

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

 private:
  struct Connection;
  void Serve(const std::shared_ptr<Connection>& connection);

  Driver& driver_;
  ServerOptions options_;
  UniqueFd listener_;
  UniqueFd connectionEnded_;  // readable once a connection has ended (wakes Run)
  std::mutex lock_;
  std::list<std::shared_ptr<Connection>> connections_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void ReapFinished();
  std::list<Worker> workers_;
  std::size_t refused_ = 0;
};

}  // namespace vane
