// Validators of typed addresses and protocol identifiers: the strict grammar, the name-table
// fall-back and the per-kind texts.

#include "analyzer/base/Validators.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace zx {
namespace {

// A read position in the typed text; every step stays inside it.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  int Peek(std::size_t ahead = 0) const {
    return pos_ < text_.size() && ahead < text_.size() - pos_ ? static_cast<unsigned char>(text_[pos_ + ahead]) : -1;
  }
  bool Take(char c) {
    if (Peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }
  // Takes one of `set`.
  bool TakeOneOf(std::string_view set) {
    int c = Peek();
    if (c < 0 || set.find(static_cast<char>(c)) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  void Skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr std::uint64_t kBeyond32Bits = UINT64_C(1) << 32;

// The value of the digit run at the scan position in `base` (all digits that follow), saturated
// at kBeyond32Bits; `count` receives the number of digits.
std::uint64_t DigitRun(Scan& s, int base, std::size_t& count) {
  std::uint64_t value = 0;
  count = 0;
  for (int d; (d = TextCursor::DigitValue(s.Peek(), base)) >= 0; s.Skip()) {
    ++count;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value >= kBeyond32Bits) value = kBeyond32Bits;
  }
  return value;
}

// "*" alone, or an optional "$" or "0x" and between minDigits and maxDigits hexadecimal digits
// whose value does not exceed `limit`. MediaSpec::Read takes hexadecimal digits two at a time, so
// a component of a value made of bytes has at most two digits: "0e0" would be read as 0e and a
// stray 0, not as e0.
bool HexComponent(Scan& s, std::uint64_t limit, std::size_t minDigits, std::size_t maxDigits) {
  if (s.Take('*')) return true;
  if (!s.Take('$') && s.Peek() == '0' && s.Peek(1) == 'x') {
    s.Skip();
    s.Skip();
  }
  std::size_t count = 0;
  std::uint64_t value = DigitRun(s, 16, count);
  return count >= minDigits && count <= maxDigits && value <= limit;
}

// A component of one byte: one or two hexadecimal digits.
bool ByteComponent(Scan& s) { return HexComponent(s, 0xFF, 1, 2); }

// "*" alone, or decimal digits whose value does not exceed `limit`.
bool DecimalComponent(Scan& s, std::uint64_t limit) {
  if (s.Take('*')) return true;
  std::size_t count = 0;
  std::uint64_t value = DigitRun(s, 10, count);
  return count > 0 && value <= limit;
}

// `count` byte components, each but the last followed by one of `separators`.
bool ByteComponents(Scan& s, int count, std::string_view separators) {
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !s.TakeOneOf(separators)) return false;
    if (!ByteComponent(s)) return false;
  }
  return true;
}

bool CheckEtherProto(std::string_view text) {
  // One component: the whole type as four digits, or "*" for any type.
  Scan whole(text);
  if (HexComponent(whole, 0xFFFF, 4, 4) && whole.AtEnd()) return true;
  // Two components: the type's two bytes.
  Scan pair(text);
  return ByteComponent(pair) && pair.Take('-') && ByteComponent(pair) && pair.AtEnd();
}

bool CheckDecimalParts(std::string_view text, std::initializer_list<std::uint64_t> limits) {
  Scan s(text);
  bool first = true;
  for (std::uint64_t limit : limits) {
    if (!first && !s.Take('.')) return false;
    first = false;
    if (!DecimalComponent(s, limit)) return false;
  }
  return s.AtEnd();
}

bool CheckByteForm(std::string_view text, int count, std::string_view separators) {
  Scan s(text);
  return ByteComponents(s, count, separators) && s.AtEnd();
}

ValidatorNameLookup& NameLookup() {
  static ValidatorNameLookup lookup;
  return lookup;
}

}  // namespace

bool CheckAddressText(MediaSpecKind kind, std::string_view text) {
  switch (kind) {
    case kMediaEtherProto: return CheckEtherProto(text);
    case kMediaLsapProto: return CheckByteForm(text, 1, {});
    case kMediaSnapProto: return CheckByteForm(text, 5, "-:");
    case kMediaATAddr: return CheckDecimalParts(text, {65535, 255});
    case kMediaIPAddr: return CheckDecimalParts(text, {255, 255, 255, 255});
    // The two raw bytes hold area * 1024 + node.
    case kMediaDECAddr: return CheckDecimalParts(text, {63, 1023});
    default: return CheckByteForm(text, 6, "-.:");
  }
}

void SetValidatorNameLookup(ValidatorNameLookup lookup) { NameLookup() = std::move(lookup); }

// ---- zxValidator ----

