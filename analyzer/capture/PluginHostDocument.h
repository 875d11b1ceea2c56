#pragma once
// What the plug-in host needs of the capture document it serves: the processor chain the plug-in
// manager joins, the packets by number, the summary words the plug-ins' texts are cached in, the
// send path and the plain decode text. The capture document implements it; tests fake it.
#include <cstdint>
#include <span>
#include <string>

#include "analyzer/capture/PacketRecord.h"

namespace zx {

class PktProcMgr;

class PluginHostDocument {
 public:
  virtual ~PluginHostDocument() = default;
  virtual PktProcMgr& ProcessorChain() = 0;
  // The record of packet `number` (a buffer index); null when there is none.
  virtual const PacketRecord* GetPacketRecord(std::int32_t number) = 0;
  // kSummaryNotAsked when there is no such packet.
  virtual std::uint16_t GetSummaryWord(std::int32_t number) = 0;
  virtual void SetSummaryWord(std::int32_t number, std::uint16_t word) = 0;
  virtual bool HasSendManager() = 0;
  // Sends one frame once; false when it could not be sent.
  virtual bool SendFrameOnce(std::span<const std::uint8_t> frame) = 0;
  // The packet decoded by the edition's entry decoder, as plain text without the prologue; empty
  // when there is no such packet or no decoder. Never asks the user anything.
  virtual std::string PlainDecodeText(std::int32_t number) = 0;
  // Forgets which plug-in gives each packet's text, so the packet list asks the plug-ins again
  // (after the user changed which plug-ins or actions are on).
  virtual void ClearPluginTextCache() = 0;
};

}  // namespace zx
