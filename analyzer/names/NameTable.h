#pragma once
// The name table: user-chosen names and display colours for network addresses and protocol
// values. Everything that shows an address or a protocol value (packet list, decode text,
// statistics, HTML output, filter editor, plug-ins) asks the global table for the entry of a
// value and shows the entry's name in the entry's colour.
//
// An entry (NTI) owns its value. A value may have wildcard components, so one entry can name a
// whole range; a value that only such a range entry covers gets a derived entry, named after
// the range entry followed by the rest of the value, which stays in the table for the run but
// is never saved.
//
// The table (NmTab) keeps:
//   - the entry list, in entry order (name without regard to ASCII case, then value); an added
//     entry goes behind every entry that is not greater, so equal entries keep their order;
//   - the value index: at most one holder per value (kind, component count, mask and specified
//     components); the first entry added for a value stays its holder;
//   - the mask list: one (mask, component count) record for every pair ever indexed, ordered so
//     that among records of one component count the masks are in descending numeric order:
//     a lookup tries the full mask first, then the wildcard masks, larger mask first.
// It broadcasts EntryAdded (a persistent entry was added, parameter = its index), EntryRemoved
// (an entry is about to leave, parameter = its index) and AllRemoved (after RemoveAll).
//
// A name stands for a value once: reading a name file and the user's commands add through
// AddOnce, which puts the new entry in place of an entry of the same name and value.
//
// The table is kept in a name file (see NameFile.h): read by Open, written by Commit through a
// temporary file renamed over the old one, and written when asked whether it may close and it
// has changes. The modified flag is set by adding or removing a persistent entry, cleared by
// reading the file, and left set by a write.
//
// Entries are heap objects (new NTI). A table destroys an entry only when asked to (disposal
// kDestroyEntry) and, when the table itself goes away, the entries still in it.
//
// GlobalNameTable is the table the program made global (SetGlobalNameTable); every lookup of
// the program uses it. While a table is the global one, the address validators accept the names
// of its entries. Everything runs on the user-interface thread.
#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/Prefs.h"

namespace zx {

// What the table broadcasts.
inline constexpr std::int32_t EntryAdded = 16718;
inline constexpr std::int32_t EntryRemoved = 25678;
inline constexpr std::int32_t AllRemoved = 29262;

// The index the table gives for "not in the table" / "nothing done".
inline constexpr int kNoNameIndex = INT_MAX;

// Kind number that FindByName takes for "any kind".
inline constexpr int kAnyNameKind = 255;

// How AddNameEntry lets a new name and value meet the table. A name is known when an entry of
// that name has a value of the same kind; a value is known when it has a holder. When both are
// known nothing is done.
enum NameEntryFlags : std::uint16_t {
  kAddNew = 0x001,           // neither known: add a new entry
  kSkipNew = 0x002,          // neither known: skip (as when kAddNew is clear)
  kNameAddAnother = 0x010,   // name known, value not: add another entry with that name
  kNameMove = 0x020,         // name known, value not: move the named entry to the new value
  kNameSkip = 0x040,         // name known, value not: skip
  kValueAddAnother = 0x100,  // value known, name not: add another entry for that value
  kValueRename = 0x200,      // value known, name not: rename the value's entry
  kValueSkip = 0x400,        // value known, name not: skip
};

// What Remove does with the entry it takes out.
enum NameDisposal : int {
  kKeepEntry = 0,       // the caller keeps it
  kDestroyIfOwned = 1,  // destroy it only if the table owns its entries (a table never does)
  kDestroyEntry = 2,    // destroy it
};

// One record of the mask list: a value's mask byte and its component count.
struct Mask {
  std::int32_t mask = 0;
  std::int32_t count = 0;
  friend bool operator==(const Mask&, const Mask&) = default;
};

// A name-table entry: a name, an owned value, a colour index 0-15 and whether it is persistent
// (made by the user, read from a file or added from outside: saved and announced) or derived.
class NTI {
 public:
  // Takes the name and the value; a pseudo-random colour index; persistent.
  explicit NTI(std::string name = {}, std::unique_ptr<MediaSpec> value = nullptr);
  // Same name, a copy of the value, same colour; persistent whatever the other entry is.
  NTI(const NTI& other);
  NTI& operator=(const NTI&) = delete;
  ~NTI();

