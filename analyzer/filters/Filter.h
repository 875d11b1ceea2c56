#pragma once
// Filters: a named, coloured description of a kind of packet (an address pair with a direction,
// a protocol, byte comparisons at fixed frame offsets and the error classes of the capture
// record) together with four role flags (enabled for capture, selected, start trigger, stop
// trigger). The filter document (FiltDoc.h) keeps the one set of filters; the byte-code
// compiler turns all filters of one role into one program.
//
// Each role is named by a flag object (EnableFlagObj, SelectFlagObj, TrigStartFlagObj,
// TrigStopFlagObj): the filter list, the trigger dialog and the select window are handed one of
// them and test or set that role through it, and the compiler takes the role's result code from
// it (base code OR the filter's id).
//
// The filter file keeps one record per filter:
//
//   name TAB colour TAB flag-word TAB [P(category value/mask)] CR LF
//   [TAB A(category address1 [address2]) CR LF]
//   {TAB O(term-name TAB offset mask value flags) CR LF}
//   ; CR LF
//
// Numbers are lower-case hexadecimal without leading zeros except the colour (decimal) and the
// categories (decimal); values are in their raw form (MediaSpec::WriteHex). A line whose first
// non-blank character is "*" is a comment; the file ends at its end or at a "]" where a record
// would begin. The reader treats CR and LF alike, so files with LF line ends read the same.
//
// Names are stored escaped so that any name reads back as written: a backslash is written
// "\\", TAB, CR and LF "\t", "\r", "\n", and a name that starts with "*", "]" or white space
// gets a backslash before its first character. On reading, a backslash followed by one of
// \ t r n * ] or a white-space character other than TAB stands for that character; any other
// backslash is kept as it is, so names of older files read unchanged (one that ends in a
// backslash still ends at its TAB). Names are UTF-8; a name that is not valid UTF-8 is read
// as Windows-1252. Offset-term names are kept as they stand (cut to 256 characters on reading).
//
// Filters and flag objects are used on the user-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/TextCursor.h"
#include "platform/ByteView.h"

namespace zx {

class FiltDoc;

// The most characters of an offset term's name the file reader keeps.
inline constexpr std::size_t kOffsetTermNameLimit = 256;

// Bits of the filter file's flag word.
inline constexpr std::uint32_t kFileFlagDir1To2 = 1u << 0;
inline constexpr std::uint32_t kFileFlagDir2To1 = 1u << 1;
inline constexpr std::uint32_t kFileFlagAddress1 = 1u << 4;
inline constexpr std::uint32_t kFileFlagAddress2 = 1u << 5;
// The two status conditions as the Ethernet edition stores them; the Token Ring edition stores
// its MAC and LLC frame conditions as 0x400 and 0x800 (FilterFrameLayout::statusFileBits), so a
// file of one edition loads into the other with the enable bit but neither condition.
inline constexpr std::uint32_t kFileFlagCrcErrors = 1u << 8;
inline constexpr std::uint32_t kFileFlagSizeErrors = 1u << 9;
inline constexpr std::uint32_t kFileFlagUseErrors = 1u << 12;
inline constexpr std::uint32_t kFileFlagUseOffset = 1u << 13;
inline constexpr std::uint32_t kFileFlagUseProtocol = 1u << 14;
inline constexpr std::uint32_t kFileFlagUseAddress = 1u << 15;
inline constexpr std::uint32_t kFileFlagExcluded = 1u << 16;
inline constexpr std::uint32_t kFileFlagTrigStop = 1u << 28;
inline constexpr std::uint32_t kFileFlagTrigStart = 1u << 29;
inline constexpr std::uint32_t kFileFlagSelected = 1u << 30;
inline constexpr std::uint32_t kFileFlagEnabled = 1u << 31;

// One byte comparison at a fixed frame offset. A default term has an empty name, offset 0,
// value 0, mask 0xFF and is inactive.
struct OFilter {
  std::string name;
  std::uint32_t offset = 0;
  std::uint8_t value = 0;
  std::uint8_t mask = 0xFF;
  bool active = false;

  // (frame byte at `offset` AND mask) == (value AND mask); false when the frame is shorter.
  bool Matches(zw::ByteView frame) const;
  // The term's flag byte as the file keeps it: bit 0 `active`, the other bits zero.
  std::uint8_t FlagByte() const { return active ? 1 : 0; }
};

class Filter {
 public:
  // A filter without a name, owned by CurrentFiltDoc().
  Filter();
  // A named filter; a null owner means CurrentFiltDoc().
  explicit Filter(std::string name, FiltDoc* owner = nullptr);
  Filter(const Filter& other);             // deep copy (Assign)
  Filter& operator=(const Filter& other);  // Assign
  ~Filter();

