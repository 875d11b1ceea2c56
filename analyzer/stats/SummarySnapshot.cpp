#include "analyzer/stats/SummarySnapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "analyzer/base/NumberFormat.h"
#include "analyzer/stats/SizeClasses.h"
#include "platform/SettingsStore.h"

namespace zx {

namespace {

constexpr std::uint8_t BuiltInType(std::size_t position) {
  switch (position) {
    case 0: return kSummaryDate;
    case 1: return kSummaryTime;
    case 2: return kSummaryDuration;
    default: return kSummaryPair;
  }
}

}  // namespace

// --- TSummaryEntry -------------------------------------------------------------------------

TSummaryEntry::TSummaryEntry(std::string_view entryName, std::uint8_t type, const void* entryValue,
                             std::uint8_t entryOrigin)
    : valueType(type), origin(entryOrigin), name(entryName) {
  SetValue(entryValue, type);
}

void TSummaryEntry::SetValue(const void* newValue, std::uint8_t type) {
  if (newValue == nullptr) return;
  valueType = type;
  std::memset(value, 0, sizeof value);
  std::memcpy(value, newValue, SummaryValueSize(type));
}

std::uint32_t TSummaryEntry::GetCount32() const {
  std::uint32_t v = 0;
  if (SummaryValueSize(valueType) == 4) std::memcpy(&v, value, sizeof v);
  return v;
}

std::uint64_t TSummaryEntry::GetCount64() const {
  std::uint64_t v = 0;
  if (valueType == kSummaryCount64) std::memcpy(&v, value, sizeof v);
  return v;
}

SummaryPair TSummaryEntry::GetPair() const {
  SummaryPair v;
  if (valueType == kSummaryPair) std::memcpy(&v, value, sizeof v);
  return v;
}

namespace {

std::string Printf(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

std::string DurationText(std::int32_t seconds) {
  const long long s = seconds;
  const long long d = s / 86400;
  const long long h = s % 86400 / 3600;
  const long long m = s % 86400 % 3600 / 60;
  const long long sec = s % 60;
  if (d != 0) return Printf("%lldd %.02lldh %.02lldm %.02llds", d, h, m, sec);
  if (h != 0) return Printf("%.0lldh %.02lldm %.02llds", h, m, sec);
  if (m != 0) return Printf("%.02lldm %.02llds", m, sec);
  return Printf("%.02llds", sec);
}

// A calendar value in local time; "%p" and the digits come from the "C" locale whatever the
// program's locale is.
std::string LocalTimeText(std::int32_t seconds, const char* format) {
  if (seconds == 0) return {};
  const std::time_t t = seconds;
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&local, format);
  return out.str();
}

}  // namespace

std::string TSummaryEntry::Format(int option, std::uint64_t divisor) const {
  if (!set) return "-";
  switch (valueType) {
    case kSummaryDuration: return DurationText(static_cast<std::int32_t>(GetCount32()));
    case kSummaryDate: return LocalTimeText(static_cast<std::int32_t>(GetCount32()), "%m/%d/%y");
    case kSummaryTime: return LocalTimeText(static_cast<std::int32_t>(GetCount32()), "%I:%M:%S %p");
    case kSummaryCount32:
    case kSummaryCount64:
    case kSummaryPair: break;
    default: return "-";
  }
  const bool wantsBytes = option == kShowBytes || option == kShowBytesPerSecond || option == kShowBytePercent;
  std::uint64_t v = 0;
  if (valueType == kSummaryPair) {
    v = wantsBytes ? GetPair().bytes : GetPair().packets;
  } else {
    if (wantsBytes) return "-";  // a count counts packets
    v = valueType == kSummaryCount32 ? GetCount32() : GetCount64();
  }
  switch (option) {
    case kShowPackets:
    case kShowBytes: return FormatNumberUInt64(v);
    case kShowPacketsPerSecond:
    case kShowBytesPerSecond:
      if (divisor == 0) return "-";
      return FormatNumberFloat(static_cast<float>(static_cast<long double>(v) / divisor), 4);
    case kShowPacketPercent:
    case kShowBytePercent:
      if (divisor == 0) return "-";
      return FormatNumberFloat(static_cast<float>(static_cast<long double>(v) * 100 / divisor), 3) + "%";
    default: return "-";
  }
}

std::array<std::uint8_t, TSummaryEntry::kRecordSize> TSummaryEntry::Record() const {
  std::array<std::uint8_t, kRecordSize> record{};
  record[0] = origin;
  record[1] = valueType;
  record[2] = 1;
  std::memcpy(record.data() + 8, value, sizeof value);
  return record;
}

std::string_view SummaryDisplayOptionName(int option) {
  static constexpr std::string_view kNames[kSummaryDisplayOptions] = {
      "Packets", "Bytes", "Packets over time", "Bytes over time", "Percentage of packets", "Percentage of bytes"};
  return option >= 0 && option < kSummaryDisplayOptions ? kNames[option] : std::string_view();
}

std::uint64_t SummaryDivisor(const TSummarySnapshot& snapshot, int option) {
  switch (option) {
    case kShowPacketsPerSecond:
    case kShowBytesPerSecond: {
      const TSummaryEntry* duration = snapshot.FindEntry("Duration");
      if (duration == nullptr || !duration->set) return 0;
      const auto seconds = static_cast<std::int32_t>(duration->GetCount32());
      return seconds > 0 ? std::uint64_t(seconds) : 0;
    }
    case kShowPacketPercent:
    case kShowBytePercent: {
      const TSummaryEntry* total = snapshot.FindEntry("Total");
      if (total == nullptr || !total->set) return 0;
      const auto part = [option](const TSummaryEntry& entry) {
        return option == kShowPacketPercent ? entry.GetPair().packets : entry.GetPair().bytes;
      };
      // "Collected" outgrows "Total" when packets are loaded into the buffer after the capture
      // stopped; every built-in share is part of "Collected", so the larger of the two keeps
      // each share at or under 100 %.
      const TSummaryEntry* collected = snapshot.FindEntry("Collected");
      const std::uint64_t kept = collected != nullptr && collected->set ? part(*collected) : 0;
      return std::max(part(*total), kept);
    }
    default: return 0;
  }
}

// --- TSummarySnapshot ----------------------------------------------------------------------

TSummarySnapshot::TSummarySnapshot() {
  const SizeClassTable& classes = CurrentSizeClasses();
  entries.reserve(kSummaryFirstSizeClass + std::size_t(classes.count));
  auto add = [this](std::string_view name, std::uint8_t type) {
    auto entry = std::make_unique<TSummaryEntry>(name, type, nullptr, kSummaryBuiltInOrigin);
    dictionary.emplace(Key(entry->Name()), entry.get());
    entries.push_back(std::move(entry));
  };
  for (std::size_t i = 0; i < kSummaryFirstSizeClass; ++i) add(kSummaryFixedNames[i], BuiltInType(i));
  for (int i = 0; i < classes.count; ++i) add(classes.summaryNames[std::size_t(i)], kSummaryPair);
}

TSummarySnapshot::TSummarySnapshot(const TSummarySnapshot& other) : TBroadcaster(other) {
  entries.reserve(other.entries.size());
  for (const auto& source : other.entries) {
    auto entry = std::make_unique<TSummaryEntry>(*source);
    entry->set = false;
    dictionary.emplace(Key(entry->Name()), entry.get());
    entries.push_back(std::move(entry));
  }
}

TSummarySnapshot::~TSummarySnapshot() = default;

std::string TSummarySnapshot::Key(std::string_view entryName) {
  std::string key(entryName);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

int TSummarySnapshot::AddEntry(const char* entryName, std::uint8_t type, const void* entryValue,
                               std::uint8_t entryOrigin) {
  if (entryName == nullptr) return kSummaryNoName;
  RemoveEntry(entryName);
  auto entry = std::make_unique<TSummaryEntry>(entryName, type, entryValue, entryOrigin);
  TSummaryEntry* added = entry.get();
  dictionary.emplace(Key(added->Name()), added);
  entries.push_back(std::move(entry));
  const int position = static_cast<int>(entries.size() - 1);
  // The name text is a copy: a listener may remove the entry while the broadcast runs.
  const std::string announced = added->Name();
  Broadcast(SummaryEntryAddedCode, reinterpret_cast<std::intptr_t>(announced.c_str()));
  return position;
}

int TSummarySnapshot::ModifyEntry(const char* entryName, std::uint8_t type, const void* entryValue,
                                  std::uint8_t entryOrigin) {
  if (entryName == nullptr) return kSummaryNoName;
  TSummaryEntry* entry = FindEntry(entryName);
  if (entry == nullptr) return AddEntry(entryName, type, entryValue, entryOrigin);
  entry->set = true;
  entry->SetValue(entryValue, type);
  return 0;
}

TSummaryEntry* TSummarySnapshot::FindEntry(std::string_view entryName) {
  auto found = dictionary.find(Key(entryName));
  return found == dictionary.end() ? nullptr : found->second;
}

const TSummaryEntry* TSummarySnapshot::FindEntry(std::string_view entryName) const {
  auto found = dictionary.find(Key(entryName));
  return found == dictionary.end() ? nullptr : found->second;
}

int TSummarySnapshot::GetEntry(const char* entryName, std::uint8_t* typeOut, std::uint8_t* originOut,
                               const std::uint8_t** valueOut) const {
  if (entryName == nullptr || valueOut == nullptr) return -1;
  const TSummaryEntry* entry = FindEntry(entryName);
  if (entry == nullptr) return -1;
  if (typeOut != nullptr) *typeOut = entry->valueType;
  if (originOut != nullptr) *originOut = entry->origin;
  *valueOut = entry->GetValue();
  return 0;
}

TSummaryEntry* TSummarySnapshot::GetEntryAt(std::size_t position) {
  return position < entries.size() ? entries[position].get() : nullptr;
}

const TSummaryEntry* TSummarySnapshot::GetEntryAt(std::size_t position) const {
  return position < entries.size() ? entries[position].get() : nullptr;
}

const char* TSummarySnapshot::GetEntryNameAt(std::size_t position) const {
  const TSummaryEntry* entry = GetEntryAt(position);
  return entry == nullptr ? nullptr : entry->Name().c_str();
}

int TSummarySnapshot::GetEntryInfoAt(std::size_t position, std::uint8_t* typeOut, std::uint8_t* originOut,
                                     const std::uint8_t** valueOut) const {
  const TSummaryEntry* entry = GetEntryAt(position);
  if (entry == nullptr) return -1;
  if (typeOut != nullptr) *typeOut = entry->valueType;
  if (originOut != nullptr) *originOut = entry->origin;
  if (valueOut != nullptr) *valueOut = entry->GetValue();
  return 0;
}

void TSummarySnapshot::RemoveEntry(std::string_view entryName) {
  auto found = dictionary.find(Key(entryName));
  if (found == dictionary.end()) return;
  TSummaryEntry* entry = found->second;
  dictionary.erase(found);
  auto it = std::find_if(entries.begin(), entries.end(), [entry](const auto& e) { return e.get() == entry; });
  if (it != entries.end()) entries.erase(it);
}

void TSummarySnapshot::ClearSetFlags() {
  for (auto& entry : entries) entry->set = false;
}

bool TSummarySnapshot::Store(zw::SettingsStore& store, const std::string& key) const {
  bool ok = true;
  for (const auto& entry : entries) {
    if (!entry->set) continue;
    const auto* area = entry->GetValue();
    if (std::all_of(area, area + kSummaryValueArea, [](std::uint8_t b) { return b == 0; })) continue;
    const auto record = entry->Record();
    ok = store.SetBinary(key, entry->Name(), record) && ok;
  }
  return ok;
}

int TSummarySnapshot::Load(const zw::SettingsStore& store, const std::string& key) {
  int taken = 0;
  for (const std::string& name : store.ValueNames(key)) {
    const auto record = store.GetBinary(key, name);
    if (!record || record->size() != TSummaryEntry::kRecordSize || name.empty()) continue;
    const std::uint8_t type = (*record)[1];
    ModifyEntry(name.c_str(), type, record->data() + 8, (*record)[0]);
    if (TSummaryEntry* entry = FindEntry(name)) {
      // A new name was added unset with its value; a present one took the value. Either way
      // the stored value shows.
      entry->SetValue(record->data() + 8, type);
      entry->valueType = type;
      entry->set = true;
      ++taken;
    }
  }
  return taken;
}

}  // namespace zx
