#include "analyzer/filters/FilterEdit.h"

#include <cctype>
#include <cstdio>

#include "analyzer/base/Edition.h"
#include "analyzer/filters/FilterWindowValues.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/names/NameWindow.h"

namespace zx {

namespace {

bool AllWildcards(const MediaSpec& v) {
  for (int i = 0; i < v.ComponentCount(); ++i)
    if (v.IsComponentSpecified(i)) return false;
  return true;
}

std::string ValueText(const MediaSpec& v) {
  std::string name = GlobalNameOf(v);
  if (!name.empty()) return name;
  std::string out;
  v.Write(out, kAllComponents);
  return out;
}

std::string Cut(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, limit));
}

}  // namespace

std::vector<KindChoice> AddressKindChoices() {
  const FilterWindowValues& v = CurrentFilterWindowValues();
  return {{v.stationKindText, v.stationKind},
          {"AppleTalk", kMediaATAddr},
          {"IP", kMediaIPAddr},
          {"DECnet", kMediaDECAddr}};
}

std::vector<KindChoice> ProtocolKindChoices() {
  std::vector<KindChoice> kinds{{"802.2 LSAP Value", kMediaLsapProto}, {"802.2 SNAP Id", kMediaSnapProto}};
  if (CurrentFilterWindowValues().etherTypeProtocols) kinds.insert(kinds.begin(), {"Ethernet Protocol", kMediaEtherProto});
  return kinds;
}

int FindKindChoice(const std::vector<KindChoice>& choices, int kind) {
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (choices[i].kind == kind) return static_cast<int>(i);
  return -1;
}

bool NameTableAvailable() { return static_cast<bool>(NameDialogs().chooseName); }

std::optional<ChosenName> PickFromNameTable(bool addresses) {
  if (!NameTableAvailable()) return std::nullopt;
  return NameDialogs().chooseName(addresses);
}

std::uint32_t MaxFrameOffset() { return CurrentFilterWindowValues().maxFrameOffset; }

std::optional<std::uint32_t> ParseHexOrDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool hex = false;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  } else if (text[0] == '$') {
    hex = true;
    text.remove_prefix(1);
  } else {
    for (char c : text)
      if (std::isxdigit(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c))) hex = true;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    int digit;
    if (std::isdigit(u)) digit = u - '0';
    else if (hex && std::isxdigit(u)) digit = std::tolower(u) - 'a' + 10;
    else return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Beyond 32 bits every range refuses it; keep it there rather than wrapping.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

bool HexValidator::AcceptsChar(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == 'x' || c == 'X' || c == '$';
}

bool HexValidator::IsValid(std::string_view text) {
  // A text longer than 32 bits of digits would read as the largest value; it is out of range
  // then unless the maximum is that value, and the parser saturates rather than wraps.
  auto value = ParseHexOrDecimal(text);
  if (!value) failure_ = 1;
  else if (*value < min_ || *value > max_) failure_ = 2;
  else failure_ = 0;
  return failure_ == 0;
}

std::string HexValidator::ErrorText() const {
  if (failure_ == 1) return "Not a valid decimal or hexadecimal number.";
  if (failure_ == 2) {
    char text[96];
    std::snprintf(text, sizeof text, "Value not in the range %u (0x%x) to %u (0x%x).", min_, min_, max_, max_);
    return text;
  }
  return {};
}

// --- Offset editor --------------------------------------------------------------------------------

OffsetEditModel::OffsetEditModel(const std::vector<OFilter>& terms) {
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i >= static_cast<std::size_t>(kRows)) {
      extra_.push_back(terms[i]);
      continue;
    }
    Row& r = rows[i];
    char hex[8];
    r.active = terms[i].active;
    r.name = terms[i].name;
    r.offset = std::to_string(terms[i].offset);
    std::snprintf(hex, sizeof hex, "0x%2.2x", terms[i].value);
    r.value = hex;
    std::snprintf(hex, sizeof hex, "0x%2.2x", terms[i].mask);
    r.mask = hex;
  }
}

std::optional<OffsetEditModel::Problem> OffsetEditModel::Check() const {
  for (int i = 0; i < kRows; ++i) {
    const Row& r = rows[static_cast<std::size_t>(i)];
    // A row being dropped (unchecked, every text empty) needs no numbers.
    if (!r.active && r.name.empty() && r.offset.empty() && r.mask.empty() && r.value.empty()) continue;
    const std::string* texts[3] = {&r.offset, &r.mask, &r.value};
    for (int c = 0; c < 3; ++c) {
      HexValidator v(0, c == 0 ? MaxFrameOffset() : 255);
      if (!v.IsValid(*texts[c])) return Problem{i, c, v.ErrorText()};
    }
  }
  return std::nullopt;
}

std::vector<OFilter> OffsetEditModel::Store() const {
  std::vector<OFilter> out;
  for (const Row& r : rows) {
    if (!r.active && r.name.empty() && r.offset.empty() && r.mask.empty() && r.value.empty()) continue;
    OFilter t;
    t.active = r.active;
    t.name = Cut(r.name, 255);
    t.offset = std::min(ParseHexOrDecimal(Cut(r.offset, 15)).value_or(0), MaxFrameOffset());
    t.value = static_cast<std::uint8_t>(std::min<std::uint32_t>(ParseHexOrDecimal(Cut(r.value, 15)).value_or(0), 255));
    t.mask = static_cast<std::uint8_t>(std::min<std::uint32_t>(ParseHexOrDecimal(Cut(r.mask, 15)).value_or(0), 255));
    out.push_back(std::move(t));
  }
  out.insert(out.end(), extra_.begin(), extra_.end());
  return out;
}

