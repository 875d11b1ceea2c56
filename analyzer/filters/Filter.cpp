#include "analyzer/filters/Filter.h"

#include <array>
#include <climits>
#include <cstdio>
#include <optional>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/base/ByteOrder.h"
#include "analyzer/base/Edition.h"
#include "platform/Utf8.h"

namespace zx {

namespace {

// How far a comment, a clause's tail or a record's tail is skipped at most.
constexpr std::size_t kSkipLimit = 999;

// A byte read by ReadHexComponent: a wildcard is kept as 0xFF, an error as 0xFE.
std::uint8_t ComponentByte(int component) {
  if (component == kComponentWildcard) return 0xFF;
  if (component == kComponentError) return 0xFE;
  return static_cast<std::uint8_t>(component);
}

void AppendHex(std::string& out, std::uint32_t value) {
  char buffer[16];
  int n = std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(value));
  out.append(buffer, static_cast<std::size_t>(n));
}

// Skips at most `limit` characters up to and including the first CR or LF.
void SkipLine(TextCursor& in, std::size_t limit) {
  for (std::size_t n = 0; n < limit; ++n) {
    int c = in.Get();
    if (c == TextCursor::kEnd || c == '\r' || c == '\n') return;
  }
}

// A signed decimal number (optional sign) after white space; sets the fail state when none
// stands there or it does not fit 32 bits.
std::optional<std::int32_t> ReadInt32(TextCursor& in) {
  in.SkipWhitespace();
  bool negative = false;
  if (in.Peek() == '-' || in.Peek() == '+') negative = in.Get() == '-';
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (!TextCursor::IsDigit(in.Peek())) {
    in.SetFailed();
    return std::nullopt;
  }
  std::optional<std::uint64_t> value = in.ReadUnsigned(10, limit);
  if (!value) return std::nullopt;
  std::int64_t signedValue = negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
  return static_cast<std::int32_t>(signedValue);
}

// The character that a backslash followed by `c` stands for in a stored name, or -1 when the
// backslash is literal. A backslash before a TAB stays literal, so that a name of an older file
// that ends in a backslash still ends at its TAB.
int EscapedChar(int c) {
  switch (c) {
    case '\\': return '\\';
    case 't': return '\t';
    case 'r': return '\r';
    case 'n': return '\n';
    case '*': return '*';
    case ']': return ']';
    case ' ':
    case '\v':
    case '\f':
    case '\r':
    case '\n': return c;
    default: return -1;
  }
}

MediaSpecKind StationAddressKind() {
  return CurrentEdition().medium == Medium::TokenRing ? kMediaTokenAddr : kMediaEtherAddr;
}

MediaSpecKind AddressKindOf(std::int32_t category) {
  switch (category) {
    case 20: return kMediaATAddr;
    case 21: return kMediaIPAddr;
    case 22: return kMediaDECAddr;
    default: return StationAddressKind();
  }
}

MediaSpecKind ProtocolKindOf(std::int32_t category) {
  switch (category) {
    case 2: return kMediaLsapProto;
    case 3: return kMediaSnapProto;
    case 9: return kMediaTaxonProto;
    default: return kMediaEtherProto;
  }
}

// One address of the address clause: up to six bytes, stopping before "/", then "/" and the
// reversed mask (0xFF without a "/").
std::unique_ptr<MediaSpec> ReadAddress(TextCursor& in, std::int32_t category) {
  std::array<std::uint8_t, 6> raw{};
  for (std::uint8_t& byte : raw) {
    if (in.Peek() == '/') break;
    byte = ComponentByte(ReadHexComponent(in));
  }
  std::uint8_t mask = 0xFF;
  if (in.Consume('/')) mask = ReverseBitOrder(ComponentByte(ReadHexComponent(in)));
  return NewMediaSpec(AddressKindOf(category), raw, mask);
}

// The protocol clause after "P(": category, one character, up to six bytes ending after a
// blank or "/", then the reversed mask.
std::unique_ptr<MediaSpec> ReadProtocol(TextCursor& in) {
  std::optional<std::int32_t> category = ReadInt32(in);
  if (!category) return nullptr;
  in.Get();
  std::array<std::uint8_t, 6> raw{};
  for (std::uint8_t& byte : raw) {
    int c = in.Peek();
    if (c == ' ' || c == '/') {
      in.Get();
      break;
    }
    byte = ComponentByte(ReadHexComponent(in));
  }
  std::uint8_t mask = ReverseBitOrder(ComponentByte(ReadHexComponent(in)));
  return NewMediaSpec(ProtocolKindOf(*category), raw, mask);
}

// A stored name (of a filter or an offset term): every character up to the next TAB, which is
// consumed, with the escapes of AppendEscapedFilterName resolved.
std::string ReadStoredText(TextCursor& in) {
  std::string raw;
  for (int c; (c = in.Get()) != TextCursor::kEnd && c != '\t';) {
    if (c == '\\') {
      int escaped = EscapedChar(in.Peek());
      if (escaped >= 0) {
        in.Get();
        c = escaped;
      }
    }
    raw += static_cast<char>(c);
  }
  return raw;
}

// The offset clause after "O(": name up to a TAB, offset, mask, value and flag byte.
OFilter ReadOffsetTerm(TextCursor& in) {
  std::string raw = ReadStoredText(in);
  OFilter term;
  term.name = std::string(zw::Utf8Prefix(zw::TextToUtf8(raw), kOffsetTermNameLimit));
  std::optional<std::uint64_t> offset = in.ReadUnsigned(16, UINT32_MAX);
  term.offset = static_cast<std::uint32_t>(offset.value_or(0));
  term.mask = ComponentByte(ReadHexComponent(in));
  term.value = ComponentByte(ReadHexComponent(in));
  term.active = (ComponentByte(ReadHexComponent(in)) & 1) != 0;
  return term;
}

// Lower-case fold of one character of a name, taking a UTF-8 sequence or a single byte.
char32_t NextFolded(std::string_view text, std::size_t& i) {
  std::size_t length = zw::Utf8SequenceLength(text, i);
  char32_t c;
  if (length == 0) {
    c = 0x110000 + static_cast<unsigned char>(text[i]);  // a byte outside UTF-8 stands for itself
    length = 1;
  } else if (length == 1) {
    c = static_cast<unsigned char>(text[i]);
  } else {
    static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    c = static_cast<unsigned char>(text[i]) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  }
  i += length;
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  switch (c) {
    case 0x152: return 0x153;  // OE ligature
    case 0x160: return 0x161;  // S caron
    case 0x17D: return 0x17E;  // Z caron
    case 0x178: return 0xFF;   // Y diaeresis
    default: return c;
  }
}

int CompareNames(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = NextFolded(a, i);
    char32_t cb = NextFolded(b, j);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

// --- OFilter ---------------------------------------------------------------------------------

bool OFilter::Matches(zw::ByteView frame) const {
  std::uint8_t byte = 0;
  if (!frame.TryU8(offset, byte)) return false;
  return (byte & mask) == (value & mask);
}

// --- Names -----------------------------------------------------------------------------------

bool FilterNamesEqual(std::string_view a, std::string_view b) { return CompareNames(a, b) == 0; }

bool FilterNameLess(std::string_view a, std::string_view b) { return CompareNames(a, b) < 0; }

void AppendEscapedFilterName(std::string& out, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (i == 0 && (c == '*' || c == ']' || TextCursor::IsSpace(static_cast<unsigned char>(c)))) out += '\\';
    out += c;
  }
}

std::string UnescapeFilterName(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    int escaped = -1;
    if (stored[i] == '\\' && i + 1 < stored.size()) escaped = EscapedChar(static_cast<unsigned char>(stored[i + 1]));
    if (escaped >= 0) {
      out += static_cast<char>(escaped);
      ++i;
    } else {
      out += stored[i];
    }
  }
  return out;
}

