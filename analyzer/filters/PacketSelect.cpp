#include "analyzer/filters/PacketSelect.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "analyzer/base/Edition.h"
#include "analyzer/filters/SelectPluginHooks.h"
#include "analyzer/filters/FilterWindowValues.h"

namespace zx {

SelectPluginHooks& SelectPlugins() {
  static SelectPluginHooks hooks;
  return hooks;
}

void SetPluginCriterion(SelectCriteria& criteria, int index) {
  // The phases of the plug-in's select message.
  constexpr int kBegin = 1, kEnd = 2, kPacket = 3;
  criteria.pluginBegin = [index] {
    const auto& ask = SelectPlugins().pluginSelect;
    return ask && ask(index, kBegin, nullptr, 0) == 0;
  };
  criteria.pluginMatches = [index](const PacketRecord& record, std::uint32_t row) {
    const auto& ask = SelectPlugins().pluginSelect;
    return ask && ask(index, kPacket, &record, row) == 0;
  };
  criteria.pluginEnd = [index] {
    if (const auto& ask = SelectPlugins().pluginSelect) ask(index, kEnd, nullptr, 0);
  };
}

namespace {

bool ParseBound(std::string_view text, std::uint32_t& out) {
  if (text.empty() || text.size() > CurrentFilterWindowValues().selectEditLength) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint32_t MinFrameLength() { return CurrentFilterWindowValues().minSelectLength; }
std::uint32_t MaxFrameLength() { return CurrentFilterWindowValues().maxSelectLength; }

std::optional<std::vector<std::uint8_t>> HexPattern(std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), 255));
  std::vector<std::uint8_t> bytes;
  for (char c : text)
    if (HexDigit(c) < 0) return std::nullopt;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(text[i]) << 4 | HexDigit(text[i + 1])));
  return bytes;
}

std::optional<std::string> PacketSelection::Check(const SelectCriteria& c) {
  const std::string range = "Enter a number between " + std::to_string(MinFrameLength()) + " and " +
                            std::to_string(MaxFrameLength()) + ".";
  if (c.by == SelectBy::Length) {
    for (const std::string* t : {&c.lowText, &c.highText}) {
      std::uint32_t v = 0;
      if (!ParseBound(*t, v) || v < MinFrameLength() || v > MaxFrameLength()) return range;
    }
  }
  if (c.by == SelectBy::Hex && !HexPattern(c.text)) return "Enter hexadecimal digits only.";
  return std::nullopt;
}

PacketSelection::PacketSelection(const SelectCriteria& criteria, const FiltDoc& filters, std::uint32_t rows,
                                 std::function<const PacketRecord*(std::uint32_t row)> record)
    : criteria_(criteria), rows_(rows), record_(std::move(record)) {
  switch (criteria_.by) {
    case SelectBy::Filters:
      pack_ = std::make_unique<FilterPack>();
      filters.CompileFilterSet(*pack_, SelectFlagObj());
      pack_->Prepare();
      break;
    case SelectBy::Hex:
      pattern_ = HexPattern(criteria_.text).value_or(std::vector<std::uint8_t>{});
      break;
    case SelectBy::Ascii: {
      std::string_view t(criteria_.text);
      t = t.substr(0, std::min<std::size_t>(t.size(), 255));
      pattern_.assign(t.begin(), t.end());
      break;
    }
    case SelectBy::Length:
      ParseBound(criteria_.lowText, lo_);
      ParseBound(criteria_.highText, hi_);
      if (hi_ < lo_) std::swap(lo_, hi_);
      break;
    case SelectBy::Plugin:
      refused_ = !criteria_.pluginBegin || !criteria_.pluginMatches || !criteria_.pluginBegin();
      break;
  }
}

PacketSelection::~PacketSelection() { Finish(); }

void PacketSelection::Finish() {
  if (finished_) return;
  finished_ = true;
  if (criteria_.by == SelectBy::Plugin && !refused_ && criteria_.pluginEnd) criteria_.pluginEnd();
}

bool PacketSelection::Answer(const PacketRecord& record, std::uint32_t row) const {
  switch (criteria_.by) {
    case SelectBy::Filters:
      return pack_->Matches(record);
    case SelectBy::Ascii:
    case SelectBy::Hex: {
      if (pattern_.empty()) return true;
      const std::uint8_t* data = record.Bytes();
      const std::size_t n = record.HeldLength();
      return memmem(data, n, pattern_.data(), pattern_.size()) != nullptr;
    }
    case SelectBy::Length:
      return lo_ <= record.length && record.length <= hi_;
    case SelectBy::Plugin:
      return criteria_.pluginMatches(record, row);
  }
  return false;
}

bool PacketSelection::Step(std::uint32_t budget) {
  if (refused_) {
    next_ = rows_;
    return false;
  }
  const std::uint32_t end = rows_ - next_ > budget ? next_ + budget : rows_;
  for (std::uint32_t row = next_; row < end; ++row) {
    const PacketRecord* record = record_(row);
    bool hit;
    if (record == nullptr) hit = criteria_.by == SelectBy::Plugin ? false : criteria_.invert;
    else hit = Answer(*record, row) != criteria_.invert;
    if (!hit) continue;
    const int r = static_cast<int>(row);
    if (!selected_.empty() && selected_.back().last + 1 == r) selected_.back().last = r;
    else selected_.push_back({r, r});
  }
  next_ = end;
  if (next_ >= rows_) {
    Finish();
    return false;
  }
  return true;
}

void ApplySelection(TMyListBoxModel& list, const SelectCriteria& criteria, const std::vector<RowRange>& rows) {
  std::vector<RowRange> ranges = criteria.replace ? std::vector<RowRange>{} : list.Ranges();
  ranges.insert(ranges.end(), rows.begin(), rows.end());
  list.SelectRanges(std::move(ranges));
  list.SelectionChanged();
}

}  // namespace zx
