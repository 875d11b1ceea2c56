#include "analyzer/capture/CaptureOptions.h"

#include "analyzer/base/Messages.h"

#include <unistd.h>

#include <cctype>
#include <charconv>

#include "analyzer/base/DOSFname.h"
#include "analyzer/base/Prefs.h"

namespace zx {
namespace {
constexpr std::string_view kCapture = "Capture";
}

std::string NumberRange::ErrorText() const { return RangeErrorText(low, high); }

std::optional<long long> ParseDecimalEdit(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

long long PhysicalMemoryKB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kMinBufferSizeKB;
  const long long kb = static_cast<long long>(pages) * (pageSize / 1024);
  return kb < kMinBufferSizeKB ? kMinBufferSizeKB : kb;
}

TCaptureOptionsModel::TCaptureOptionsModel(long long physicalMemoryKB)
    : physicalMemoryKB_(physicalMemoryKB < kMinBufferSizeKB ? kMinBufferSizeKB : physicalMemoryKB) {
  stopWhenFull = GetPrefInt(kCapture, "StopWhenFull", 1) != 0;
  discardWhenFull = GetPrefInt(kCapture, "DiscardWhenFull", 1) != 0;
  maxFileSizeText = std::to_string(GetPrefInt(kCapture, "MaxFileSize", 10));
  quickSaveFileName = GetPrefString(kCapture, "QuickSaveFileName", "");
  slicingOn = GetPrefInt(kCapture, "SlicingOn", 0) != 0;
  sliceLengthText = std::to_string(GetPrefInt(kCapture, "SliceLength", 64));
  bufferSizeText = std::to_string(GetPrefInt(kCapture, "BufferSize", 1024));
}

void TCaptureOptionsModel::SetQuickSaveFile(const std::string& path) {
  DOSFname name(path);
  name.SetExt(".pkt");
  quickSaveFileName = name.path();
  PutPrefString(kCapture, "QuickSaveFileName", quickSaveFileName);
}

NumberRange SliceLengthRange(const Edition& edition) {
  return edition.medium == Medium::TokenRing ? kRingSliceLengthRange : kSliceLengthRange;
}

TCaptureOptionsModel::CloseOutcome TCaptureOptionsModel::Ok(const std::function<bool()>& confirmResize) {
  struct Check {
    int id;
    const std::string* text;
    NumberRange range;
  };
  const Check checks[] = {{109, &maxFileSizeText, kMaxFileSizeRange},
                          {113, &sliceLengthText, SliceLengthRange(CurrentEdition())},
                          {116, &bufferSizeText, BufferRange()}};
  long long values[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto value = ParseDecimalEdit(*checks[i].text);
    if (!value || !checks[i].range.Contains(*value)) {
      return {CloseResult::StayOpen, checks[i].id, checks[i].range.ErrorText()};
    }
    values[i] = *value;
  }
  // The largest accepted buffer size is the machine's memory, which can exceed what an int
  // preference holds; such a size is stored as the largest int (the buffer is capped anyway).
  const int bufferKB = values[2] > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(values[2]);
  if (bufferKB != GetPrefInt(kCapture, "BufferSize", 1024)) {
    if (!confirmResize || !confirmResize()) return {CloseResult::StayOpen, 0, {}};
    PutPrefInt(kCapture, "BufferSize", bufferKB);
  }
  PutPrefInt(kCapture, "StopWhenFull", stopWhenFull ? 1 : 0);
  PutPrefInt(kCapture, "DiscardWhenFull", discardWhenFull ? 1 : 0);
  PutPrefInt(kCapture, "MaxFileSize", static_cast<int>(values[0]));
  PutPrefInt(kCapture, "SlicingOn", slicingOn ? 1 : 0);
  PutPrefInt(kCapture, "SliceLength", static_cast<int>(values[1]));
  return {};
}

const LineSpeedChoices& LineSpeedChoicesFor(Medium medium) noexcept {
  static constexpr LineSpeedChoices kEthernet{10000, 100000, "10 Mbits/s", "100 Mbits/s"};
  static constexpr LineSpeedChoices kTokenRing{4000, 16000, "4 Mbits/s", "16 Mbits/s"};
  return medium == Medium::TokenRing ? kTokenRing : kEthernet;
}

TNetworkSpeedModel::TNetworkSpeedModel(int kbits, Medium medium)
    : otherText(std::to_string(kbits)), speeds_(LineSpeedChoicesFor(medium)) {
  choice = kbits == 0 ? kAuto : kbits == speeds_.slowKBits ? kSlow : kbits == speeds_.fastKBits ? kFast : kOther;
}

std::optional<int> TNetworkSpeedModel::Ok(std::string* error) const {
  switch (choice) {
    case kAuto: return 0;
    case kSlow: return speeds_.slowKBits;
    case kFast: return speeds_.fastKBits;
    case kOther: break;
  }
  const auto value = ParseDecimalEdit(otherText);
  if (!value || !kRange.Contains(*value)) {
    if (error) *error = kRange.ErrorText();
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

}  // namespace zx
