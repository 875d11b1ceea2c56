#include "linkbench/PortDescriptionTable.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <sstream>

#include "linkbench/Preferences.h"
#include "linkbench/ToolViews.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Utf8.h"

namespace zwl {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads one line of at most `limit` characters; the rest of a longer line is dropped. CR and LF
// at the end are removed. False at the end of the stream.
bool ReadLimitedLine(std::istream& in, std::string& line, std::size_t limit) {
  line.clear();
  if (!std::getline(in, line)) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  line = zw::TextToUtf8(line);
  line.assign(zw::Utf8Prefix(line, limit));
  return true;
}

// The text from `pos` up to the next TAB (or the end), cut to `limit` characters; `pos` moves past
// the TAB.
std::string NextField(std::string_view line, std::size_t& pos, std::size_t limit) {
  if (pos >= line.size()) return {};
  std::size_t end = line.find('\t', pos);
  if (end == std::string_view::npos) end = line.size();
  std::string field(zw::Utf8Prefix(line.substr(pos, end - pos), limit));
  pos = end < line.size() ? end + 1 : end;
  return field;
}

// A field as it may be kept: TABs, CR and LF (which would break the file's lines) become blanks,
// blanks at either end go, and the field is cut to its limit, so that every saved line reads
// back whole (a line has at most kPortFileLineLimit characters).
std::string CleanField(std::string_view text, std::size_t limit = std::string::npos) {
  std::string field(zw::Utf8Prefix(text, limit));
  for (char& c : field)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  field.erase(field.find_last_not_of(' ') + 1);
  field.erase(0, first);
  return field;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Leading decimal digits (after optional blanks and sign), as atoi reads them, saturating
// instead of overflowing.
int ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::string_view ProtocolName(int protocol) {
  switch (protocol) {
    case kProtocolTcp: return "TCP";
    case kProtocolUdp: return "UDP";
    case kProtocolBoth: return "BOTH";
    default: return "Unknown";
  }
}

int ProtocolFromText(std::string_view text) {
  if (EqualsNoCase(text, "both")) return kProtocolBoth;
  if (EqualsNoCase(text, "udp")) return kProtocolUdp;
  return kProtocolTcp;
}

CPortDescriptionTable::CPortDescriptionTable() = default;
CPortDescriptionTable::~CPortDescriptionTable() = default;

void CPortDescriptionTable::IndexRecord(CPortDescription* record) {
  auto& bucket = byPort_[record->Port16()];
  if (bucket.empty() || list_.IndexOf(bucket.back()) < list_.IndexOf(record)) {
    bucket.push_back(record);
    return;
  }
  // Keep the bucket in table order.
  const int index = list_.IndexOf(record);
  auto at = std::find_if(bucket.begin(), bucket.end(),
                         [&](const CPortDescription* r) { return list_.IndexOf(r) > index; });
  bucket.insert(at, record);
}

void CPortDescriptionTable::UnindexRecord(const CPortDescription* record) {
  auto it = byPort_.find(record->Port16());
  if (it == byPort_.end()) return;
  auto& bucket = it->second;
  bucket.erase(std::remove(bucket.begin(), bucket.end(), record), bucket.end());
  if (bucket.empty()) byPort_.erase(it);
}

CPortDescription* CPortDescriptionTable::AddLocked(int port, int protocol, std::string_view shortName,
                                                   std::string_view description) {
  auto* record = new CPortDescription(port, protocol, CleanField(shortName, kShortNameLimit),
                                      CleanField(description, kDescriptionLimit));
  list_.Add(record);
  byPort_[record->Port16()].push_back(record);
  return record;
}

CPortDescription* CPortDescriptionTable::Add(int port, std::string_view protocolText, std::string_view shortName,
                                             std::string_view description) {
  return AddRecord(port, ProtocolFromText(protocolText), shortName, description);
}

CPortDescription* CPortDescriptionTable::AddRecord(int port, int protocol, std::string_view shortName,
                                                   std::string_view description) {
  std::lock_guard lock(mutex_);
  return AddLocked(port, protocol, shortName, description);
}

CPortDescription* CPortDescriptionTable::FindLocked(int port, int protocol) const {
  auto it = byPort_.find(static_cast<std::uint16_t>(port & 0xFFFF));
  if (it == byPort_.end()) return nullptr;
  for (CPortDescription* record : it->second)
    if (record->protocol == protocol || record->protocol == kProtocolBoth) return record;
  return nullptr;
}

const CPortDescription* CPortDescriptionTable::Find(int port, int protocol) const {
  WaitUntilLoaded();
  std::lock_guard lock(mutex_);
  return FindLocked(port, protocol);
}

CPortDescription* CPortDescriptionTable::Find(int port, int protocol) {
  WaitUntilLoaded();
  std::lock_guard lock(mutex_);
  return FindLocked(port, protocol);
}

void CPortDescriptionTable::Update(CPortDescription& record, int port, int protocol, std::string_view shortName,
                                   std::string_view description) {
  std::lock_guard lock(mutex_);
  const bool inTable = list_.IndexOf(&record) >= 0;
  if (inTable) UnindexRecord(&record);
  record.port = port;
  record.protocol = protocol;
  record.shortName = CleanField(shortName, kShortNameLimit);
  record.description = CleanField(description, kDescriptionLimit);
  if (inTable) IndexRecord(&record);
  changed_ = true;
}

bool CPortDescriptionTable::Remove(CPortDescription* record) {
  std::lock_guard lock(mutex_);
  if (list_.IndexOf(record) < 0) return false;
  UnindexRecord(record);
  list_.Remove(record);
  changed_ = true;
  return true;
}

void CPortDescriptionTable::RemoveAll() {
  std::lock_guard lock(mutex_);
  byPort_.clear();
  list_.RemoveAll();
}

int CPortDescriptionTable::Count() const {
  WaitUntilLoaded();
  std::lock_guard lock(mutex_);
  return list_.GetCount();
}

CPortDescription* CPortDescriptionTable::At(int index) const {
  std::lock_guard lock(mutex_);
  return static_cast<CPortDescription*>(list_.GetAt(index));
}

std::vector<CPortDescription*> CPortDescriptionTable::Records() const {
  WaitUntilLoaded();
  std::lock_guard lock(mutex_);
  std::vector<CPortDescription*> records;
  records.reserve(static_cast<std::size_t>(list_.GetCount()));
  for (int i = 0; i < list_.GetCount(); ++i) records.push_back(static_cast<CPortDescription*>(list_.GetAt(i)));
  return records;
}

void CPortDescriptionTable::BeginLoading() {
  std::lock_guard lock(mutex_);
  loading_ = true;
}

void CPortDescriptionTable::EndLoading() {
  {
    std::lock_guard lock(mutex_);
    loading_ = false;
  }
  loadedCv_.notify_all();
}

void CPortDescriptionTable::WaitUntilLoaded() const {
  std::unique_lock lock(mutex_);
  loadedCv_.wait(lock, [this] { return !loading_; });
}

bool CPortDescriptionTable::IsLoading() const {
  std::lock_guard lock(mutex_);
  return loading_;
}

int CPortDescriptionTable::LoadLocked(std::istream& file, int* damagedLines) {
  int added = 0;
  std::string line;
  while (ReadLimitedLine(file, line, kPortFileLineLimit)) {
    if (line.empty()) continue;
    std::size_t pos = 0;
    const std::string portText = NextField(line, pos, kPortFieldLimit);
    const std::string shortName = NextField(line, pos, kShortNameLimit);
    const std::string description = NextField(line, pos, kDescriptionLimit);
    // The last field runs to the end of the line (TABs included), cut to its limit.
    const std::string protocolText(
        zw::Utf8Prefix(std::string_view(line).substr(std::min(pos, line.size())), kProtocolFieldLimit));
    // A line as Save writes it: three TABs, a port of 1..65535 and a protocol name.
    const bool wellFormed = std::count(line.begin(), line.end(), '\t') == 3 && AllDigits(portText) &&
                            (ParseLeadingInt(portText) & 0xFFFF) != 0 &&
                            (protocolText == "TCP" || protocolText == "UDP" || protocolText == "BOTH");
    if (!wellFormed && damagedLines) ++*damagedLines;
    AddLocked(ParseLeadingInt(portText), ProtocolFromText(protocolText), shortName, description);
    ++added;
  }
  return added;
}

int CPortDescriptionTable::Load(std::istream& file) {
  int added = 0;
  {
    std::lock_guard lock(mutex_);
    added = LoadLocked(file, nullptr);
  }
  EndLoading();
  return added;
}

PortFileRead CPortDescriptionTable::ReadFile(const std::filesystem::path& file) {
  PortFileRead read;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return read;  // Missing
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    read.state = PortFileRead::State::Unreadable;
    return read;
  }
  {
    std::lock_guard lock(mutex_);
    read.records = LoadLocked(in, &read.damagedLines);
  }
  read.state = read.damagedLines > 0 ? PortFileRead::State::Damaged
               : read.records == 0   ? PortFileRead::State::Empty
                                     : PortFileRead::State::Loaded;
  return read;
}

bool CPortDescriptionTable::LoadFile(const std::filesystem::path& file, std::string* error) {
  const PortFileRead read = ReadFile(file);
  EndLoading();
  if (read.state == PortFileRead::State::Unreadable) {
    if (error) *error = "Failed to open ports desciption file: " + file.string();
    return false;
  }
  return true;
}

bool CPortDescriptionTable::SaveIfChanged(const std::filesystem::path& file, std::string* error) {
  if (!Changed()) return true;
  if (!SaveFile(file, error)) return false;
  SetChanged(false);
  return true;
}

std::string CPortDescriptionTable::ToFileText() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (int i = 0; i < list_.GetCount(); ++i) {
    const auto* r = static_cast<const CPortDescription*>(list_.GetAt(i));
    text += std::to_string(static_cast<long>(r->port));
    text += '\t';
    text += r->shortName;
    text += '\t';
    text += r->description;
    text += '\t';
    text += r->ProtocolText();
    text += "\r\n";
  }
  return text;
}