void SkipFilterFileComments(TextCursor& in) {
  in.SkipWhitespace();
  while (in.Peek() == '*') {
    SkipLine(in, kSkipLimit);
    in.SkipWhitespace();
  }
}

// --- Filter ----------------------------------------------------------------------------------

Filter::Filter() { Init(nullptr); }

Filter::Filter(std::string filterName, FiltDoc* newOwner) : name(std::move(filterName)) { Init(newOwner); }

Filter::Filter(const Filter& other) { Assign(other); }

Filter& Filter::operator=(const Filter& other) {
  if (this != &other) Assign(other);
  return *this;
}

Filter::~Filter() = default;

void Filter::Init(FiltDoc* newOwner) {
  owner = newOwner ? newOwner : CurrentFiltDoc();
  id = -1;
  colorIndex = 0;
  SetFlagsA(0);
  SetFlagsB(0);
  address1.reset();
  address2.reset();
  protocol.reset();
  offsetTerms.clear();
}

void Filter::Assign(const Filter& other) {
  Init(other.owner);
  name = other.name;
  colorIndex = other.colorIndex;
  SetFlagsA(other.FlagsA());
  SetFlagsB(other.FlagsB());
  id = other.id;
  if (other.address1) address1 = other.address1->Clone();
  if (other.address2) address2 = other.address2->Clone();
  if (other.protocol) protocol = other.protocol->Clone();
  offsetTerms = other.offsetTerms;
}

