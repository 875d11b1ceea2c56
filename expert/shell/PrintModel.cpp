#include "expert/shell/PrintModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tw {

PrintSelectionModel::PrintSelectionModel()
    : parts_{{{1, PrintPartName(1), true, true},
              {3, PrintPartName(3)},
              {4, PrintPartName(4)},
              {5, PrintPartName(5)},
              {6, PrintPartName(6)},
              {7, PrintPartName(7)},
              {8, PrintPartName(8)},
              {10, PrintPartName(10)}}} {}

PrintPart* PrintSelectionModel::Part(int code) {
  for (PrintPart& p : parts_)
    if (p.code == code) return &p;
  return nullptr;
}

bool PrintSelectionModel::OkEnabled() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const PrintPart& p) { return p.checked; });
}

std::vector<int> PrintSelectionModel::PartsToPrint() const {
  std::vector<int> out;
  for (const PrintPart& p : parts_)
    if (p.checked && p.enabled) out.push_back(p.code);
  return out;
}

const char* PrintPartName(int code) {
  switch (code) {
    case 1: return "Main Window";
    case 3: return "Station Statistics";
    case 4: return "Network Statistics";
    case 5: return "Packet Ribbonview";
    case 6: return "Latency Analysis";
    case 7: return "Throughput Analysis";
    case 8: return "Problem Analysis";
    case 10: return "\"What If\" Analysis";
    default: return "";
  }
}

std::string PrintStatusText(int code) {
  const std::string name = PrintPartName(code);
  return name.empty() ? std::string() : "Printing " + name + "...";
}

int StepMargin(int tenths, bool up, bool topMargin) {
  if (up) return tenths < 20 ? tenths + 1 : tenths;
  const int floor = topMargin ? 5 : 0;
  return tenths > floor ? tenths - 1 : tenths;
}

std::string MarginPanelText(int tenths) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %2.1f\"", tenths / 10.0);
  return buf;
}

ImagePlacement PlaceImage(int imageWidth, int imageHeight, const PageGeometry& page, const PrintSettings& s) {
  ImagePlacement p;
  const int left = static_cast<int>(std::lround(s.leftMargin / 10.0 * page.dpiX)) - page.offsetX;
  const int right = static_cast<int>(std::lround(s.rightMargin / 10.0 * page.dpiX)) - page.offsetX;
  const int top = static_cast<int>(std::lround(s.topMargin / 10.0 * page.dpiY)) - page.offsetY;
  const int bottom = static_cast<int>(std::lround(s.bottomMargin / 10.0 * page.dpiY)) - page.offsetY;
  p.left = std::max(left, 0);
  p.top = std::max(top, 0);
  const int availableWidth = std::max(page.pageWidth - p.left - right, 0);
  const int availableHeight = std::max(page.pageHeight - p.top - bottom, 0);
  if (imageWidth <= 0 || imageHeight <= 0) return p;
  if (!s.printToFit) {
    const double perInch = page.screenDpi > 0 ? page.screenDpi : 96;
    p.width = std::min(static_cast<int>(imageWidth * page.dpiX / perInch), availableWidth);
    p.height = std::min(static_cast<int>(imageHeight * page.dpiY / perInch), availableHeight);
    return p;
  }
  const double width = static_cast<double>(imageWidth) * availableHeight / imageHeight;
  if (width >= availableWidth) {
    p.width = availableWidth;
    p.height = static_cast<int>(static_cast<double>(imageHeight) * availableWidth / imageWidth);
  } else {
    p.width = static_cast<int>(width);
    p.height = availableHeight;
  }
  return p;
}

}  // namespace tw
