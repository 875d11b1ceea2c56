#pragma once
// A capture document for the plug-in host's tests: a real capture buffer with its processor chain,
// the summary words in the buffer's index entries, a send path that records the frames it is
// given, and decode texts the test sets per packet number.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/capture/PluginHostDocument.h"

namespace zx::test {

class FakePluginDocument : public PktProcMgr, public PluginHostDocument {
 public:
  FakePluginDocument() { buffer.SetBufferSize(CaptureBuffer::kMinimumSize); }

  // --- PktProcMgr ---
  const PacketRecord* GetRecord(std::uint32_t index) override {
    return index < buffer.PacketCount() ? buffer.GetRecord(index) : nullptr;
  }
  std::uint32_t GetPacketCount() override { return buffer.PacketCount(); }

  // --- PluginHostDocument ---
  PktProcMgr& ProcessorChain() override { return *this; }
  const PacketRecord* GetPacketRecord(std::int32_t number) override {
    return number < 0 ? nullptr : GetRecord(static_cast<std::uint32_t>(number));
  }
  std::uint16_t GetSummaryWord(std::int32_t number) override {
    return number < 0 ? kSummaryNotAsked : buffer.SummaryWord(static_cast<std::uint32_t>(number));
  }
  void SetSummaryWord(std::int32_t number, std::uint16_t word) override {
    if (number >= 0) buffer.SetSummaryWord(static_cast<std::uint32_t>(number), word);
  }
  bool HasSendManager() override { return hasSendManager; }
  bool SendFrameOnce(std::span<const std::uint8_t> frame) override {
    sentFrames.emplace_back(frame.begin(), frame.end());
    return sendSucceeds;
  }
  std::string PlainDecodeText(std::int32_t number) override {
    const auto it = decodeTexts.find(number);
    return it == decodeTexts.end() ? std::string() : it->second;
  }
  void ClearPluginTextCache() override {
    buffer.ClearSummaryCache();
    ++textCacheClears;
  }

  // --- Test helpers ---

  // Appends `count` 60-byte Ethernet II frames (type 0x0800); byte 59 of each holds its index.
  void AddPackets(std::uint32_t count) {
    for (std::uint32_t n = 0; n < count; ++n) {
      std::vector<std::uint8_t> frame(60, 0);
      for (std::size_t i = 0; i < 6; ++i) {
        frame[i] = 0x02;
        frame[6 + i] = 0x04;
      }
      frame[12] = 0x08;
      frame[59] = static_cast<std::uint8_t>(buffer.PacketCount());
      PacketRecord header{};
      header.length = 60;
      buffer.Append(header, frame, kFilterMatchAny);
    }
  }

  // The poll's dispatch of the packets that arrived since the last one, each with its number.
  void DispatchNew() {
    for (; dispatched < buffer.PacketCount(); ++dispatched) {
      Packet packet(*buffer.GetRecord(dispatched), static_cast<std::int32_t>(dispatched), buffer.FilterResult(dispatched),
                    buffer.SummaryWord(dispatched));
      DispatchPacket(packet);
    }
  }

  // Runs the catch-up until no processor is pending; what it fed counts as dispatched (nothing
  // when no processor was pending).
  void CatchUpAll() {
    if (FirstPending() == nullptr) return;
    for (int guard = 0; FirstPending() != nullptr && guard < 1000; ++guard) CatchUp();
    dispatched = buffer.PacketCount();
  }

  CaptureBuffer buffer;
  std::uint32_t dispatched = 0;
  bool hasSendManager = false;
  bool sendSucceeds = true;
  std::vector<std::vector<std::uint8_t>> sentFrames;
  std::map<std::int32_t, std::string> decodeTexts;
  int textCacheClears = 0;
};

}  // namespace zx::test
