// The logic of the problem, throughput, latency and what-if analyses and their bar chart.

#include "expert/analysis/ConversationAnalyses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "expert/model/Format.h"

namespace tw {

namespace {

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string DurationText(double microseconds) {
  const auto seconds = static_cast<std::int32_t>(std::min(std::round(microseconds * 0.000001), 2147483647.0));
  return seconds == 0 ? std::string("< 00:00:01") : SecondsToHms(seconds);
}

}  // namespace

// ---- Bar chart -------------------------------------------------------------------------------

double ChartScaleTop(const BarChartData& chart) {
  double t = std::max(0.0, *std::max_element(chart.values.begin(), chart.values.end()));
  if (t < 10) return std::trunc((10 * t + 5) * 0.2) * 5 * 0.1;
  if (t < 100) return std::trunc((t + 5) * 0.2) * 5;
  if (t < 1000) return std::trunc((t + 50) * 0.02) * 50;
  if (t < 10000) return std::trunc((t + 500) * 0.002) * 500;
  return t;
}

ChartLayout LayOutChart(const BarChartData& chart, int width, int height) {
  ChartLayout l;
  l.axis = {33, 5, width - 2, height - 15};
  l.tickY = {height - 105, height - 60};
  const double top = ChartScaleTop(chart);
  const char* format = top >= 10 ? "%6.0f" : "%1.1f";
  l.topLabel = Printf(format, top);
  l.halfLabel = Printf(format, top * 0.5);
  for (int i = 0; i < 4; ++i) {
    const int b = top > 0 ? static_cast<int>(std::lround(chart.values[static_cast<std::size_t>(i)] * 90 / top)) : 0;
    if (b > 1) {
      l.bars.push_back({35 + 24 * i, height - 13 - b, 35 + 24 * i + 23, height - 14});
      l.barIndex.push_back(i);
    }
  }
  return l;
}

// ---- Problem analysis ------------------------------------------------------------------------

std::vector<std::string> ProblemSummaryLines(const ConversationProblemTally& t) {
  std::vector<std::string> lines;
  auto add = [&](std::int64_t n, const std::string& text) {
    if (n != 0) lines.push_back(ThousandsText(n) + text);
  };
  add(t.crcErrors, " DLC CRC error(s).");
  add(t.shortPackets, " Short packet(s).");
  add(t.longPackets, " Long packet(s).");
  add(t.ipChecksumErrors, " IP checksum error(s).");
  add(t.udpChecksumErrors, " UDP checksum error(s).");
  add(t.tcpChecksumErrors, " TCP checksum error(s).");
  add(t.locallyRoutedPackets, " locally routed packets totalling " + ThousandsText(t.locallyRoutedBytes) + " bytes.");
  if (t.retransmissions != 0) {
    add(t.retransmissions,
        " transport retransmission(s) totalling " + ThousandsText(t.retransmittedBytes) + " bytes.");
    lines.push_back("The average retransmission time is " +
                    GroupedNumberText(t.retransmissionDelaySum * 0.001 / static_cast<double>(t.retransmissions), 2) +
                    " milliseconds.");
  }
  add(t.retransmissionsAfterDamage, " of the retransmission(s) follow a packet with a CRC or checksum error.");
  add(t.zeroWindows, " zero window(s).");
  if (lines.size() > 5) lines.resize(5);
  return lines;
}

// ---- Throughput analysis ---------------------------------------------------------------------

ThroughputDirection ThroughputFigures(ConversationResults& r, std::uint16_t windowSize, int unitFactor, bool reverse,
                                      std::int32_t rangeFrom, std::int32_t rangeTo) {
  ThroughputDirection d;
  d.notes = "Notes";
  const std::int64_t n = r.throughputPackets;
  const auto w = static_cast<std::int64_t>(windowSize);
  auto sizes = [&] {
    d.totalBytes = ThousandsText(r.throughputBytes);
    d.averageSize = ThousandsText(r.throughputBytes / n);
    d.averagePayload = ThousandsText(r.payloadBytes / n);
    const double overhead =
        r.throughputBytes > 0 ? 100 - static_cast<double>(r.payloadBytes) / static_cast<double>(r.throughputBytes) * 100 : 0;
    d.overhead = Printf(" %1.2f", overhead) + "%";
  };
  if (n >= w && n > 0) {
    d.figures = true;
    d.totalPackets = ThousandsText(n);
    d.duration = DurationText(r.duration);
    sizes();
    r.windowMin *= 0.001;
    r.windowMax *= 0.001;
    const double seconds = r.duration * 0.000001;
    const double average = seconds > 0 ? static_cast<double>(r.throughputBytes) / seconds * 0.001 : 0;
    // The whole range is a window of its own: its average is the least the maximum can be. Each
    // window counts its oldest frame's transmission time at the trace's line speed, the whole
    // range only its first frame's; a capture faster than that line speed (a gigabit link read as
    // 100 Mbit/s) gave an average above the maximum and a negative contention.
    r.windowMax = std::max(r.windowMax, average);
    const double contention = r.windowMax - average;
    const std::array<double, 4> values{r.windowMin, r.windowMax, average, contention};
    std::array<std::string*, 4> panels{&d.minimum, &d.maximum, &d.average, &d.contention};
    for (std::size_t i = 0; i < 4; ++i) {
      *panels[i] = " " + GroupedNumberText(values[i] * unitFactor, 3);
      d.chart.values[i] = values[i] * unitFactor;
    }
    d.notes = ThousandsText(n) + " packets included in the throughput analysis over the range " +
              std::to_string(rangeFrom) + " to " + std::to_string(rangeTo) + ".";
  } else if (n > 0) {
    sizes();
    d.notes = (n == 1 ? std::string("There is only 1 packet") : "There are only " + ThousandsText(n) + " packets") +
              " from" + (reverse ? " the destination to the source.  A minimum of " : " the source to the destination.  A minimum of ") +
              std::to_string(w) +
              " is required for throughput analysis. This can be adjusted in the Packet Sample Window setting.";
  } else {
    d.notes = reverse ? "There are no packets to analyze from destination to source."
                      : "There are no packets to analyze from source to destination.";
  }
  return d;
}

// ---- Latency and what-if ---------------------------------------------------------------------

std::string LatencyErrorText(std::uint16_t state) {
  std::string text = "Unable to analyze latency.  ";
  switch (state) {
    case kConversationKindNotHandled:
      text += "Latency analysis currently supported for IP applications using Ping (ICMP Echo), UDP, or TCP; or IPX "
              "applications using NCP, Packet Burst, SPX, SMB, or NetBIOS.";
      break;
    case kConversationOneWay: text += "Packets are one-way."; break;
    case kConversationNoReverse: text += "No reponse packets found for this selection."; break;
    case kConversationNoEchoRequest: text += "No ping's orginating from Sender."; break;
    case kConversationNoTcpData: text += "Source didn't send any TCP data (may be TCP ACKs only)."; break;
    case kConversationNoRequests: text += "No command packets orginating from Sender."; break;
    case kConversationNoTcpAcknowledgement: text += "Responder didn't ack any TCP data."; break;
    default: break;
  }
  return text;
}

LatencyDirection LatencyFigures(ConversationResults& r, std::int32_t rangeFrom, std::int32_t rangeTo,
                                WhatIfInputs& inputs) {
  LatencyDirection d;
  d.notes = "Notes";
  const std::int64_t c = r.responseCount;
  if (c == 0) {
    d.notes = LatencyErrorText(r.state);
    return d;
  }
  d.figures = true;
  r.responseMin *= 0.001;
  r.responseMax *= 0.001;
  const double average = r.responseSum / static_cast<double>(c) * 0.001;
  const double contention = average - r.responseMin;
  inputs.minimumResponse = r.responseMin;
  inputs.averageResponse = average;
  inputs.contention = contention;
  const std::array<double, 4> values{r.responseMin, r.responseMax, average, contention};
  std::array<std::string*, 4> panels{&d.minimum, &d.maximum, &d.average, &d.contention};
  for (std::size_t i = 0; i < 4; ++i) {
    *panels[i] = " " + GroupedNumberText(values[i], 3);
    d.chart.values[i] = values[i];
  }
  d.notes = ThousandsText(c) + " packet pair included in the latency analysis over the range " +
            std::to_string(rangeFrom) + " to " + std::to_string(rangeTo) + ".";
  d.totalPackets = ThousandsText(r.forwardPackets + r.reversePackets);
  d.duration = DurationText(r.duration);
  d.ratio = RatioText(r.forwardPackets, r.reversePackets);
  inputs.ratioText = d.ratio;
  if (r.forwardPackets > 0) {
    inputs.averageSendSize = static_cast<double>(r.forwardBytes / r.forwardPackets);
    d.averageSendSize = ThousandsText(r.forwardBytes / r.forwardPackets);
  }
  if (r.reversePackets > 0) {
    inputs.averageReceiveSize = static_cast<double>(r.reverseBytes / r.reversePackets);
    d.averageReceiveSize = ThousandsText(r.reverseBytes / r.reversePackets);
  }
  return d;
}

WhatIfValues LoadWhatIf(const WhatIfInputs& in, bool tokenRing) {
  WhatIfValues v;
  const int minSize = tokenRing ? 18 : 64, maxSize = tokenRing ? 18200 : 1518;
  auto ratioPart = [](const std::string& text) {
    const double value = std::strtod(text.c_str(), nullptr);
    return std::clamp(static_cast<int>(std::lround(value)), 1, 100);
  };
  const std::size_t colon = in.ratioText.find(':');
  v.sendRatio = ratioPart(in.ratioText.substr(0, colon));
  v.receiveRatio = colon == std::string::npos ? 1 : ratioPart(in.ratioText.substr(colon + 1));
  v.packetsPerTransaction = std::clamp(v.sendRatio + v.receiveRatio, 2, 10000);
  v.latency = std::clamp(static_cast<int>(std::lround(in.minimumResponse)), 0, 10000);
  v.contention = std::clamp(static_cast<int>(std::lround(in.contention)), 0, 10000);
  v.averageSend = std::clamp(static_cast<int>(std::lround(in.averageSendSize)), minSize, maxSize);
  v.averageReceive = std::clamp(static_cast<int>(std::lround(in.averageReceiveSize)), minSize, maxSize);
  return v;
}

std::vector<std::array<std::string, 6>> WhatIfTable(const WhatIfValues& v) {
  std::vector<std::array<std::string, 6>> rows;
  rows.push_back({"", "Bits/Sec", "Bytes/Sec", "Max Pkts/Sec", "Utilization", "Total Time (secs)"});
  const double s = std::max(1, v.sendRatio), r = std::max(1, v.receiveRatio);
  const double n = v.packetsPerTransaction, u = std::max(1, v.users);
  const double ls = std::max(18, v.averageSend), lr = std::max(18, v.averageReceive);
  const double delay = (v.latency + v.contention + v.host + v.client) * 0.001;
  const double sendPackets = std::round(s / (s + r) * n * u);
  const double receivePackets = std::round(r / (s + r) * n * u);
  for (std::int32_t k : kLinkSpeedTable) {
    const std::int64_t bits = 1000LL * k;
    const double bps = static_cast<double>(1000LL * k / 8);
    const double o = (k == 10000 || k == 100000 || k == 1000000) ? 20 : 0;
    if (v.fullDuplex) {
      const double rateS = u * s / (s * (ls + o) * u / bps + delay);
      const double rateR = u * r / (r * (lr + o) * u / bps + delay);
      rows.push_back({"Send", ThousandsText(bits), ThousandsText(static_cast<std::int64_t>(bps)), Printf("%6.2f", rateS),
                      Printf("%3.2f", (ls + o) * rateS / bps * 100) + "%", ""});
      rows.push_back({"Receive", "", "", Printf("%6.2f", rateR), Printf("%3.2f", (lr + o) * rateR / bps * 100) + "%",
                      Printf("%6.6f", sendPackets / rateS + receivePackets / rateR)});
    } else {
      const double x = (lr + o) * r + (ls + o) * s;
      const double rate = 1 / (x * 0.5 / bps + delay);
      rows.push_back({"Send/Rcv", ThousandsText(bits), ThousandsText(static_cast<std::int64_t>(bps)),
                      Printf("%6.2f", rate), Printf("%3.2f", (lr + o) * rate / bps * 100) + "%",
                      Printf("%6.6f", (x / bps + delay) * u * n / (s + r))});
    }
  }
  return rows;
}

}  // namespace tw