  // Resets to a filter without values, terms or flags: owner := `owner` or CurrentFiltDoc(),
  // id -1, colour 0. The name is kept.
  void Init(FiltDoc* newOwner = nullptr);
  // Init with the other's owner, then copies the name, colour, every flag, the id, and deep
  // copies of the three values and the offset terms.
  void Assign(const Filter& other);
  // The colour of colorIndex in the colour table (black outside 0-15).
  ColorRef GetColor() const;

  // Reads one record of the filter file (comments before it are skipped). A record that stops
  // short keeps what was read; the cursor's state then tells the caller to stop.
  void Read(TextCursor& in);
  // Appends one record with CR LF line ends.
  void Write(std::string& out) const;

  // The filter file's flag word for the flags and the presence of the two addresses.
  std::uint32_t FileFlagWord() const;
  // Sets the stored flags from a flag word; the presence bits are left to the caller.
  void SetFlagsFromFileWord(std::uint32_t word);

  // Flags A and B packed as the two flag bytes (bit 0 `enabled` ... bit 7 `useOffset`; bit 0
  // `useErrors` ... bit 6 `nameChanged`).
  std::uint8_t FlagsA() const;
  std::uint8_t FlagsB() const;
  void SetFlagsA(std::uint8_t bits);
  void SetFlagsB(std::uint8_t bits);

  std::string name;
  FiltDoc* owner = nullptr;
  std::int16_t id = -1;
  std::int32_t colorIndex = 0;
  // flags A
  bool enabled = false, removed = false, excluded = false, useAddress = false;
  bool dir1To2 = false, dir2To1 = false, useProtocol = false, useOffset = false;
  // flags B. The status condition: on Ethernet `crcErrors` and `sizeErrors` choose CRC or
  // alignment errors and runt or oversize frames; on Token Ring they choose MAC frames and LLC
  // (non-MAC) frames.
  bool useErrors = false, crcErrors = false, sizeErrors = false, trigStop = false;
  bool trigStart = false, selected = false, nameChanged = false;
  std::unique_ptr<MediaSpec> address1, address2, protocol;
  std::vector<OFilter> offsetTerms;
};

// Case-insensitive name comparison used for filter equality and order and for the search by
// name (ASCII letters and the Latin letters U+00C0-U+00FE fold to lower case).
bool FilterNamesEqual(std::string_view a, std::string_view b);
// Case-insensitive order of names (the order of filter lists).
bool FilterNameLess(std::string_view a, std::string_view b);

// Filter names as the file keeps them.
void AppendEscapedFilterName(std::string& out, std::string_view name);
std::string UnescapeFilterName(std::string_view stored);
// Skips white space and comment lines ("*" up to the end of its line, CR or LF).
void SkipFilterFileComments(TextCursor& in);

// --- Role flag objects ----------------------------------------------------------------------

// Names the `enabled` role; the base of the other three, which differ only in the flag.
class EnableFlag {
 public:
  explicit EnableFlag(FilterResultCode baseCode = 0);
  virtual ~EnableFlag() = default;
  EnableFlag(const EnableFlag&) = delete;
  EnableFlag& operator=(const EnableFlag&) = delete;

  // The role flag is set and the filter is not removed.
  virtual bool IsSet(const Filter& f) const;
  // Sets or clears the role flag (nothing else).
  virtual void Set(Filter& f, bool on) const;
  // The filter's result code for this role: base code OR id.
  virtual FilterResultCode ResultCode(const Filter& f) const;
  virtual void SetBaseCode(FilterResultCode code);
  FilterResultCode BaseCode() const { return baseCode_; }

 protected:
  EnableFlag(FilterResultCode baseCode, bool Filter::*flag);

 private:
  FilterResultCode baseCode_;
  bool Filter::*flag_;
};

class SelectFlag : public EnableFlag {
 public:
  SelectFlag();
};

class TrigStartFlag : public EnableFlag {
 public:
  TrigStartFlag();  // base 0x4000
};

class TrigStopFlag : public EnableFlag {
 public:
  TrigStopFlag();  // base 0x2000; the trigger sets 0x3000 while it stops the capture
};

inline constexpr FilterResultCode kTrigStartBaseCode = 0x4000;
inline constexpr FilterResultCode kTrigStopBaseCode = 0x2000;
inline constexpr FilterResultCode kTrigStopCaptureBaseCode = 0x3000;

// The process-wide flag objects.
EnableFlag& EnableFlagObj();
EnableFlag& SelectFlagObj();
EnableFlag& TrigStartFlagObj();
EnableFlag& TrigStopFlagObj();

}  // namespace zx
