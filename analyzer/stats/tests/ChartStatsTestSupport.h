#pragma once
// What the size and history chart tests share: a processor chain over records of a given length
// and time stamp (the bytes are zeros; the charts read only the header).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/capture/PktProc.h"

namespace zx::test {

class TimedChain : public PktProcMgr {
 public:
  const PacketRecord* GetRecord(std::uint32_t index) override {
    return index < records_.size() ? reinterpret_cast<const PacketRecord*>(records_[index].get()) : nullptr;
  }
  std::uint32_t GetPacketCount() override { return static_cast<std::uint32_t>(records_.size()); }

  // Stores a record and hands it to the active processors.
  void Add(std::uint16_t length, std::uint64_t timestamp = 0) {
    auto block = std::make_unique<std::uint8_t[]>(sizeof(PacketRecord) + length);
    std::memset(block.get(), 0, sizeof(PacketRecord) + length);
    PacketRecord header{};
    header.length = length;
    header.timestamp = timestamp;
    std::memcpy(block.get(), &header, sizeof header);
    records_.push_back(std::move(block));
    Packet packet(*GetRecord(GetPacketCount() - 1), static_cast<std::int32_t>(records_.size() - 1), kFilterMatchAny,
                  kSummaryNotAsked);
    DispatchPacket(packet);
  }
  void CatchUpAll() {
    for (int i = 0; i < 100 && FirstPending() != nullptr; ++i) CatchUp();
  }
  void Clear() { records_.clear(); }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> records_;
};

}  // namespace zx::test
