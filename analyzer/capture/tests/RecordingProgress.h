#pragma once
// A progress indicator that records what it was told: each text and range, every position and
// how often it was ended.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/CaptureLoadTarget.h"

namespace zx::test {

class RecordingProgress : public LoadProgress {
 public:
  void Begin(std::string_view text, std::uint32_t range) override { texts.emplace_back(text), ranges.push_back(range); }
  void SetPosition(std::uint32_t position) override { positions.push_back(position); }
  void End() override { ++ends; }
  std::vector<std::string> texts;
  std::vector<std::uint32_t> ranges, positions;
  int ends = 0;
};

}  // namespace zx::test
