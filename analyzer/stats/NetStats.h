#pragma once
// The logic of the network and error statistics windows. Both read, once a second, the counters
// that the capture document's poll keeps and that the board's error-counter thread takes from
// the adapter (through vaned): the network window the packets and bytes received and sent, the
// elapsed time and the link speed; the Ethernet edition's error window the receive, CRC and
// alignment error counts. The error window is also a packet processor that counts the packets
// between refreshes; in the Token Ring edition, which has no error-counter thread, it takes its
// counts from the ring's error reports among the packets instead.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/base/DocView.h"
#include "analyzer/base/Edition.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/RingErrorReports.h"

namespace zx {

class zxCapDoc;

// Hears the capture document's notices for a window that is no view of the document itself:
// the network and error windows learn through it that the buffer was cleared (notice 2007).
class CaptureNoticeListener : public TView {
 public:
  CaptureNoticeListener(TDocument& doc, std::string_view viewName, std::function<void()> bufferReset)
      : TView(doc), viewName_(viewName), bufferReset_(std::move(bufferReset)) {}
  std::string_view GetViewName() const override { return viewName_; }
  void VnNotify(std::int32_t code, std::intptr_t param) override;
  bool CanClose() override { return true; }

 private:
  std::string_view viewName_;
  std::function<void()> bufferReset_;
};

// What the two windows read; CaptureCounters reads a capture document and its board, tests
// give fixed values.
class NetCounterSource {
 public:
  virtual ~NetCounterSource() = default;
  virtual bool HasBoard() const = 0;
  virtual std::uint64_t PacketsSeen() const = 0;
  virtual std::uint64_t BytesSeen() const = 0;
  virtual std::uint64_t PacketsSent() const = 0;
  virtual std::uint64_t BytesSent() const = 0;
  // Microseconds: the board's elapsed capture time while it captures or waits for its trigger,
  // else the buffer's duration.
  virtual std::uint64_t ElapsedUs() const = 0;
  // Bits per second; 0 when unknown.
  virtual std::uint64_t LinkSpeed() const = 0;
  virtual std::uint32_t ReceiveErrors() const = 0;
  virtual std::uint32_t CrcErrors() const = 0;
  virtual std::uint32_t AlignmentErrors() const = 0;
};

class CaptureCounters final : public NetCounterSource {
 public:
  explicit CaptureCounters(zxCapDoc& doc) : doc_(doc) {}
  bool HasBoard() const override;
  std::uint64_t PacketsSeen() const override;
  std::uint64_t BytesSeen() const override;
  std::uint64_t PacketsSent() const override;
  std::uint64_t BytesSent() const override;
  std::uint64_t ElapsedUs() const override;
  std::uint64_t LinkSpeed() const override;
  std::uint32_t ReceiveErrors() const override;
  std::uint32_t CrcErrors() const override;
  std::uint32_t AlignmentErrors() const override;

 private:
  zxCapDoc& doc_;
};

// A bar scale kept in NetworkStatistics under its value name: 1 to 100, anything else 1.
class StoredScale {
 public:
  StoredScale(const char* name, int def);
  int Value() const { return value_; }
  void Set(int scale);
  void Button(bool ctrl);  // the scale button's step
  std::string Text() const { return std::to_string(value_) + "x"; }

 private:
  const char* name_;
  int value_;
};

// Rate in bits per second of packets (8 bytes of preamble and gap each) and bytes over `us`.
double AverageRate(std::uint64_t packets, std::uint64_t bytes, std::uint64_t us);

// The link speed in bit/s the utilisation of the network window and the history chart is a share
// of: the open adapter's, or the edition's assumed speed where no adapter gives one (none in use,
// as for a loaded trace, or one that reports no speed).
std::uint64_t UtilizationLinkSpeed(const zxCapDoc& doc);

class NetworkStatsModel {
 public:
  static constexpr int kMinPeriod = 1, kMaxPeriod = 99;
  // Reads NetworkStatistics/SamplePeriod and UtilizationScale, each clamped to its range.
  NetworkStatsModel();

  // Once a second.
  void Refresh(const NetCounterSource& source);
  // Notice 2007: sampling starts again.
  void BufferReset() { sampleCount_ = 0; }
  // The period field changed: a number is stored (clamped); sampling starts again either way.
  void PeriodTextChanged(std::string_view text);
  int SamplePeriod() const;

  int Scale() const { return scale_.Value(); }
  void SetScale(int scale) { scale_.Set(scale); }
  std::string ScaleText() const { return scale_.Text(); }
  void ScaleDown() { SetScale(Scale() - 1); }
  void ScaleUp() { SetScale(Scale() + 1); }
  void ScaleButton(bool ctrl) { scale_.Button(ctrl); }

  // The counters grid.
  std::uint64_t packetsReceived = 0, bytesReceived = 0, packetsSent = 0, bytesSent = 0;
  // The utilisation grid: fractions of the link speed, and kilobits per second.
  double avgReceiveUtil = 0, avgReceiveKbits = 0, sampledReceiveUtil = 0, sampledReceiveKbits = 0;
  double avgTransmitUtil = 0, avgTransmitKbits = 0;
  int SampleCount() const { return sampleCount_; }

 private:
  std::vector<std::uint64_t> samples_;  // newest first
  int sampleCount_ = 0;
  StoredScale scale_{"UtilizationScale", 10};
};

// The rows of the error window in one edition: the Ethernet edition shows the adapter's receive,
// CRC and alignment error counters, read once a second; the Token Ring edition the soft and
// monitor errors that the ring's stations report in MAC frames (RingErrorReports.h).
struct ErrorWindowRows {
  std::size_t count;
  std::array<std::string_view, kRingErrorCounters> labels;
  bool adapterCounters;  // the rows come from the board's counters (the window's timer reads them)
  bool ringReports;      // the rows come from the error reports among the packets
};
const ErrorWindowRows& ErrorWindowRowsFor(Medium medium) noexcept;

class ErrorStatsModel : public PktProc {
 public:
  // Joins `chain` (may be null) without a filter; reads NetworkStatistics/ErrorScale (clamped).
  // The rows are those of the current edition.
  explicit ErrorStatsModel(PktProcMgr* chain);

  // Counts the packet; in the Token Ring edition also adds the counts of an error report and
  // then calls `changed` (the grid repaints).
  void ProcessPacket(Packet& packet) override;
  void Reset(bool clear) override;
  // Notice 2007, the window's clear and a cleared buffer: every value 0.
  void ClearCounters();
  // Once a second; true when a value changed (the grid repaints). Only the Ethernet rows come
  // from the board: in the Token Ring edition this does nothing.
  bool Refresh(const NetCounterSource& source);

  const ErrorWindowRows& Rows() const { return *rows_; }
  int Scale() const { return scale_.Value(); }
  void SetScale(int scale) { scale_.Set(scale); }
  std::string ScaleText() const { return scale_.Text(); }
  void ScaleButton(bool ctrl) { scale_.Button(ctrl); }

  std::uint32_t packets = 0;
  // Ethernet: receive errors, CRC errors, alignment errors. Token Ring: RingErrorCounts' order.
  RingErrorCounts errors{};
  // A value's share of the packets; 0 when there are none.
  double FractionOf(int i) const;
  // Called after a packet changed the counts, and after a clear.
  std::function<void()> changed;

 private:
  const ErrorWindowRows* rows_;
  StoredScale scale_{"ErrorScale", 10};
};

}  // namespace zx
