#include "analyzer/stats/NetStats.h"

#include <algorithm>
#include <charconv>

#include "analyzer/base/Prefs.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureNotify.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/stats/StatViews.h"

namespace zx {

void CaptureNoticeListener::VnNotify(std::int32_t code, std::intptr_t /*param*/) {
  if (code == kCapBufferReset && bufferReset_) bufferReset_();
}
namespace {

constexpr std::string_view kNetStatsSection = "NetworkStatistics";

int ReadPeriod() {
  return std::clamp(GetPrefInt(kNetStatsSection, "SamplePeriod", 5), NetworkStatsModel::kMinPeriod, NetworkStatsModel::kMaxPeriod);
}

}  // namespace

bool CaptureCounters::HasBoard() const { return doc_.Board() != nullptr; }
std::uint64_t CaptureCounters::PacketsSeen() const { return doc_.PacketsSeen(); }
std::uint64_t CaptureCounters::BytesSeen() const { return doc_.BytesSeen(); }
std::uint64_t CaptureCounters::PacketsSent() const { return doc_.PacketsSent(); }
std::uint64_t CaptureCounters::BytesSent() const { return doc_.BytesSent(); }
std::uint64_t CaptureCounters::ElapsedUs() const {
  const TBoard* board = doc_.Board();
  if (board != nullptr) {
    const std::uint32_t state = board->GetState();
    if (state == kBoardCapturing || state == kBoardWaitingStart) return board->GetElapsedTime();
  }
  return doc_.GetCaptureDuration();
}
std::uint64_t CaptureCounters::LinkSpeed() const { return UtilizationLinkSpeed(doc_); }
std::uint32_t CaptureCounters::ReceiveErrors() const { return doc_.Board() ? doc_.Board()->ReceiveErrors() : 0; }
std::uint32_t CaptureCounters::CrcErrors() const { return doc_.Board() ? doc_.Board()->CrcErrors() : 0; }
std::uint32_t CaptureCounters::AlignmentErrors() const { return doc_.Board() ? doc_.Board()->AlignmentErrors() : 0; }

StoredScale::StoredScale(const char* name, int def) : name_(name), value_(ClampScale(GetPrefInt(kNetStatsSection, name, def))) {}

void StoredScale::Set(int scale) {
  value_ = ClampScale(scale);
  PutPrefInt(kNetStatsSection, name_, value_);
}

void StoredScale::Button(bool ctrl) { Set(ScaleButtonStep(value_, ctrl)); }

std::uint64_t UtilizationLinkSpeed(const zxCapDoc& doc) {
  const std::uint64_t adapter = doc.Board() != nullptr ? doc.Board()->GetLinkSpeed() : 0;
  return adapter != 0 ? adapter : doc.GetEdition().assumedLinkSpeed;
}

double AverageRate(std::uint64_t packets, std::uint64_t bytes, std::uint64_t us) {
  if (us == 0) return 0.0;
  return (static_cast<double>(packets) * 8.0 + static_cast<double>(bytes)) * 8.0 * 1'000'000.0 / static_cast<double>(us);
}

// ---- Network ----------------------------------------------------------------------------------

NetworkStatsModel::NetworkStatsModel() = default;

int NetworkStatsModel::SamplePeriod() const { return ReadPeriod(); }

void NetworkStatsModel::PeriodTextChanged(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
    PutPrefInt(kNetStatsSection, "SamplePeriod", std::clamp(value, kMinPeriod, kMaxPeriod));
  }
  samples_.clear();
  sampleCount_ = 0;
}

