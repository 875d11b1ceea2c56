#include "analyzer/names/NameTable.h"

#include <algorithm>
#include <random>
#include <utility>

#include "analyzer/names/NameFile.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Validators.h"
#include "platform/MessageBox.h"
#include "platform/AtomicFile.h"

namespace zx {

namespace {

NmTab* gGlobalTable = nullptr;

std::function<int()>& RandomSource() {
  static std::function<int()> source;
  return source;
}

int DefaultRandom() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<int>(generator() % 16u);
}

constexpr unsigned char Lower(unsigned char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool NameLess(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = Lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// ---- NTI ----

NTI::NTI(std::string name, std::unique_ptr<MediaSpec> value)
    : name_(std::move(name)), value_(std::move(value)), color_(NmTab::RandomColorIndex()) {}

NTI::NTI(const NTI& other)
    : name_(other.name_), value_(other.value_ ? other.value_->Clone() : nullptr), color_(other.color_) {}

NTI::~NTI() = default;

void NTI::Assign(const NTI& other) {
  if (&other == this) return;
  name_ = other.name_;
  value_ = other.value_ ? other.value_->Clone() : nullptr;
  color_ = other.color_;
  persistent_ = other.persistent_;
}

int NTI::GetKind() const noexcept { return value_ ? static_cast<int>(value_->TypeCode()) : -1; }

std::string_view NTI::KindName() const noexcept { return value_ ? value_->KindName() : std::string_view("---"); }

bool NTI::IsLess(const NTI& other) const {
  if (!NamesEqual(name_, other.name_)) return NameLess(name_, other.name_);
  if (!value_ || !other.value_) return !value_ && other.value_;
  return value_->IsLess(*other.value_);
}

void NTI::Write(std::string& out) const { AppendNameFileLine(out, *this); }

// ---- the value index ----

NmTab::IndexKey NmTab::MakeKey(const MediaSpec& value, std::uint8_t mask) noexcept {
  IndexKey key;
  key.kind = static_cast<std::int32_t>(value.TypeCode());
  key.count = value.ComponentCount();
  key.mask = mask;
  for (int i = 0; i < key.count && i < 8; ++i) {
    if ((mask >> i & 1u) != 0) key.components[static_cast<std::size_t>(i)] = value.GetComponent(i);
  }
  return key;
}

std::size_t NmTab::IndexHash::operator()(const IndexKey& key) const noexcept {
  // FNV-1a over kind, mask and components.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(static_cast<std::uint32_t>(key.kind));
  mix(key.mask);
  for (int i = 0; i < key.count && i < 8; ++i) mix(static_cast<std::uint32_t>(key.components[static_cast<std::size_t>(i)]));
  return static_cast<std::size_t>(h);
}

NTI* NmTab::FindUnder(const MediaSpec& value, std::uint8_t mask) const noexcept {
  const auto it = index_.find(MakeKey(value, mask));
  return it == index_.end() ? nullptr : it->second;
}

void NmTab::AddMask(const MediaSpec& value) {
  const Mask record{value.mask, value.ComponentCount()};
  if (std::find(masks_.begin(), masks_.end(), record) != masks_.end()) return;
  masks_.push_back(record);
  // Towards the front while the record in front has a smaller mask or fewer components.
  for (std::size_t i = masks_.size() - 1; i > 0; --i) {
    const Mask& front = masks_[i - 1];
    if (!(front.mask < masks_[i].mask || front.count < masks_[i].count)) break;
    std::swap(masks_[i - 1], masks_[i]);
  }
}

// ---- NmTab ----

NmTab::NmTab() = default;

NmTab::~NmTab() {
  if (gGlobalTable == this) SetGlobalNameTable(nullptr);
  for (NTI* entry : list_) delete entry;
  list_.clear();
  index_.clear();
}

int NmTab::Add(NTI* entry) {
  if (entry == nullptr) return kNoNameIndex;
  ++generation_;
  // An entry that is in the list already (one just edited in place) is taken out and put back,
  // so that its place and its hold on its value follow its name and persistence now.
  if (entry->inList_) Remove(entry, kKeepEntry);
  const auto at = std::upper_bound(list_.begin(), list_.end(), entry,
                                   [](const NTI* a, const NTI* b) { return a->IsLess(*b); });
  auto index = static_cast<std::size_t>(list_.insert(at, entry) - list_.begin());
  entry->inList_ = true;
  if (!entry->indexed_ && entry->value_) {
    NTI* holder = FindExact(entry->value_.get());
    if (holder != nullptr && !holder->persistent_) {
      // A derived entry gives way to the new one.
      const int removed = Remove(holder, kDestroyEntry);
      if (removed != kNoNameIndex && static_cast<std::size_t>(removed) < index) --index;
      holder = nullptr;
    }
    if (holder == nullptr) {
      index_.emplace(MakeKey(*entry->value_, entry->value_->mask), entry);
      entry->indexed_ = true;
      AddMask(*entry->value_);
    }
  }
  // A listener of the removal may have changed the list: then find the entry again.
  if (index >= list_.size() || list_[index] != entry) {
    const int found = IndexOf(entry);
    if (found == kNoNameIndex) return kNoNameIndex;
    index = static_cast<std::size_t>(found);
  }
  if (entry->persistent_) {
    Broadcast(EntryAdded, static_cast<std::intptr_t>(index));
    modified_ = true;
  }
  return static_cast<int>(index);
}

NTI* NmTab::FindTwin(const NTI& entry) const noexcept {
  // The list is in name order: the entries of this name stand together.
  auto it = std::lower_bound(list_.begin(), list_.end(), entry.name_,
                             [](const NTI* a, const std::string& name) { return NameLess(a->name_, name); });
  for (; it != list_.end() && NamesEqual((*it)->name_, entry.name_); ++it) {
    const NTI* other = *it;
    if (other == &entry) continue;
    const bool sameValue = other->value_ == nullptr || entry.value_ == nullptr
                               ? other->value_ == nullptr && entry.value_ == nullptr
                               : other->value_->IsEqual(*entry.value_);
    if (sameValue) return *it;
  }
  return nullptr;
}

int NmTab::AddOnce(NTI* entry) {
  if (entry == nullptr) return kNoNameIndex;
  if (entry->inList_) Remove(entry, kKeepEntry);
  while (NTI* twin = FindTwin(*entry)) Remove(twin, kDestroyEntry);
  return Add(entry);
}

int NmTab::Remove(NTI* entry, int disposal) {
  if (entry == nullptr) return kNoNameIndex;
  ++generation_;
  if (entry->indexed_) {
    auto it = entry->value_ ? index_.find(MakeKey(*entry->value_, entry->value_->mask)) : index_.end();
    if (it == index_.end() || it->second != entry) {
      // The value was changed while indexed: find the entry's key by the entry itself.
      it = std::find_if(index_.begin(), index_.end(), [entry](const auto& item) { return item.second == entry; });
    }
    if (it != index_.end()) index_.erase(it);
    entry->indexed_ = false;
  }
  const int index = IndexOf(entry);
  if (index == kNoNameIndex) return kNoNameIndex;
  Broadcast(EntryRemoved, index);
  // A listener may have changed the list meanwhile: take out that very entry.
  const auto it = std::find(list_.begin(), list_.end(), entry);
  if (it != list_.end()) list_.erase(it);
  entry->inList_ = false;
  if (entry->persistent_) modified_ = true;
  if (disposal == kDestroyEntry) delete entry;
  return index;
}

void NmTab::RemoveAt(int index, int disposal) {
  if (index < 0) return;
  if (NTI* entry = At(static_cast<std::size_t>(index))) Remove(entry, disposal);
}

void NmTab::RemoveAll(int disposal) {
  while (!list_.empty()) Remove(list_.back(), disposal);
  Broadcast(AllRemoved, 0);
}

int NmTab::IndexOf(const NTI* entry) const noexcept {
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (list_[i] == entry) return static_cast<int>(i);
  }
  return kNoNameIndex;
}

NTI* NmTab::FindExact(const MediaSpec* value) const noexcept {
  if (value == nullptr) return nullptr;
  return FindUnder(*value, value->mask);
}

NTI* NmTab::FindByName(std::string_view name, int kind, int* index) const noexcept {
  NTI* found = nullptr;
  int foundIndex = kNoNameIndex;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    NTI* entry = list_[i];
    if (!NamesEqual(entry->name_, name)) continue;
    if (entry->GetKind() == kind) {
      found = entry;
      foundIndex = static_cast<int>(i);
      break;
    }
    if (kind == kAnyNameKind) {
      found = entry;
      foundIndex = static_cast<int>(i);
    }
  }
  if (index != nullptr && found != nullptr) *index = foundIndex;
  return found;
}

NTI* NmTab::LookupAddress(const MediaSpec* value) {
  if (value == nullptr) return nullptr;
  const IndexKey key = MakeKey(*value, value->mask);
  RecentLookup& recent = recent_[IndexHash{}(key) % kRecentLookups];
  if (recent.generation == generation_ && recent.key == key) return recent.found;
  const std::uint64_t before = generation_;
  NTI* found = LookupThroughMasks(*value);
  if (generation_ == before) recent = RecentLookup{generation_, key, found};
  return found;
}

NTI* NmTab::LookupThroughMasks(const MediaSpec& valueRef) {
  const MediaSpec* value = &valueRef;
  const int count = value->ComponentCount();
  const std::uint8_t ownMask = value->mask;
  // The mask bits of the value's components; bits above them say nothing.
  const auto components = static_cast<std::uint8_t>(count >= 8 ? 0xFFu : (1u << count) - 1u);
  for (const Mask& record : masks_) {
    if (record.count != count) continue;
    const auto mask = static_cast<std::uint8_t>(record.mask);
    // A mask that specifies a component the value leaves open would compare what the value
    // does not say (and could add a derived entry at every lookup): only a mask within the
    // value's own applies. For a fully specified value that is every mask of its count.
    if ((mask & ~ownMask) != 0) continue;
    NTI* holder = FindUnder(*value, mask);
    if (holder == nullptr) continue;
    // A holder that gives every component the value gives names it as it is (a value built with
    // all mask bits set, as the plug-in callbacks build theirs, against an entry added with its
    // components' bits): no derived entry beside it.
    if (mask == ownMask || (ownMask & components & ~mask) == 0) return holder;
    // A wildcard entry covers the value: a derived entry named after it, for the rest.
    auto copy = value->Clone();
    std::string name = holder->name_;
    name += ' ';
    copy->Write(name, ~static_cast<unsigned>(mask) & 0xFFu);
    const int color = static_cast<int>(copy->Hash() & 12u);
    auto* derived = new NTI(std::move(name), std::move(copy));
    derived->color_ = color;
    derived->persistent_ = false;
    if (Add(derived) == kNoNameIndex) {
      delete derived;
      return nullptr;
    }
    return derived;
  }
  return nullptr;
}

int NmTab::AddNameEntry(std::string_view name, std::span<const std::uint8_t> bytes, int kind, std::uint16_t flags) {
  std::uint8_t mask = 0;
  switch (kind) {
    case kMediaEtherAddr:
    case kMediaTokenAddr:
      mask = 0x3F;
      break;
    case kMediaIPAddr:
      mask = 0x0F;
      break;
    case kMediaATAddr:
    case kMediaDECAddr:
      mask = 0x03;
      break;
    default:
      return kNoNameIndex;
  }
  std::unique_ptr<MediaSpec> value = NewMediaSpec(kind, bytes, mask);
  if (!value) return kNoNameIndex;
  NTI* named = FindByName(name, kind);
  NTI* held = FindExact(value.get());

  enum class Action { None, Add, Replace } action = Action::None;
  NTI* target = nullptr;
  if (named != nullptr && held != nullptr) {
    action = Action::None;
  } else if (named != nullptr) {
    if ((flags & kNameAddAnother) != 0) {
      action = Action::Add;
    } else if ((flags & kNameMove) != 0) {
      action = Action::Replace;
      target = named;
    }
  } else if (held != nullptr) {
    if ((flags & kValueAddAnother) != 0) {
      action = Action::Add;
    } else if ((flags & kValueRename) != 0) {
      action = Action::Replace;
      target = held;
    }
  } else if ((flags & kAddNew) != 0) {
    action = Action::Add;
  }

  switch (action) {
    case Action::None:
      return kNoNameIndex;
    case Action::Add: {
      auto entry = std::make_unique<NTI>(std::string(name), std::move(value));
      NTI* raw = entry.release();
      const int index = Add(raw);
      if (index == kNoNameIndex) delete raw;
      return index;
    }
    case Action::Replace:
      Remove(target, kKeepEntry);
      target->name_ = std::string(name);
      target->color_ = RandomColorIndex();
      target->persistent_ = true;
      target->value_ = std::move(value);
      return Add(target);
  }
  return kNoNameIndex;
}

bool NmTab::Open(const std::filesystem::path& path) {
  path_ = path;
  enabled = false;
  std::string bytes;
  const bool read = ReadNameFileBytes(path, bytes);
  if (read) {
    ReadNameFileText(bytes, [this](std::unique_ptr<NTI> entry) {
      NTI* raw = entry.release();
      if (AddOnce(raw) == kNoNameIndex) delete raw;
    });
    modified_ = false;
  }
  enabled = true;
  return read;
}

bool NmTab::Commit(bool force) {
  if (!modified_ && !force) return true;
  if (path_.empty()) {
    lastError_ = "The name table has no file to be saved to.";
    return false;
  }
  std::string text;
  for (const NTI* entry : list_) {
    if (!entry->persistent_) continue;
    entry->Write(text);
    text += "\r\n";
  }
  zw::AtomicWriteOptions options;
  options.createFolders = true;
  std::string error;
  if (!zw::WriteFileAtomically(path_, text, options, &error)) {
    lastError_ = "Cannot save the names: " + error;
    return false;
  }
  return true;
}

bool NmTab::CanClose() { return Commit(false); }

ColorRef NmTab::ColorOfIndex(int index) { return GetColorTableEntry(index); }

void NmTab::SetColorOfIndex(int index, ColorRef color) { SetColorTableEntry(index, color); }

int NmTab::RandomColorIndex() {
  const std::function<int()>& source = RandomSource();
  const int value = source ? source() : DefaultRandom();
  const int index = value % 16;
  return index < 0 ? index + 16 : index;
}

void NmTab::SetRandomSource(std::function<int()> next) { RandomSource() = std::move(next); }

// ---- the global table ----

NmTab* GlobalNameTable() noexcept { return gGlobalTable; }

void SetGlobalNameTable(NmTab* table) {
  gGlobalTable = table;
  if (table == nullptr) {
    SetValidatorNameLookup({});
    return;
  }
  SetValidatorNameLookup([](std::string_view name, MediaSpecKind kind) {
    const NmTab* global = GlobalNameTable();
    return global != nullptr && global->FindByName(name, static_cast<int>(kind)) != nullptr;
  });
}

std::unique_ptr<MediaSpec> GlobalNamedValue(std::string_view name, int kind) {
  const NmTab* table = GlobalNameTable();
  const NTI* entry = table != nullptr ? table->FindByName(name, kind) : nullptr;
  return entry != nullptr && entry->Value() != nullptr ? entry->Value()->Clone() : nullptr;
}

std::string GlobalNameOf(const MediaSpec& value) {
  const NmTab* table = GlobalNameTable();
  const NTI* entry = table != nullptr ? table->FindExact(&value) : nullptr;
  return entry != nullptr ? entry->Name() : std::string();
}

bool GlobalLookupName(const MediaSpec& value, std::string& name, std::uint32_t& colour) {
  NmTab* table = GlobalNameTable();
  const NTI* entry = table != nullptr ? table->LookupAddress(&value) : nullptr;
  if (entry == nullptr) return false;
  name = entry->Name();
  colour = NmTab::ColorOfIndex(entry->ColorIndex());
  return true;
}

}  // namespace zx
