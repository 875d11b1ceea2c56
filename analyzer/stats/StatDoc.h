#pragma once
// The statistics documents. TStatDoc is the base: a document with views, a packet processor on
// the capture document's chain (fed every packet, or those its filter pack matches) and a
// preference listener. It keeps the media table, one row per node or protocol value, and tells
// its views about rows through StatNotifyCode:
//   1001 with the row: a node row was made, or a protocol row counted its first packet;
//   1002 with the row: a counter of an existing row grew;
//   1003 with 0: the table is about to be emptied (the rows are still valid during the call).
// Views must not keep a row across 1003.
//
// TNodeStatsDoc counts the source and destination of each packet, by logical (network-layer)
// address when bit 0 of Display/NodeFormat is set, each side falling back to its station address
// when it has no logical one. TProtoStatsDoc counts each packet under its protocol value: the
// protocol-tree id when it is 10 or more, else the 802.2 SAP or SNAP id of an 802.3 frame, else
// the type word; a frame too short to hold the field counts as a packet but under no protocol.
// Both restart (empty, then counted again from the buffer) when bit 0 of NodeFormat changes.
#include <cstdint>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/DocView.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/MediaTable.h"

namespace zx {

class zxCapDoc;

enum StatNotifyCode : std::int32_t {
  kStatAdded = 1001,
  kStatChanged = 1002,
  kStatReset = 1003,
};

class TStatDoc : public TDocument, public PktProc, public TListener {
 public:
  // No capture document, no manager, no pack (counts every packet).
  explicit TStatDoc(TDocTemplate* tpl = nullptr);
  ~TStatDoc() override;

  // Joins `doc`'s processor chain (pending, then restarted: it counts the buffer from packet 0
  // again) and listens to the preferences. Null leaves the chain.
  virtual void SetCaptureDoc(zxCapDoc* doc);
  zxCapDoc* CaptureDoc() const { return captureDoc_; }
  // The same over any processor chain (the capture document's, or a test's); reads
  // Display/NodeFormat first.
  void JoinChain(PktProcMgr* chain);

  // PrefChangedCode for "NodeFormat": a change of bit 0 restarts the processor.
  void Notify(std::int32_t code, std::intptr_t param) override;

  // Packets processed since the last clear; node rows, or protocols seen.
  virtual std::uint32_t GetPacketCount() const { return packetCount_; }
  virtual std::uint32_t GetItemCount() const { return itemCount_; }
  // The processor's count to 0; with `clear` also Clear.
  void Reset(bool clear) override;
  // Counts 0, then 1003, then the rows go.
  virtual void Clear();

  const MediaTable& Table() const { return table_; }
  MediaTable& Table() { return table_; }
  // The Display/NodeFormat value the document last acted on.
  std::uint32_t NodeFormat() const { return nodeFormat_; }

 protected:
  void Tell(std::int32_t code, const TMediaStat* row) { NotifyViews(code, reinterpret_cast<std::intptr_t>(row)); }

  std::uint32_t packetCount_ = 0;
  std::uint32_t itemCount_ = 0;
  std::uint32_t nodeFormat_ = 0;
  MediaTable table_;

 private:
  zxCapDoc* captureDoc_ = nullptr;
};

class TNodeStatsDoc final : public TStatDoc {
 public:
  explicit TNodeStatsDoc(TDocTemplate* tpl = nullptr) : TStatDoc(tpl) {}
  ~TNodeStatsDoc() override;
  void ProcessPacket(Packet& packet) override;
  TNodeStat* Find(const MediaSpec& value) const { return static_cast<TNodeStat*>(table_.Find(value)); }

 private:
  void Count(const AddrSpec& address, bool source);
};

class TProtoStatsDoc final : public TStatDoc {
 public:
  explicit TProtoStatsDoc(TDocTemplate* tpl = nullptr) : TStatDoc(tpl) {}
  ~TProtoStatsDoc() override;
  // It counts no addresses: the node format never restarts it.
  void Notify(std::int32_t /*code*/, std::intptr_t /*param*/) override {}
  void ProcessPacket(Packet& packet) override;
  TProtoStat* Find(const MediaSpec& value) const { return static_cast<TProtoStat*>(table_.Find(value)); }
  // The protocol window's placeholder for an ancestor: packets 0, not seen; not an item.
  TProtoStat* AddPlaceholder(const MediaSpec& value);
};

}  // namespace zx
