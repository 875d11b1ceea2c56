#pragma once
// The SYN flood watcher's memory: servers that answered connection requests (SYN-ACK) which the
// requester has not completed yet (ACK), each with its count of such answers and the sequence
// numbers of the answers still open. 1024 servers and 1024 open answers at most; a server's slot
// number is part of its report. Open answers are marked in use by a flag of their own, so that
// any sequence number (0 too) can be held; sequence numbers compare modulo 2^32.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zxp {

using ServerAddress = std::array<std::uint8_t, 4>;

class SynAckTable {
 public:
  static constexpr std::size_t kServers = 1024;
  static constexpr std::size_t kPending = 1024;
  // An answer matches an acknowledgement number A when V < A < V + 20.
  static constexpr std::uint32_t kMatchWindow = 20;

  struct Finding {
    ServerAddress server;
    std::uint16_t count;  // unanswered answers when reported
    std::uint16_t slot;
  };

  SynAckTable();

  // A SYN-ACK from `server` with sequence number `sequence`. The server's count grows by one;
  // when it reaches a multiple of `threshold` (at least 1) the finding is returned and the
  // server is forgotten (it starts from scratch). A new server takes the first free slot (none
  // free: the answer is not tracked) with count 1. An answer already open within the window is
  // not held twice.
  std::optional<Finding> SynAck(const ServerAddress& server, std::uint32_t sequence, std::uint16_t threshold);

  // An ACK to `server` acknowledging `ack`: the first open answer it completes is removed and
  // the server's count falls by one (a server with no open answer left is forgotten). True when
  // an answer was completed.
  bool Ack(const ServerAddress& server, std::uint32_t ack);

  void Clear();

  std::size_t TrackedServers() const { return index_.size(); }
  std::size_t OpenAnswers() const { return kPending - freePending_.size(); }
  // The count of a tracked server; nothing when it is not tracked.
  std::optional<std::uint16_t> CountOf(const ServerAddress& server) const;

 private:
  struct Server {
    bool used = false;
    ServerAddress address{};
    std::uint16_t count = 0;
    std::int16_t head = -1;
  };
  struct Pending {
    bool used = false;
    std::uint32_t sequence = 0;
    std::int16_t next = -1;
  };

  static std::uint32_t Key(const ServerAddress& a) {
    return std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | a[3];
  }
  // Prepends an open answer to the slot's chain (none free: nothing).
  void Hold(Server& server, std::uint32_t sequence);
  void Forget(std::uint16_t slot);

  std::array<Server, kServers> servers_{};
  std::array<Pending, kPending> pending_{};
  std::vector<std::int16_t> freePending_;
  std::unordered_map<std::uint32_t, std::uint16_t> index_;  // server address -> slot
};

}  // namespace zxp
