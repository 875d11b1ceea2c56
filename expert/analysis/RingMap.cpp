// The ring map: placement, labels, colours and fault domains.

#include "expert/analysis/RingMap.h"

#include <algorithm>
#include <cmath>

#include "expert/analysis/DlcErrorPage.h"
#include "expert/model/Format.h"

namespace tw {

RingLayoutResult RingLayout(int stations, int width, int height, int allowance, const TextMetrics& metrics,
                            int pointSize, int shrinks) {
  RingLayoutResult l;
  const int n = std::clamp(stations, 4, kRingSlots);
  l.positions = n;
  l.cx = width / 2;
  l.cy = height / 2;
  l.pointSize = pointSize;
  int r = l.cx - allowance - 6;
  r = std::min(r, l.cy - 10 - n / 10);
  if (r == 0) r = 1;
  l.radius = r;
  l.step = 4.0 * r / (n + 3);
  int h = metrics.Height(l.pointSize);
  for (int i = 0; i < shrinks; ++i) {
    if (std::lround(l.step) < h - 2 && l.pointSize > 4) {
      --l.pointSize;
      h = metrics.Height(l.pointSize);
    }
  }
  int q = 1;
  l.skip = false;
  if (stations >= 5) q = (n + 5) / 4;
  else if (stations == 3 || stations == 4) {
    q = 2;
    l.skip = true;
  }
  std::vector<std::array<int, 2>> first(static_cast<std::size_t>(q) + 1);
  int slot = 0;
  auto put = [&](int dx, int dy) {
    ++slot;
    if (slot <= kRingSlots)
      l.slots[static_cast<std::size_t>(slot)] = {static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy)};
  };
  const double rr = static_cast<double>(r) * r;
  for (int j = 1; j <= q; ++j) {
    const double d = static_cast<double>(std::lround(l.step * (j - 1)));
    const int x = -static_cast<int>(std::lround(std::sqrt(std::max(0.0, rr - d * d))));
    first[static_cast<std::size_t>(j)] = {x, -static_cast<int>(d)};
    put(x, -static_cast<int>(d));
  }
  for (int j = q; j >= 1; --j) put(-first[static_cast<std::size_t>(j)][0], first[static_cast<std::size_t>(j)][1]);
  --slot;  // the last point of the second quarter is written again
  for (int j = 1; j <= q; ++j) put(-first[static_cast<std::size_t>(j)][0], -first[static_cast<std::size_t>(j)][1]);
  for (int j = q; j >= 1; --j) put(first[static_cast<std::size_t>(j)][0], -first[static_cast<std::size_t>(j)][1]);
  return l;
}

std::vector<int> RingStationSlots(const RingLayoutResult& layout, int stations) {
  std::vector<int> slots;
  int slot = 0;
  for (int k = 0; k < stations; ++k) {
    if (slot < kRingSlots) {
      ++slot;
      while (layout.skip && (slot == 1 || slot == 4 || slot == 5)) ++slot;
    }
    slots.push_back(std::min(slot, kRingSlots));
  }
  return slots;
}

std::string FunctionalAddressName(std::string_view hex) {
  if (hex == "C00000000002") return "Ring Param Svr";
  if (hex == "C00000000008") return "Ring Err Mon";
  if (hex == "C00000000010") return "Ring Config Svr";
  if (hex == "C000FFFFFFFF") return "Ring Broadcast";
  return "";
}

RingMapPicture PaintRingMap(TracewiseAnalysis& a, int width, int height, const RingMapOptions& options,
                            const TextMetrics& metrics) {
  RingMapPicture p;
  RingPollTable& poll = a.ringPollTable;
  const int count = std::clamp<int>(poll.count, 0, static_cast<int>(RingPollTable::kMaxEntries));
  const int allowance = count > 0 ? metrics.Width(MacAddressText(poll.entries[1].address), 8) + 5 : 0;
  p.layout = RingLayout(count, width, height, allowance, metrics);
  if (count == 0) {
    p.caption = "(There is no ring poll in the trace file)";
    return p;
  }
  p.caption = count == 1 ? "(There is only one station in the ring poll)" : "(Downstream neighbors are clockwise)";
  const RingLayoutResult& l = p.layout;
  const std::vector<int> slots = RingStationSlots(l, count);
  const std::size_t guardLimit = a.AnalysisHeadList.size() + 1;
  auto forEachMacInfo = [&](std::int32_t first, auto&& fn) {
    std::size_t guard = guardLimit;
    for (std::int32_t i = first; i != 0 && guard-- > 0;) {
      const TMACInfo* q = a.AnalysisHeadList.TryGet<TMACInfo>(i);
      if (!q) break;
      fn(*q);
      if (q->next == -1) break;
      i = q->next;
    }
  };
  for (int e = 1; e <= count; ++e) {
    RingPollEntry& entry = poll.entries[static_cast<std::size_t>(e)];
    const int slot = slots[static_cast<std::size_t>(e - 1)];
    RingLabel label;
    const std::string hex = MacAddressText(entry.address);
    label.text = hex;
    if (std::string f = FunctionalAddressName(hex); !f.empty()) label.text = f;
    if (options.byOui && entry.vendorIndex != 0) label.text = DlcAddressText(a, entry.address, entry.vendorIndex, true);
    if (slot == kRingSlots) label.text = "OVERFLOW      ";
    const auto& s = l.slots[static_cast<std::size_t>(slot)];
    label.x = l.cx + s[0];
    label.y = l.cy + s[1];
    entry.x = static_cast<std::int16_t>(label.x);
    entry.y = static_cast<std::int16_t>(label.y);
    label.textLeft = s[0] < 1 ? label.x - metrics.Width(label.text, l.pointSize) - 5 : label.x + 7;
    label.textTop = label.y - 5 + static_cast<int>(std::lround(static_cast<double>(s[1]) / l.radius * 9));
    if (!options.stationErrors) {
      label.colour = entry.seenThisCycle ? RingColour::Text : RingColour::Shadow;
      if (entry.flags & 0x02) label.colour = RingColour::Teal;
      if (entry.flags & 0x01) label.colour = RingColour::Aqua;
      if (!entry.seenThisCycle) label.colour = RingColour::Shadow;
    } else {
      label.colour = RingColour::Text;
      forEachMacInfo(entry.firstMacInfo, [&](const TMACInfo& q) {
        if (q.softErrors[5]) label.colour = RingColour::Red;
        if (q.softErrors[0] && label.colour != RingColour::Red) label.colour = RingColour::Fuchsia;
        if (q.softErrors[8] && label.colour != RingColour::Red && label.colour != RingColour::Fuchsia)
          label.colour = RingColour::Yellow;
      });
    }
    p.labels.push_back(std::move(label));
  }
  for (int b = 1; b <= count; ++b) {
    const RingPollEntry& from = poll.entries[static_cast<std::size_t>(b)];
    forEachMacInfo(from.firstMacInfo, [&](const TMACInfo& q) {
      const bool reported = options.lineErrors ? q.softErrors[6] != 0 : q.softErrors[2] != 0;
      if (!reported) return;
      for (int i = 1; i <= count; ++i) {
        const RingPollEntry& to = poll.entries[static_cast<std::size_t>(i)];
        if (to.address == q.upstreamNeighbour) {
          p.lines.push_back({from.x, from.y, to.x, to.y});
          break;
        }
      }
    });
  }
  return p;
}

}  // namespace tw