bool zxValidator::IsValid(std::string_view text) {
  text_.assign(text);
  return true;
}

bool zxValidator::Judge(std::string_view text) const {
  if (lenient) return true;
  if (CheckAddressText(Kind(), text)) return true;
  const ValidatorNameLookup& lookup = NameLookup();
  return lookup && lookup(text, Kind());
}

std::string zxValidator::ErrorLine() const {
  std::string line;
  line += '"';
  line += text_;
  line += "\" ";
  line += GetErrorText();
  return line;
}

// ---- the per-kind validators ----

namespace {
constexpr std::string_view kProtocolLabel = "&Protocol:";
constexpr std::string_view kAddressLabel = "&Address:";
constexpr std::string_view kStationEmpty = "00:00:00:00:00:00";
constexpr std::string_view kStationExamples = "08:00:2b:10:76:40\r\n08:00:2b:10:76:*\r\n08:00:2b:*:*:*";

constexpr ValidatorTexts kEtherProtoTexts{
    kMediaEtherProto, kProtocolLabel, "0x0000",
    "must be either a valid ethernet protocol specifier or the name of such a specifier",
    "$809b\r\n809b\r\n0x80-9b\r\n0x80-*\r\n*-9b", 0x03};
constexpr ValidatorTexts kLsapProtoTexts{
    kMediaLsapProto, kProtocolLabel, "0x00",
    "must be either a valid 802.2 LSAP specifier or the name of such a specifier", "0xe0\r\n$e0\r\ne0", 0x01};
constexpr ValidatorTexts kSnapProtoTexts{
    kMediaSnapProto, kProtocolLabel, "00-00-00-00-00",
    "must be either a valid 802.2 SNAP protocol specifier or the name of such a specifier",
    "08-00-07-80-9b\r\n08:00:07:80:9b\r\n08-00-07-*-*\r\n08-*-07-*-00", 0x1F};
constexpr ValidatorTexts kEtherTexts{
    kMediaEtherAddr, kAddressLabel, kStationEmpty,
    "must be either a valid Ethernet address or the name of such an address", kStationExamples, 0x3F};
constexpr ValidatorTexts kTokenTexts{
    kMediaTokenAddr, kAddressLabel, kStationEmpty,
    "must be either a valid Token Ring address or the name of such an address", kStationExamples, 0x3F};
constexpr ValidatorTexts kATTexts{
    kMediaATAddr, kAddressLabel, "0000.00",
    "must be either a valid AppleTalk address or the name of such an address",
    "net.node\r\n0.255\r\n1000.255\r\n1000.*", 0x03};
constexpr ValidatorTexts kIPTexts{
    kMediaIPAddr, kAddressLabel, "0.0.0.0", "must be either a valid IP address or the name of an IP address",
    "192.0.2.1\r\n192.0.*.*\r\n*.*.*.33", 0x0F};
constexpr ValidatorTexts kDECTexts{
    kMediaDECAddr, kAddressLabel, "0.0", "must be either a valid DECnet address or the name of a DECnet address",
    "area.node\r\n17.381\r\n17.*", 0x03};
}  // namespace

std::unique_ptr<MediaSpec> zxValidator::NewValue() const { return NewMediaSpec(texts_.kind, {}, texts_.fullMask); }

EtherProtoVal::EtherProtoVal() : KindValidator(kEtherProtoTexts) {}
LsapProtoVal::LsapProtoVal() : KindValidator(kLsapProtoTexts) {}
SnapProtoVal::SnapProtoVal() : KindValidator(kSnapProtoTexts) {}
EtherVal::EtherVal() : KindValidator(kEtherTexts) {}
TokenVal::TokenVal() : KindValidator(kTokenTexts) {}
ATVal::ATVal() : KindValidator(kATTexts) {}
IPVal::IPVal() : KindValidator(kIPTexts) {}
DECVal::DECVal() : KindValidator(kDECTexts) {}

std::unique_ptr<zxValidator> CreateAddressValidator(int kind) {
  switch (kind) {
    case kMediaEtherProto: return std::make_unique<EtherProtoVal>();
    case kMediaLsapProto: return std::make_unique<LsapProtoVal>();
    case kMediaSnapProto: return std::make_unique<SnapProtoVal>();
    case kMediaATAddr: return std::make_unique<ATVal>();
    case kMediaIPAddr: return std::make_unique<IPVal>();
    case kMediaDECAddr: return std::make_unique<DECVal>();
    case kMediaTokenAddr: return std::make_unique<TokenVal>();
    default: return std::make_unique<EtherVal>();
  }
}

}  // namespace zx
