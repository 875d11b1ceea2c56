#include "analyzer/names/NameFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "analyzer/base/Edition.h"
#include "analyzer/base/TextCursor.h"
#include "platform/Utf8.h"

namespace zx {

namespace {

constexpr bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr bool IsLineEnd(char c) noexcept { return c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

struct KindKeyword {
  std::string_view keyword;
  MediaSpecKind kind;
};

constexpr KindKeyword kKeywords[] = {
    {"Ethernet", kMediaEtherAddr}, {"TokenRing", kMediaTokenAddr}, {"IP", kMediaIPAddr},
    {"AppleTalk", kMediaATAddr},   {"DECnet", kMediaDECAddr},      {"EtherProto", kMediaEtherProto},
    {"LSAP", kMediaLsapProto},     {"SNAP", kMediaSnapProto},
};

// A decimal integer with an optional sign after white space; nothing when no digit stands
// there or the number does not fit.
bool ReadColorIndex(std::string_view text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long number = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    number = number * 10 + (text[i] - '0');
    if (number > 1000000) return false;  // far outside 0-15 either way
  }
  if (!any) return false;
  value = static_cast<int>(negative ? -number : number);
  return true;
}

}  // namespace

MediaSpecKind NameFileKind(std::string_view keyword, MediaSpecKind unknownKind) {
  for (const KindKeyword& k : kKeywords) {
    if (k.keyword == keyword) return k.kind;
  }
  return unknownKind;
}

// The station address kind of the edition of this run.
MediaSpecKind NameFileUnknownKind() {
  return CurrentEdition().medium == Medium::TokenRing ? kMediaTokenAddr : kMediaEtherAddr;
}

bool ReadNameFileLine(std::string_view line, MediaSpecKind unknownKind, NTI& entry) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  const std::size_t nameEnd = line.find('\t');
  if (nameEnd == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, nameEnd);
  std::string_view rest = line.substr(nameEnd + 1);
  const std::size_t kindEnd = rest.find('\t');
  if (kindEnd == std::string_view::npos) return false;
  std::string_view keyword = rest.substr(0, kindEnd);
  rest = rest.substr(kindEnd + 1);
  const std::size_t valueEnd = rest.find('\t');
  const std::string_view valueText = TrimBlanks(rest.substr(0, valueEnd));
  const std::string_view colorText = valueEnd == std::string_view::npos ? std::string_view() : rest.substr(valueEnd + 1);
  if (valueText.empty()) return false;

  const MediaSpecKind kind =
      keyword.size() > kNameKindKeywordMax ? unknownKind : NameFileKind(keyword, unknownKind);
  std::unique_ptr<MediaSpec> value = NewMediaSpec(kind);
  if (!value) return false;
  TextCursor cursor(valueText);
  value->Read(cursor);
  if (value->mask == 0 && valueText.find('*') == std::string_view::npos) return false;

  int color = -1;
  if (!ReadColorIndex(colorText, color) || color < 0 || color > 15) color = NmTab::RandomColorIndex();

  entry.SetName(zw::TextToUtf8(name));
  entry.SetValue(std::move(value));
  entry.SetColorIndex(color);
  return true;
}

void ReadNameFileText(std::string_view bytes, const std::function<void(std::unique_ptr<NTI>)>& add) {
  const MediaSpecKind unknownKind = NameFileUnknownKind();
  std::size_t pos = 0;
  const std::size_t size = bytes.size();
  while (true) {
    while (pos < size && IsBlank(bytes[pos])) ++pos;
    if (pos >= size || bytes[pos] == '[') return;
    const std::size_t start = pos;
    while (pos < size && !IsLineEnd(bytes[pos]) && pos - start < kNameFileLineMax) ++pos;
    const std::string_view line = bytes.substr(start, pos - start);
    // The rest of an over-long line is dropped, not read as a line of its own.
    while (pos < size && !IsLineEnd(bytes[pos])) ++pos;
    if (line.front() == '#') continue;
    auto entry = std::make_unique<NTI>();
    if (ReadNameFileLine(line, unknownKind, *entry)) add(std::move(entry));
  }
}

bool ReadNameFileBytes(const std::filesystem::path& path, std::string& bytes) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string NameFileName(std::string_view name, std::size_t maxBytes) {
  std::string written;
  for (char c : name) {
    if (written.empty() && IsBlank(c)) continue;
    written += (c == '\t' || IsLineEnd(c)) ? ' ' : c;
  }
  // The reader takes a line that starts with "#" for a comment and one that starts with "[" for
  // the end of the entries; an empty name would let the kind be read as the name.
  if (written.empty() || written.front() == '#' || written.front() == '[') written.insert(0, 1, '_');
  if (written.size() > maxBytes) written.resize(std::max<std::size_t>(zw::Utf8PrefixBytes(written, maxBytes).size(), 1));
  return written;
}

void AppendNameFileLine(std::string& out, const NTI& entry) {
  std::string fields = "\t";
  fields += entry.KindName();
  fields += '\t';
  if (const MediaSpec* value = entry.Value()) value->Write(fields, kAllComponents);
  fields += '\t';
  fields += std::to_string(entry.ColorIndex());
  // The whole line stays within what the reader takes: the name gives way, never the value.
  const std::size_t room = fields.size() < kNameFileLineMax ? kNameFileLineMax - fields.size() : 1;
  out += NameFileName(entry.Name(), room);
  out += fields;
}

}  // namespace zx
