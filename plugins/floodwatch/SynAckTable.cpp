#include "plugins/floodwatch/SynAckTable.h"

namespace zxp {

SynAckTable::SynAckTable() { Clear(); }

void SynAckTable::Clear() {
  servers_.fill(Server{});
  pending_.fill(Pending{});
  freePending_.clear();
  freePending_.reserve(kPending);
  for (std::size_t i = kPending; i-- > 0;) freePending_.push_back(static_cast<std::int16_t>(i));
  index_.clear();
}

std::optional<std::uint16_t> SynAckTable::CountOf(const ServerAddress& server) const {
  const auto found = index_.find(Key(server));
  if (found == index_.end()) return std::nullopt;
  return servers_[found->second].count;
}

void SynAckTable::Hold(Server& server, std::uint32_t sequence) {
  if (freePending_.empty()) return;
  const std::int16_t entry = freePending_.back();
  freePending_.pop_back();
  pending_[static_cast<std::size_t>(entry)] = Pending{true, sequence, server.head};
  server.head = entry;
}

void SynAckTable::Forget(std::uint16_t slot) {
  Server& server = servers_[slot];
  for (std::int16_t at = server.head; at >= 0;) {
    Pending& entry = pending_[static_cast<std::size_t>(at)];
    const std::int16_t next = entry.next;
    entry = Pending{};
    freePending_.push_back(at);
    at = next;
  }
  index_.erase(Key(server.address));
  server = Server{};
}

std::optional<SynAckTable::Finding> SynAckTable::SynAck(const ServerAddress& address, std::uint32_t sequence,
                                                       std::uint16_t threshold) {
  if (threshold == 0) threshold = 1;
  const auto found = index_.find(Key(address));
  if (found == index_.end()) {
    std::size_t slot = 0;
    while (slot < kServers && servers_[slot].used) ++slot;
    if (slot == kServers) return std::nullopt;
    Server& server = servers_[slot];
    server = Server{true, address, 1, -1};
    index_.emplace(Key(address), static_cast<std::uint16_t>(slot));
    Hold(server, sequence);
    return std::nullopt;
  }
  const std::uint16_t slot = found->second;
  Server& server = servers_[slot];
  ++server.count;
  if (server.count % threshold == 0) {
    Finding finding{address, server.count, slot};
    Forget(slot);
    return finding;
  }
  for (std::int16_t at = server.head; at >= 0; at = pending_[static_cast<std::size_t>(at)].next) {
    const std::uint32_t distance = sequence - pending_[static_cast<std::size_t>(at)].sequence;
    if (distance != 0 && distance < kMatchWindow) return std::nullopt;
  }
  Hold(server, sequence);
  return std::nullopt;
}

bool SynAckTable::Ack(const ServerAddress& address, std::uint32_t ack) {
  const auto found = index_.find(Key(address));
  if (found == index_.end()) return false;
  const std::uint16_t slot = found->second;
  Server& server = servers_[slot];
  for (std::int16_t* link = &server.head; *link >= 0; link = &pending_[static_cast<std::size_t>(*link)].next) {
    Pending& entry = pending_[static_cast<std::size_t>(*link)];
    const std::uint32_t distance = ack - entry.sequence;
    if (distance == 0 || distance >= kMatchWindow) continue;
    const std::int16_t removed = *link;
    *link = entry.next;
    entry = Pending{};
    freePending_.push_back(removed);
    if (server.count != 0) --server.count;
    if (server.head < 0) Forget(slot);
    return true;
  }
  return false;
}

}  // namespace zxp
