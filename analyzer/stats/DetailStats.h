#pragma once
// The detail window's logic: the traffic of one subject (a node or a protocol) as a filtered
// packet processor with its counter panel (packets; minimum, average and maximum size; CRC,
// frame and size errors where the edition counts them, not on the ring; load), and two private statistics documents that share its filter: the
// nodes of the subject's packets and, for a node subject, their protocols.
//
// The average divides by the window's own count of the subject's packets, never by another
// processor's: a private document restarted by a NodeFormat change counts from 0 again while
// the window keeps counting, and the panel never divides by zero.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/StatDoc.h"

namespace zx {

struct DetailPanel {
  std::uint32_t packets = 0;
  std::uint32_t minimum = 0, average = 0, maximum = 0;
  std::uint32_t crcErrors = 0, frameErrors = 0, sizeErrors = 0;
  bool errorCounters = true;  // the edition counts the three errors (the Token Ring edition does not)
  double loadKbits = 0.0;
};

// Load in kilobits per second of `packets` packets and `bytes` bytes (each packet counted with 8
// bytes of preamble and gap) over `durationUs` microseconds; 0 when the duration is 0.
double LoadKbits(std::uint64_t packets, std::uint64_t bytes, std::uint64_t durationUs);

class TDetailStats : public PktProc {
 public:
  // Joins `chain` (pending: it first counts the stored packets) filtered to `subject`, and makes
  // the private documents on the same chain with the same filter. `duration` gives the capture
  // buffer's duration in microseconds.
  TDetailStats(PktProcMgr& chain, const MediaSpec& subject, std::function<std::uint64_t()> duration);
  ~TDetailStats() override;

  void ProcessPacket(Packet& packet) override;
  void Reset(bool clear) override;

  const MediaSpec& Subject() const { return *subject_; }
  bool NodeSubject() const { return nodeSubject_; }
  // Whether the panel has the "Errors" group: the edition's frame rules count status errors.
  bool CountsErrors() const { return countsErrors_; }
  // "Detail summary for node ..." or "... protocol ...".
  std::string Caption() const;
  DetailPanel Panel() const;

  TNodeStatsDoc& NodeDoc() { return *nodeDoc_; }
  TProtoStatsDoc* ProtoDoc() { return protoDoc_.get(); }

 private:
  std::unique_ptr<MediaSpec> subject_;
  bool nodeSubject_;
  bool countsErrors_;
  std::function<std::uint64_t()> duration_;
  std::uint64_t packets_ = 0;
  std::uint64_t totalBytes_ = 0;
  std::uint32_t minimum_ = 0, maximum_ = 0;
  std::uint32_t crc_ = 0, frame_ = 0, size_ = 0;
  std::unique_ptr<TNodeStatsDoc> nodeDoc_;
  std::unique_ptr<TProtoStatsDoc> protoDoc_;
};

}  // namespace zx