// --- Filter editor --------------------------------------------------------------------------------

FilterEditModel::FilterEditModel(Filter& filter, bool isNew)
    : filter_(filter), isNew_(isNew), kinds_(AddressKindChoices()) {
  name = filter.name;
  useAddress = filter.useAddress;
  if (filter.address1 && AllWildcards(*filter.address1)) filter.address1.reset();
  if (filter.address2 && AllWildcards(*filter.address2)) filter.address2.reset();
  address1Specific = filter.address1 != nullptr;
  address2Specific = filter.address2 != nullptr;
  if (filter.address1) address1Text = ValueText(*filter.address1);
  if (filter.address2) address2Text = ValueText(*filter.address2);
  dir1To2 = filter.dir1To2;
  dir2To1 = filter.dir2To1;
  const MediaSpec* typed = filter.address1 ? filter.address1.get() : filter.address2.get();
  if (typed) {
    for (std::size_t i = 0; i < kinds_.size(); ++i)
      if (kinds_[i].kind == typed->TypeCode()) kindIndex_ = static_cast<int>(i);
  }
  AttachValidators();
  useOffset = filter.useOffset;
  useProtocol = filter.useProtocol;
  useErrors = filter.useErrors;
  crcErrors = filter.crcErrors;
  sizeErrors = filter.sizeErrors;
  colorIndex = filter.colorIndex;
}

void FilterEditModel::AttachValidators() {
  const int kind = kinds_[static_cast<std::size_t>(kindIndex_)].kind;
  address1Text = field1_.Attach(kind, address1Text);
  address2Text = field2_.Attach(kind, address2Text);
}

void FilterEditModel::SetKindIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kinds_.size())) return;
  kindIndex_ = index;
  AttachValidators();
}

bool FilterEditModel::PickName(int field) {
  const std::optional<ChosenName> chosen = PickFromNameTable(true);
  return chosen && TakeName(field, *chosen);
}

bool FilterEditModel::TakeName(int field, const ChosenName& chosen) {
  const int index = FindKindChoice(kinds_, chosen.kind);
  if (index < 0 || (field != 1 && field != 2)) return false;
  SetKindIndex(index);
  (field == 1 ? address1Specific : address2Specific) = true;
  (field == 1 ? address1Text : address2Text) = Cut(chosen.name, 255);
  return true;
}

void FilterEditModel::SetUseAddress(bool on) {
  useAddress = on;
  if (on) dir1To2 = dir2To1 = true;
}

int FilterEditModel::DirectionState() const {
  if (!useAddress) return 0;
  return (dir1To2 ? 1 : 0) | (dir2To1 ? 2 : 0);
}

void FilterEditModel::CycleDirection() {
  if (!useAddress) return;
  dir1To2 = !dir1To2;
  if (!dir1To2) dir2To1 = !dir2To1;
}

std::string FilterEditModel::ProtocolText() const {
  const MediaSpec* p = filter_.protocol.get();
  if (!p) return {};
  if (p->TypeCode() == kMediaTaxonProto) {
    auto longName = GetTaxonLongName(static_cast<const TaxonProto*>(p)->id);
    return longName ? *longName : std::string();
  }
  return ValueText(*p);
}

std::optional<FilterEditModel::Problem> FilterEditModel::CheckAtOk() {
  if (!useAddress && !useProtocol && !useOffset && !useErrors)
    return Problem{0, "Error: the filter doesn't have any attributes.", {}};
  // Both address texts are checked whatever is chosen, so no unreadable text is stored.
  const std::string* texts[2] = {&address1Text, &address2Text};
  for (int i = 0; i < 2; ++i) {
    TAddressFieldModel& f = Field(i + 1);
    if (!f.CheckAtOk(*texts[i])) return Problem{i + 1, f.ErrorLine(), f.ExampleLines()};
  }
  return std::nullopt;
}

std::unique_ptr<MediaSpec> FilterEditModel::ReadAddress(bool specific, const std::string& text) const {
  if (!specific) return nullptr;
  const int kind = kinds_[static_cast<std::size_t>(kindIndex_)].kind;
  const std::string cut = Cut(text, 255);
  if (auto named = GlobalNamedValue(cut, kind)) return named;
  auto value = field1_.Validator().NewValue();
  TextCursor in(cut);
  value->Read(in);
  return value;
}

void FilterEditModel::Store() {
  const std::string newName = Cut(name, 255);
  if (!FilterNamesEqual(newName, filter_.name)) {
    filter_.name = newName;
    filter_.nameChanged = true;
  }
  filter_.useAddress = useAddress;
  filter_.address1 = ReadAddress(address1Specific, address1Text);
  filter_.address2 = ReadAddress(address2Specific, address2Text);
  filter_.dir1To2 = dir1To2;
  filter_.dir2To1 = dir2To1;
  if (useAddress && !filter_.address1 && !filter_.address2) {
    filter_.address1 = field1_.Validator().NewValue();
    filter_.address1->SetMask(0);
  }
  filter_.useProtocol = useProtocol;
  filter_.useOffset = useOffset;
  filter_.useErrors = useErrors;
  filter_.crcErrors = crcErrors;
  filter_.sizeErrors = sizeErrors;
  filter_.colorIndex = colorIndex;
}

}  // namespace zx