ColorRef Filter::GetColor() const { return GetColorTableEntry(colorIndex); }

std::uint8_t Filter::FlagsA() const {
  return static_cast<std::uint8_t>(enabled << 0 | removed << 1 | excluded << 2 | useAddress << 3 | dir1To2 << 4 |
                                   dir2To1 << 5 | useProtocol << 6 | useOffset << 7);
}

std::uint8_t Filter::FlagsB() const {
  return static_cast<std::uint8_t>(useErrors << 0 | crcErrors << 1 | sizeErrors << 2 | trigStop << 3 |
                                   trigStart << 4 | selected << 5 | nameChanged << 6);
}

void Filter::SetFlagsA(std::uint8_t bits) {
  enabled = bits & 0x01;
  removed = bits & 0x02;
  excluded = bits & 0x04;
  useAddress = bits & 0x08;
  dir1To2 = bits & 0x10;
  dir2To1 = bits & 0x20;
  useProtocol = bits & 0x40;
  useOffset = bits & 0x80;
}

void Filter::SetFlagsB(std::uint8_t bits) {
  useErrors = bits & 0x01;
  crcErrors = bits & 0x02;
  sizeErrors = bits & 0x04;
  trigStop = bits & 0x08;
  trigStart = bits & 0x10;
  selected = bits & 0x20;
  nameChanged = bits & 0x40;
}

std::uint32_t Filter::FileFlagWord() const {
  std::uint32_t word = 0;
  if (dir1To2) word |= kFileFlagDir1To2;
  if (dir2To1) word |= kFileFlagDir2To1;
  if (address1) word |= kFileFlagAddress1;
  if (address2) word |= kFileFlagAddress2;
  const FilterFrameLayout& layout = CurrentFilterLayout();
  if (crcErrors) word |= layout.statusFileBits[0];
  if (sizeErrors) word |= layout.statusFileBits[1];
  if (useErrors) word |= kFileFlagUseErrors;
  if (useOffset) word |= kFileFlagUseOffset;
  if (useProtocol) word |= kFileFlagUseProtocol;
  if (useAddress) word |= kFileFlagUseAddress;
  if (excluded) word |= kFileFlagExcluded;
  if (trigStop) word |= kFileFlagTrigStop;
  if (trigStart) word |= kFileFlagTrigStart;
  if (selected) word |= kFileFlagSelected;
  if (enabled) word |= kFileFlagEnabled;
  return word;
}

void Filter::SetFlagsFromFileWord(std::uint32_t word) {
  dir1To2 = word & kFileFlagDir1To2;
  dir2To1 = word & kFileFlagDir2To1;
  const FilterFrameLayout& layout = CurrentFilterLayout();
  crcErrors = word & layout.statusFileBits[0];
  sizeErrors = word & layout.statusFileBits[1];
  useErrors = word & kFileFlagUseErrors;
  useOffset = word & kFileFlagUseOffset;
  useProtocol = word & kFileFlagUseProtocol;
  useAddress = word & kFileFlagUseAddress;
  excluded = word & kFileFlagExcluded;
  trigStop = word & kFileFlagTrigStop;
  trigStart = word & kFileFlagTrigStart;
  selected = word & kFileFlagSelected;
  enabled = word & kFileFlagEnabled;
}

