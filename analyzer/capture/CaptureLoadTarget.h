#pragma once
// What the packet-file and trace readers need of the capture document they load into, and what
// the writers need of the packets they save. The readers append records to the document's
// capture buffer and then tell the document what they added through CaptureLoadTarget; the
// writers walk the packets through CapturePacketSource. The capture document implements both;
// BufferLoadTarget and BufferPacketSource do the same over a bare capture buffer, for tools that
// load or save without a document (and for tests).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/base/Edition.h"

namespace zx {

// The progress indicator shown while a file is read or written: a text, a range (the readers
// use 1000) and a position in it. The default shows nothing.
class LoadProgress {
 public:
  virtual ~LoadProgress() = default;
  virtual void Begin(std::string_view /*text*/, std::uint32_t /*range*/) {}
  virtual void SetPosition(std::uint32_t /*position*/) {}
  virtual void End() {}
};

// A progress indicator that shows nothing.
inline LoadProgress& NoProgress() {
  static LoadProgress none;
  return none;
}

// The document a reader appends to.
class CaptureLoadTarget {
 public:
  virtual ~CaptureLoadTarget() = default;

  // The buffer the records go into; the packets of a file follow those already there.
  virtual CaptureBuffer& Buffer() = 0;
  // The edition, which decides the packet file's extension and the medium of foreign traces.
  virtual const Edition& GetEdition() const = 0;

  // Set the capture's start and end times (seconds since 1970 of the local wall-clock
  // reading); the readers call them only while the document holds no packets.
  virtual void SetCaptureStart(std::int64_t seconds) = 0;
  virtual void SetCaptureEnd(std::int64_t seconds) = 0;
  // Adds a load's packets to both packet counters (seen, in the buffer), `bytesSeen` to bytes
  // seen and `bytesStored` to bytes stored (the readers give the packets' lengths to both, as a
  // capture counts the frames it sees and stores, sliced or not), and brings the free-space
  // figure up to date.
  virtual void AddLoaded(std::uint32_t packets, std::uint64_t bytesSeen, std::uint64_t bytesStored) = 0;
  // Marks the document changed.
  virtual void SetChanged() = 0;

  // Shows a message box (zw::mb flags: icon and buttons) and returns the button pressed.
  virtual int ShowMessage(std::string_view text, unsigned flags) = 0;
  // The progress indicator for long reads.
  virtual LoadProgress& Progress() { return NoProgress(); }

  // After every load: the views are told that packets were added, and the plug-ins that a
  // file was loaded.
  virtual void NotifyPacketsAdded() = 0;
  virtual void BroadcastFileLoaded() = 0;

  // Whether the document already holds packets.
  bool HoldsPackets() { return Buffer().PacketCount() != 0; }
};

// The packets a writer saves, in order, with what the file's header needs.
class CapturePacketSource {
 public:
  virtual ~CapturePacketSource() = default;
  virtual std::uint32_t PacketCount() const = 0;
  // Packet `index` (below PacketCount()): a complete record lying in memory.
  virtual const PacketRecord* Packet(std::uint32_t index) const = 0;
  // Only packets whose flags2 has the selected bit are written.
  virtual bool MarkedOnly() const = 0;
  // The capture's start time, seconds since 1970 of the local wall-clock reading (0 = not set).
  virtual std::int64_t CaptureStartTime() const = 0;
  virtual LoadProgress& Progress() const { return NoProgress(); }
  // The edition whose frame rules the file is written by.
  virtual const Edition& GetEdition() const { return CurrentEdition(); }
};

// A load target over a bare capture buffer that keeps what a document would show.
class BufferLoadTarget : public CaptureLoadTarget {
 public:
  struct Message {
    std::string text;
    unsigned flags;
  };

  explicit BufferLoadTarget(CaptureBuffer& buffer, const Edition& edition = EthernetEdition())
      : buffer_(buffer), edition_(edition) {}

  CaptureBuffer& Buffer() override { return buffer_; }
  const Edition& GetEdition() const override { return edition_; }
  void SetCaptureStart(std::int64_t seconds) override { captureStart = seconds; }
  void SetCaptureEnd(std::int64_t seconds) override { captureEnd = seconds; }
  void AddLoaded(std::uint32_t packets, std::uint64_t seen, std::uint64_t stored) override {
    packetsSeen += packets;
    packetsInBuffer += packets;
    bytesSeen += seen;
    bytesInBuffer += stored;
    freeSpace = buffer_.FreeSpace();
  }
  void SetChanged() override { changed = true; }
  int ShowMessage(std::string_view text, unsigned flags) override {
    messages.push_back({std::string(text), flags});
    return 1;
  }
  LoadProgress& Progress() override { return progress ? *progress : NoProgress(); }
  void NotifyPacketsAdded() override { ++viewNotices; }
  void BroadcastFileLoaded() override { ++pluginNotices; }

  std::int64_t captureStart = 0;
  std::int64_t captureEnd = 0;
  std::uint64_t packetsSeen = 0;
  std::uint64_t packetsInBuffer = 0;
  std::uint64_t bytesSeen = 0;
  std::uint64_t bytesInBuffer = 0;
  std::uint32_t freeSpace = 0;
  bool changed = false;
  int viewNotices = 0;
  int pluginNotices = 0;
  std::vector<Message> messages;
  LoadProgress* progress = nullptr;

 private:
  CaptureBuffer& buffer_;
  const Edition& edition_;
};

// The packets of a capture buffer, all or only the selected ones.
class BufferPacketSource : public CapturePacketSource {
 public:
  explicit BufferPacketSource(const CaptureBuffer& buffer, std::int64_t captureStart = 0, bool markedOnly = false)
      : buffer_(buffer), captureStart_(captureStart), markedOnly_(markedOnly) {}
  std::uint32_t PacketCount() const override { return buffer_.PacketCount(); }
  const PacketRecord* Packet(std::uint32_t index) const override { return buffer_.GetRecord(index); }
  bool MarkedOnly() const override { return markedOnly_; }
  std::int64_t CaptureStartTime() const override { return captureStart_; }
  LoadProgress& Progress() const override { return progress ? *progress : NoProgress(); }
  const Edition& GetEdition() const override { return edition ? *edition : CurrentEdition(); }

  LoadProgress* progress = nullptr;
  const Edition* edition = nullptr;  // the current edition when null

 private:
  const CaptureBuffer& buffer_;
  std::int64_t captureStart_;
  bool markedOnly_;
};

}  // namespace zx
