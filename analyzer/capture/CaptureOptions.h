#pragma once
// The headless halves of the two capture option dialogs.
//
// "Capture Buffer Options" edits the Capture preferences StopWhenFull, DiscardWhenFull,
// MaxFileSize, QuickSaveFileName, SlicingOn, SliceLength and BufferSize. Its three number edits
// are checked against their ranges at OK whether or not they are enabled; a new buffer size asks
// first, because the capture document clears the buffer when it resizes it (the document does
// that through its buffer reset, which detaches the board from the buffer before touching it).
//
// "Network Speed" edits the link speed in kbit/s that the board reports: 0 (auto sense), the two
// fixed speeds of the radios, or any other value up to 1,000,000.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analyzer/base/Edition.h"

namespace zx {

inline constexpr std::string_view kResizeBufferQuestion =
    "Resizing the buffer will clear any\r\npackets currently in the buffer.\r\nDo you want to continue?";

// An inclusive range of an edit and the message its check shows when the text is outside it.
struct NumberRange {
  long long low = 0;
  long long high = 0;
  bool Contains(long long value) const { return value >= low && value <= high; }
  std::string ErrorText() const;  // "Value is not in the range 14 to 1518."
};

// The decimal value of an edit's text: optional blanks around an optional sign and digits;
// nothing for anything else (an empty text too) or a value too large to hold.
std::optional<long long> ParseDecimalEdit(std::string_view text);

// The machine's physical memory in kilobytes (the buffer size's upper limit); 256 at least.
long long PhysicalMemoryKB();

// The slice length's limits: the MAC header up to a full-size frame (Ethernet 14 to 1518, Token
// Ring 18 to 18000).
inline constexpr NumberRange kSliceLengthRange{14, 1518};
inline constexpr NumberRange kRingSliceLengthRange{18, 18000};
NumberRange SliceLengthRange(const Edition& edition);
inline constexpr NumberRange kMaxFileSizeRange{1, 10000};
inline constexpr int kMinBufferSizeKB = 256;

class TCaptureOptionsModel {
 public:
  // Reads the seven preferences; `physicalMemoryKB` is the buffer size's upper limit.
  explicit TCaptureOptionsModel(long long physicalMemoryKB = PhysicalMemoryKB());

  // The controls' state (radios 101/102 and 104/105, check box 112, edits 109, 113, 116).
  bool stopWhenFull = true;
  bool discardWhenFull = true;
  bool slicingOn = false;
  std::string maxFileSizeText, sliceLengthText, bufferSizeText;
  std::string quickSaveFileName;

  NumberRange BufferRange() const { return {kMinBufferSizeKB, physicalMemoryKB_}; }

  // Enabling: the "When buffer is full" group and its radios while continuous capture is chosen;
  // the file controls while "Store all packets to disk" is chosen (the first choice does not
  // enter); the slice length while slicing is on.
  bool FullGroupEnabled() const { return !stopWhenFull; }
  bool FileControlsEnabled() const { return !discardWhenFull; }
  bool SliceEditEnabled() const { return slicingOn; }

  // Set File: the chosen path with its extension forced to ".pkt", stored at once.
  void SetQuickSaveFile(const std::string& path);

  enum class CloseResult { Closed, StayOpen };
  struct CloseOutcome {
    CloseResult result = CloseResult::Closed;
    int failedEdit = 0;  // 109, 113 or 116 when a range check failed
    std::string error;   // the range message to show
  };
  // OK: checks 109, 113 and 116 in that order; asks `confirmResize` (true = Yes) when the buffer
  // size changes; then writes BufferSize (when it changed) and the five other values in order,
  // each broadcast. A failure or No writes nothing and keeps the dialog open.
  CloseOutcome Ok(const std::function<bool()>& confirmResize);

 private:
  long long physicalMemoryKB_;
};

// The Network Speed dialog's two fixed line speeds of an edition (radios 102 and 103): 10 and
// 100 Mbit/s for Ethernet, 4 and 16 Mbit/s for Token Ring; values in kbit/s as LinkSpeedKBits
// stores them.
struct LineSpeedChoices {
  int slowKBits;
  int fastKBits;
  std::string_view slowText;
  std::string_view fastText;
};
const LineSpeedChoices& LineSpeedChoicesFor(Medium medium) noexcept;

// "Network Speed": the radio for a speed and the speed of a choice.
class TNetworkSpeedModel {
 public:
  enum Choice { kAuto = 0, kSlow = 1, kFast = 2, kOther = 3 };
  static constexpr NumberRange kRange{0, 1000000};

  // The speeds offered are those of `medium`'s edition.
  explicit TNetworkSpeedModel(int kbits, Medium medium = CurrentEdition().medium);

  const LineSpeedChoices& Speeds() const { return speeds_; }
  Choice choice = kAuto;
  std::string otherText;
  bool OtherEditEnabled() const { return choice == kOther; }

  // OK: the speed of the choice; nothing (the dialog stays open) when the other edit is chosen
  // and out of range, with `error` set to its message.
  std::optional<int> Ok(std::string* error = nullptr) const;

 private:
  const LineSpeedChoices& speeds_;
};

}  // namespace zx