void Filter::Read(TextCursor& in) {
  SkipFilterFileComments(in);
  if (!in.Good()) return;

  // Name: everything up to the TAB, escapes resolved.
  name = zw::TextToUtf8(ReadStoredText(in));

  std::optional<std::int32_t> color = ReadInt32(in);
  if (!color) return;
  colorIndex = *color;
  // The flag word is unsigned: "80000000" (enabled) is a valid word.
  std::optional<std::uint64_t> word = in.ReadUnsigned(16, UINT32_MAX);
  if (!word) return;
  const auto flagWord = static_cast<std::uint32_t>(*word);
  SetFlagsFromFileWord(flagWord);

  while (in.Good()) {
    in.SkipWhitespace();
    int clause = in.Get();
    if (clause == TextCursor::kEnd) break;
    if (clause == ';') {
      in.Unget();
      break;
    }
    if (in.Get() != '(') break;
    switch (clause) {
      case 'A': {
        std::optional<std::int32_t> category = ReadInt32(in);
        if (!category) break;
        if (flagWord & kFileFlagAddress1) address1 = ReadAddress(in, *category);
        if (flagWord & kFileFlagAddress2) address2 = ReadAddress(in, *category);
        break;
      }
      case 'P':
        if (auto value = ReadProtocol(in)) protocol = std::move(value);
        break;
      case 'O':
        offsetTerms.push_back(ReadOffsetTerm(in));
        break;
      default:
        break;  // a clause this reader does not know
    }
    in.Ignore(kSkipLimit, ')');
  }
  in.Ignore(kSkipLimit, ';');
  in.SkipWhitespace();
}

void Filter::Write(std::string& out) const {
  AppendEscapedFilterName(out, name);
  out += '\t';
  out += std::to_string(colorIndex);
  out += '\t';
  AppendHex(out, FileFlagWord());
  out += '\t';
  if (protocol) {
    out += "P(";
    out += std::to_string(protocol->Category());
    out += ' ';
    protocol->WriteHex(out);
    out += ')';
  }
  out += "\r\n";
  if (address1 || address2) {
    out += "\tA(";
    out += std::to_string((address1 ? address1 : address2)->Category());
    out += ' ';
    if (address1) address1->WriteHex(out);
    if (address1 && address2) out += ' ';
    if (address2) address2->WriteHex(out);
    out += ")\r\n";
  }
  for (const OFilter& term : offsetTerms) {
    out += "\tO(";
    AppendEscapedFilterName(out, term.name);
    out += '\t';
    AppendHex(out, term.offset);
    out += ' ';
    AppendHex(out, term.mask);
    out += ' ';
    AppendHex(out, term.value);
    out += ' ';
    AppendHex(out, term.FlagByte());
    out += ")\r\n";
  }
  out += ";\r\n";
}

// --- Flag objects ----------------------------------------------------------------------------

EnableFlag::EnableFlag(FilterResultCode baseCode) : EnableFlag(baseCode, &Filter::enabled) {}

EnableFlag::EnableFlag(FilterResultCode baseCode, bool Filter::*flag) : baseCode_(baseCode), flag_(flag) {}

bool EnableFlag::IsSet(const Filter& f) const { return f.*flag_ && !f.removed; }

void EnableFlag::Set(Filter& f, bool on) const { f.*flag_ = on; }

FilterResultCode EnableFlag::ResultCode(const Filter& f) const {
  return static_cast<FilterResultCode>(baseCode_ | static_cast<std::uint16_t>(f.id));
}

void EnableFlag::SetBaseCode(FilterResultCode code) { baseCode_ = code; }

SelectFlag::SelectFlag() : EnableFlag(0, &Filter::selected) {}

TrigStartFlag::TrigStartFlag() : EnableFlag(kTrigStartBaseCode, &Filter::trigStart) {}

TrigStopFlag::TrigStopFlag() : EnableFlag(kTrigStopBaseCode, &Filter::trigStop) {}

EnableFlag& EnableFlagObj() {
  static EnableFlag object;
  return object;
}

EnableFlag& SelectFlagObj() {
  static SelectFlag object;
  return object;
}

EnableFlag& TrigStartFlagObj() {
  static TrigStartFlag object;
  return object;
}

EnableFlag& TrigStopFlagObj() {
  static TrigStopFlag object;
  return object;
}

namespace {
// The four objects exist from module initialisation on, made in this order.
[[maybe_unused]] const bool flagObjectsBuilt = (EnableFlagObj(), SelectFlagObj(), TrigStartFlagObj(),
                                                TrigStopFlagObj(), true);
}  // namespace

}  // namespace zx
