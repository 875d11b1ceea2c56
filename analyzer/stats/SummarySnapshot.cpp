#include "analyzer/stats/SummarySnapshot.h"

#include <algorithm>
#include <cstring>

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

// --- TSummarySnapshot ----------------------------------------------------------------------

TSummarySnapshot::TSummarySnapshot() {
  entries.reserve(std::size(kSummaryBuiltInNames));
  for (std::size_t i = 0; i < std::size(kSummaryBuiltInNames); ++i) {
    auto entry = std::make_unique<TSummaryEntry>(kSummaryBuiltInNames[i], BuiltInType(i), nullptr,
                                                 kSummaryBuiltInOrigin);
    dictionary.emplace(Key(entry->Name()), entry.get());
    entries.push_back(std::move(entry));
  }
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

}  // namespace zx