void CPortDescriptionTable::Save(std::ostream& file) const { file << ToFileText(); }

bool CPortDescriptionTable::SaveFile(const std::filesystem::path& file, std::string* error) const {
  zw::AtomicWriteOptions options;
  options.createFolders = true;
  return zw::WriteFileAtomically(file, ToFileText(), options, error);
}

int CPortDescriptionTable::ImportPortNumbers(std::string_view text, PortListForm form) {
  std::istringstream in{std::string(text)};
  return ImportPortNumbers(in, form);
}

int CPortDescriptionTable::ImportPortNumbers(std::istream& list, PortListForm form) {
  int merged = 0;
  std::string line;
  std::lock_guard lock(mutex_);
  while (ReadLimitedLine(list, line, kPortFileLineLimit)) {
    if (!line.empty() && line[0] == '#') continue;
    std::size_t nameEnd = line.find('\t');
    if (nameEnd == std::string::npos) nameEnd = line.find(' ');
    if (nameEnd == std::string::npos) continue;
    const std::string name = line.substr(0, nameEnd);
    const std::size_t slash = line.find('/', nameEnd);
    if (slash == std::string::npos) continue;
    const std::string_view letters = std::string_view(line).substr(slash + 1, 3);
    int protocol;
    if (letters == "tcp") protocol = kProtocolTcp;
    else if (letters == "udp") protocol = kProtocolUdp;
    else continue;
    // The description: in the registry's list the rest of the line after the protocol and its
    // separator, up to a "# comment"; in the services file the comment itself (what comes before
    // it there are aliases, which describe nothing), or the service's name for a line without one.
    std::string description;
    if (form == PortListForm::Registry && slash + 5 < line.size()) {
      description = line.substr(slash + 5);
      description.erase(std::min(description.find('#'), description.size()));
      description = CleanField(description);
    } else if (form == PortListForm::Services) {
      if (const std::size_t hash = line.find('#', slash); hash != std::string::npos)
        description = CleanField(std::string_view(line).substr(hash + 1));
      if (description.empty()) description = CleanField(name);
    }
    std::size_t start = slash;
    while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '\t') --start;
    if (start == 0) continue;
    const int port = ParseLeadingInt(std::string_view(line).substr(start, slash - start));
    if ((port & 0xFFFF) == 0) continue;
    const std::string shortName(
        zw::Utf8Prefix(name.empty() ? std::string_view(description) : std::string_view(name), kShortNameLimit));
    description.assign(zw::Utf8Prefix(description, kDescriptionLimit));
    const int other = protocol == kProtocolTcp ? kProtocolUdp : kProtocolTcp;
    if (CPortDescription* existing = FindLocked(port, other)) {
      existing->protocol = kProtocolBoth;
    } else {
      AddLocked(port, protocol, shortName, description);
    }
    ++merged;
  }
  return merged;
}