void NetworkStatsModel::Refresh(const NetCounterSource& source) {
  // The counters are the capture document's: packets loaded from files count whether or not an
  // adapter is in use (without one the utilisation is a share of the edition's assumed speed).
  const std::uint64_t seen = source.PacketsSeen();
  const std::uint64_t bytes = source.BytesSeen();
  const std::uint64_t sent = source.PacketsSent();
  const std::uint64_t sentBytes = source.BytesSent();
  const std::uint64_t elapsed = source.ElapsedUs();
  const double link = static_cast<double>(source.LinkSpeed());
  auto util = [link](double rate) { return link > 0 ? rate / link : 0.0; };
  // Counters that went back mean the buffer was cleared: sampling starts again.
  if (seen < packetsReceived) sampleCount_ = 0;

  if (seen != packetsReceived) {
    packetsReceived = seen;
    bytesReceived = bytes;
    const double r = AverageRate(seen, bytes, elapsed);
    avgReceiveUtil = util(r);
    avgReceiveKbits = r * 0.001;

    if (samples_.empty()) {
      samples_.assign(static_cast<std::size_t>(ReadPeriod()) + 1, 0);
      sampleCount_ = 0;
    }
    std::rotate(samples_.rbegin(), samples_.rbegin() + 1, samples_.rend());
    samples_.front() = bytes;
    if (sampleCount_ < static_cast<int>(samples_.size())) ++sampleCount_;
    if (sampleCount_ >= 2) {
      const std::uint64_t oldest = samples_[static_cast<std::size_t>(sampleCount_ - 1)];
      const std::uint64_t perSample = bytes >= oldest ? (bytes - oldest) / static_cast<std::uint64_t>(sampleCount_ - 1) : 0;
      const double rate = static_cast<double>(perSample) * 8.0;
      sampledReceiveUtil = util(rate);
      sampledReceiveKbits = rate * 0.001;
    } else {
      sampledReceiveUtil = sampledReceiveKbits = 0;
    }
  }
  if (sent != packetsSent) {
    packetsSent = sent;
    bytesSent = sentBytes;
    const double t = AverageRate(sent, sentBytes, elapsed);
    avgTransmitUtil = util(t);
    avgTransmitKbits = t * 0.001;
  }
}

// ---- Errors -----------------------------------------------------------------------------------

const ErrorWindowRows& ErrorWindowRowsFor(Medium medium) noexcept {
  static constexpr ErrorWindowRows kEthernet{3, {"Total:", "CRC:", "Frame alignment:"}, true, false};
  static constexpr ErrorWindowRows kTokenRing{
      kRingErrorCounters,
      {"Line:", "Internal:", "Burst:", "AC:", "Lost frame:", "Congestion:", "Frame copied:", "Frequency:", "Token:",
       "Monitor:", "Duplicate monitor:", "Duplicate address:"},
      false,
      true};
  return medium == Medium::TokenRing ? kTokenRing : kEthernet;
}

ErrorStatsModel::ErrorStatsModel(PktProcMgr* chain)
    : PktProc(chain), rows_(&ErrorWindowRowsFor(CurrentEdition().medium)) {}

void ErrorStatsModel::ProcessPacket(Packet& packet) {
  ++packets;
  if (!rows_->ringReports) return;
  const zw::ByteView frame = packet.Frame();
  if (AddRingErrorReport(frame, FrameRulesFor(Medium::TokenRing).LlcStart(frame), errors) && changed) changed();
}

void ErrorStatsModel::Reset(bool clear) {
  PktProc::Reset(clear);
  if (clear) ClearCounters();
}

void ErrorStatsModel::ClearCounters() {
  packets = 0;
  errors.fill(0);
  if (changed) changed();
}

bool ErrorStatsModel::Refresh(const NetCounterSource& source) {
  if (!rows_->adapterCounters || !source.HasBoard()) return false;
  bool any = false;
  auto take = [&any](std::uint32_t& value, std::uint32_t now) {
    if (value != now) {
      value = now;
      any = true;
    }
  };
  take(packets, static_cast<std::uint32_t>(source.PacketsSeen()));
  take(errors[0], source.ReceiveErrors());
  take(errors[1], source.CrcErrors());
  take(errors[2], source.AlignmentErrors());
  return any;
}

double ErrorStatsModel::FractionOf(int i) const {
  if (i < 0 || std::size_t(i) >= rows_->count) return 0.0;
  return Fraction(errors[std::size_t(i)], packets);
}

}  // namespace zx
