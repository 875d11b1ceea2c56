#include "plugins/floodwatch/FloodwatchOptions.h"

#include <charconv>

namespace zxp {

namespace {
FloodwatchDialogRunner g_runner = nullptr;
}  // namespace

std::uint16_t ThresholdFromStored(std::uint32_t stored) {
  const auto low = static_cast<std::uint16_t>(stored & 0xFFFFu);
  return low == 0 ? kDefaultSynThreshold : low;
}

std::optional<std::uint16_t> ParseSynThreshold(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 0xFFFFu) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

FloodwatchOptions::FloodwatchOptions(std::uint16_t threshold)
    : editText(std::to_string(threshold)), threshold_(threshold) {}

bool FloodwatchOptions::Accept() {
  const std::optional<std::uint16_t> parsed = ParseSynThreshold(editText);
  if (!parsed) return false;
  threshold_ = *parsed;
  return true;
}

void SetFloodwatchDialogRunner(FloodwatchDialogRunner runner) { g_runner = runner; }

FloodwatchDialogRunner CurrentFloodwatchDialogRunner() { return g_runner; }

}  // namespace zxp