bool CPortDescriptionTable::AnyWithoutDescription() const {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < list_.GetCount(); ++i)
    if (static_cast<const CPortDescription*>(list_.GetAt(i))->description.empty()) return true;
  return false;
}

int CPortDescriptionTable::FillEmptyDescriptions(const CPortDescriptionTable& from) {
  if (&from == this) return 0;
  std::scoped_lock lock(mutex_, from.mutex_);
  int filled = 0;
  for (int i = 0; i < list_.GetCount(); ++i) {
    auto* record = static_cast<CPortDescription*>(list_.GetAt(i));
    if (!record->description.empty()) continue;
    const auto same = from.byPort_.find(record->Port16());
    if (same == from.byPort_.end()) continue;
    for (const CPortDescription* source : same->second) {
      if (source->shortName != record->shortName || source->description.empty()) continue;
      record->description = source->description;
      ++filled;
      break;
    }
  }
  if (filled > 0) changed_ = true;
  return filled;
}

void CPortDescriptionTable::ReplaceWith(CPortDescriptionTable& other) {
  if (&other == this) return;
  std::scoped_lock lock(mutex_, other.mutex_);
  list_.SwapWith(other.list_);
  byPort_.swap(other.byPort_);
  changed_ = true;
}

int CPortDescriptionTable::FillListView(ListView& list, int firstRow) const {
  const auto records = Records();
  int row = firstRow;
  for (CPortDescription* record : records) {
    const int index = list.InsertRow(row, std::to_string(record->Port16()));
    list.SetText(index, 1, record->shortName);
    list.SetText(index, 2, record->description);
    list.SetItemData(index, reinterpret_cast<std::uintptr_t>(record));
    row = index + 1;
  }
  return row;
}

bool CPortDescriptionTable::Changed() const {
  std::lock_guard lock(mutex_);
  return changed_;
}

void CPortDescriptionTable::SetChanged(bool changed) {
  std::lock_guard lock(mutex_);
  changed_ = changed;
}

CPortDescriptionTable& PortDescriptionTable() {
  static CPortDescriptionTable table;
  return table;
}

std::filesystem::path PortDescriptionFile() {
  return zw::DataHome() / std::string(kCompanyName) / std::string(kProductName) / "iana.txt";
}

}  // namespace zwl