  // Copies name, a copy of the value, colour and persistent flag; the in-list and indexed
  // flags of this entry stay.
  void Assign(const NTI& other);

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const MediaSpec* Value() const noexcept { return value_.get(); }
  // Replaces the value (the old one is destroyed). Not while the entry is in a table.
  void SetValue(std::unique_ptr<MediaSpec> value) { value_ = std::move(value); }
  int ColorIndex() const noexcept { return color_; }
  void SetColorIndex(int index) noexcept { color_ = index; }
  bool IsPersistent() const noexcept { return persistent_; }
  void SetPersistent(bool on) noexcept { persistent_ = on; }
  bool InList() const noexcept { return inList_; }
  bool IsIndexed() const noexcept { return indexed_; }

  // The value's MediaSpecKind; -1 without a value.
  int GetKind() const noexcept;
  // The value's kind keyword, "---" without a value.
  std::string_view KindName() const noexcept;
  // Entry order: by name (ASCII case ignored); for equal names an entry without a value first,
  // then by value.
  bool IsLess(const NTI& other) const;
  // Appends the entry's name-file line without its line end: name, TAB, kind keyword, TAB,
  // value text with every component ("*" for wildcards), TAB, colour index.
  void Write(std::string& out) const;

 private:
  friend class NmTab;
  std::string name_;
  std::unique_ptr<MediaSpec> value_;
  int color_ = 0;
  bool persistent_ = true;
  bool inList_ = false;
  bool indexed_ = false;
};

// Names compare character by character, ignoring the case of ASCII letters.
bool NamesEqual(std::string_view a, std::string_view b) noexcept;
bool NameLess(std::string_view a, std::string_view b) noexcept;

class NmTab : public TBroadcaster {
 public:
  NmTab();
  // Destroys the entries still in the table; stops being the global table if it was.
  ~NmTab() override;
  NmTab(const NmTab&) = delete;
  NmTab& operator=(const NmTab&) = delete;

  // Remembers `path` as the table's file and reads its entries into the table (nothing is
  // announced meanwhile; the modified flag is cleared). A line that repeats the name and value of
  // an earlier one takes its place (AddOnce). False when the file cannot be read:
  // the table keeps what it had.
  bool Open(const std::filesystem::path& path);
  // Writes the persistent entries to Path() when the table is modified or `force` is set.
  // True when nothing had to be written or the write succeeded; false (old file intact, the
  // reason in LastError) when it failed or there is no path. The modified flag is left as it is.
  bool Commit(bool force = false);
  // Why the last failed Commit failed, for the message the caller shows.
  const std::string& LastError() const noexcept { return lastError_; }
  // Commit(false); when that fails, asks whether to close without saving (the names stay in
  // the table either way). True when the table may close.
  bool CanClose();

  // Inserts the entry (the table holds it from now on) and returns its index, or kNoNameIndex.
  // An entry already in the list (changed in place, e.g. a derived entry the user named) is
  // taken out and inserted again.
  int Add(NTI* entry);
  int Add(std::unique_ptr<NTI> entry) { return Add(entry.release()); }
  // Add, in place of any other entry of the same name (ASCII case ignored) and an equal value:
  // such a twin is taken out and destroyed first, so that a name never stands twice for one
  // value (the new entry brings the colour). What the user adds and what a name file holds go
  // in this way; a twin has nothing the new entry lacks.
  int AddOnce(NTI* entry);
  int AddOnce(std::unique_ptr<NTI> entry) { return AddOnce(entry.release()); }
  // Takes that very entry out; returns the index it had, or kNoNameIndex when not in the list.
  int Remove(NTI* entry, int disposal);
  void RemoveAt(int index, int disposal);
  // Removes every entry from the last to the first, then broadcasts AllRemoved.
  void RemoveAll(int disposal);
  // Index of that very entry object, kNoNameIndex when absent.
  int IndexOf(const NTI* entry) const noexcept;

  // The holder of exactly this value (mask included); null for a null value.
  NTI* FindExact(const MediaSpec* value) const noexcept;
  // The entry named `name` (ASCII case ignored) of kind `kind`: the first in list order; with
  // kAnyNameKind the last entry of that name. `index` receives its index when given.
  NTI* FindByName(std::string_view name, int kind, int* index = nullptr) const noexcept;
  // The entry that names the value, exactly or through a wildcard entry (which makes a derived
  // entry in this table); null when none does. A value that is held exactly is found without
  // allocating. Only entries whose specified components the value specifies too can name it.
  NTI* LookupAddress(const MediaSpec* value);
  // Builds a value of `kind` (3 Ethernet, 4 AppleTalk, 5 IP, 6 DECnet, 8 Token Ring) from raw
  // bytes and applies NameEntryFlags; the index of the added or changed entry, or kNoNameIndex
  // when nothing was done or the kind is none of those.
  int AddNameEntry(std::string_view name, std::span<const std::uint8_t> bytes, int kind, std::uint16_t flags);

  // The colour-table colour of an index 0-15 (the default colour for any other index).
  static ColorRef ColorOfIndex(int index);
  static void SetColorOfIndex(int index, ColorRef color);

  std::size_t Count() const noexcept { return list_.size(); }
  // Null for an index outside the list.
  NTI* At(std::size_t index) const noexcept { return index < list_.size() ? list_[index] : nullptr; }
  const std::vector<Mask>& MaskList() const noexcept { return masks_; }
  bool IsModified() const noexcept { return modified_; }
  void SetModified(bool on) noexcept { modified_ = on; }
  // The table's file. Export writes elsewhere by setting another path around a forced Commit.
  const std::filesystem::path& Path() const noexcept { return path_; }
  void SetPath(std::filesystem::path path) { path_ = std::move(path); }

  // A colour index 0-15 from the table's pseudo-random source.
  static int RandomColorIndex();
  // Replaces the pseudo-random source (tests: a seeded one); an empty function restores the
  // default. The result is taken modulo 16.
  static void SetRandomSource(std::function<int()> next);

 private:
  // Another entry in the list with the same name (ASCII case ignored) and an equal value (kind,
  // components and mask); null when there is none.
  NTI* FindTwin(const NTI& entry) const noexcept;
  // A value seen through a mask: its kind, component count, the mask and the components the
  // mask specifies (the others 0). Keys hold no pointers, so an entry changed in place cannot
  // leave a dangling key behind.
  struct IndexKey {
    std::int32_t kind = 0;
    std::int32_t count = 0;
    std::uint8_t mask = 0;
    std::array<std::int32_t, 8> components{};
    friend bool operator==(const IndexKey&, const IndexKey&) = default;
  };
  struct IndexHash {
    std::size_t operator()(const IndexKey& key) const noexcept;
  };
  static IndexKey MakeKey(const MediaSpec& value, std::uint8_t mask) noexcept;

  NTI* FindUnder(const MediaSpec& value, std::uint8_t mask) const noexcept;
  void AddMask(const MediaSpec& value);
  // LookupAddress without the recent lookups.
  NTI* LookupThroughMasks(const MediaSpec& value);

  // The last values looked up and the entries they found: a decode looks up the same few
  // addresses again and again. A value's own key (its mask) decides what LookupAddress finds, as
  // long as the index and the masks stay as they are; every change to them moves `generation_`
  // on, and a lookup that changed them (a derived entry) is not kept.
  struct RecentLookup {
    std::uint64_t generation = 0;  // 0: empty
    IndexKey key;
    NTI* found = nullptr;
  };
  static constexpr std::size_t kRecentLookups = 64;
  std::array<RecentLookup, kRecentLookups> recent_{};
  std::uint64_t generation_ = 1;

  std::vector<NTI*> list_;
  std::unordered_map<IndexKey, NTI*, IndexHash> index_;
  std::vector<Mask> masks_;
  std::filesystem::path path_;
  std::string lastError_;
  bool modified_ = false;
};

// The table that every lookup of the program uses; null until the program sets one.
NmTab* GlobalNameTable() noexcept;
// Makes `table` the global one (null: none) and installs (or removes) the validators' name
// lookup accordingly.
void SetGlobalNameTable(NmTab* table);

// What the windows that show or take names ask of the global table; each answers nothing while
// there is no global table.
// A copy of the value of the entry of this name and kind (null when none).
std::unique_ptr<MediaSpec> GlobalNamedValue(std::string_view name, int kind);
// The name of the entry holding exactly this value (empty when none).
std::string GlobalNameOf(const MediaSpec& value);
// The name and colour (a COLORREF) of the entry that names the value (the address lookup, with
// derived names); false when none does.
bool GlobalLookupName(const MediaSpec& value, std::string& name, std::uint32_t& colour);

}  // namespace zx
