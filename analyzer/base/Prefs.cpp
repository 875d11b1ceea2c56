#include "analyzer/base/Prefs.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsSaveReport.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

constexpr ColorTableArray kDefaultColorTable = {
    0x804000, 0xFF8000, 0x400040, 0x804040, 0x000080, 0x800080, 0x0000FF, 0x808080,
    0x808040, 0x800040, 0x004040, 0x400000, 0xFF0000, 0xFF0080, 0x008080, 0x808000,
};
constexpr ColorRef kWhite = 0xFFFFFF;
constexpr std::size_t kColorTableBytes = 16 * 4;

struct PrefsState {
  std::unique_ptr<zw::SettingsStore> user;
  std::unique_ptr<zw::SettingsStore> machine;
  std::string rootKey = EthernetEdition().PrefsRootKey();
  std::string programDirectory;
  TBroadcaster broadcaster;
  ColorTableArray colorTable = kDefaultColorTable;
  ColorTableArray customColors = [] {
    ColorTableArray a;
    a.fill(kWhite);
    return a;
  }();
  FixedFontSpec fixedFont;
  std::uint64_t changes = 0;
};

PrefsState& State() {
  static PrefsState state;
  return state;
}

zw::SettingsStore* StoreFor(PrefBase base) {
  return base == PrefBase::CurrentUser ? State().user.get() : State().machine.get();
}

std::string SectionKey(std::string_view section) {
  std::string key = State().rootKey;
  key += '\\';
  key += section;
  return key;
}

void AnnounceChange(std::string_view name) {
  ++State().changes;
  BroadcastPrefs(PrefChangedCode, name);
}

// Reads a value of one kind; a missing value (or one of another kind) gets the default, which
// is written back without a broadcast. `get` and `set` are the store's accessors of that kind.
template <typename T, typename Get, typename Set>
T ReadOrWriteDefault(PrefBase base, std::string_view section, std::string_view name, T def, Get get, Set set) {
  zw::SettingsStore* store = StoreFor(base);
  if (!store) return def;
  std::string key = SectionKey(section);
  if (auto v = (store->*get)(key, name)) return T(std::move(*v));
  (store->*set)(key, name, def);
  return def;
}

// Writes a value, then tells the preference listeners whatever the outcome.
template <typename T, typename Set>
bool WriteAndAnnounce(PrefBase base, std::string_view section, std::string_view name, T value, Set set) {
  zw::SettingsStore* store = StoreFor(base);
  bool saved = store && (store->*set)(SectionKey(section), name, value);
  AnnounceChange(name);
  return saved;
}

std::uint32_t ReadDword(PrefBase base, std::string_view section, std::string_view name, std::uint32_t def) {
  return ReadOrWriteDefault(base, section, name, def, &zw::SettingsStore::GetDword, &zw::SettingsStore::SetDword);
}

bool WriteDword(PrefBase base, std::string_view section, std::string_view name, std::uint32_t value) {
  return WriteAndAnnounce(base, section, name, value, &zw::SettingsStore::SetDword);
}

bool ReadTable(zw::SettingsStore& store, std::string_view name, ColorTableArray& table) {
  auto bytes = store.GetBinary(SectionKey("Colors"), name);
  if (!bytes || bytes->size() != kColorTableBytes) return false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint8_t* p = bytes->data() + 4 * i;
    table[i] = ColorRef(p[0]) | ColorRef(p[1]) << 8 | ColorRef(p[2]) << 16 | ColorRef(p[3]) << 24;
  }
  return true;
}

bool WriteTable(zw::SettingsStore& store, std::string_view name, const ColorTableArray& table) {
  std::array<std::uint8_t, kColorTableBytes> bytes{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = std::uint8_t(table[i] >> (8 * b));
  }
  return store.SetBinary(SectionKey("Colors"), name, bytes);
}

// The user hears of a settings file that cannot be written (a full disk, a folder made
// read-only) when it first happens, with the file and the reason.
void ShowSaveFailure(const std::string& text) { ShowMessage(text, zw::mb::Ok | zw::mb::IconExclamation); }

void WatchSaves(zw::SettingsStore* store) {
  if (store) zw::ReportSettingsSaveFailures(*store, ShowSaveFailure);
}

}  // namespace

// --- The stores -------------------------------------------------------------------------

std::string OpenPrefsStore(const Edition& edition) {
  auto opened = zw::SettingsStore::Open(edition.SettingsFile());
  State().user = std::move(opened.store);
  WatchSaves(State().user.get());
  ++State().changes;
  return opened.problem;
}

void SetPrefsStores(std::unique_ptr<zw::SettingsStore> user, std::unique_ptr<zw::SettingsStore> machine) {
  State().user = std::move(user);
  State().machine = std::move(machine);
  WatchSaves(State().user.get());
  WatchSaves(State().machine.get());
  ++State().changes;
}

std::uint64_t PrefsChangeCount() { return State().changes; }

zw::SettingsStore* PrefsStore() { return State().user.get(); }

// --- Start and end -----------------------------------------------------------------------

bool InitPrefs(const Edition& edition) {
  PrefsState& s = State();
  s.rootKey = edition.PrefsRootKey();
  s.programDirectory = zw::ProgramFolder().string();
  while (s.programDirectory.size() > 1 && s.programDirectory.back() == '/') s.programDirectory.pop_back();

  std::optional<zw::SettingsStore::Batch> batch;  // the defaults of a first run are saved once
  if (s.user) batch.emplace(*s.user);
  s.fixedFont.face = GetPrefString("Display", "FixedFontName", "Courier New");
  int size = GetPrefInt("Display", "FixedFontSize", 12);
  s.fixedFont.height = size == INT32_MIN ? INT32_MAX : -size;

  LoadColorTable();
  return true;
}

int ChangeToProgramDirectory() {
  const std::string& dir = State().programDirectory;
  if (dir.empty()) return -1;
  return ::chdir(dir.c_str()) == 0 ? 0 : -1;
}

bool ExitPrefs() {
  zw::SettingsStore* store = PrefsStore();
  if (!store) return SaveColorTable();
  return zw::SaveSettingsAtExit(*store, SaveColorTable, ShowSaveFailure);
}

const std::string& PrefsRootKey() { return State().rootKey; }
const std::string& ProgramDirectory() { return State().programDirectory; }

// --- Values ------------------------------------------------------------------------------

std::string ReadPrefString(PrefBase base, std::string_view section, std::string_view name, std::string_view def) {
  return ReadOrWriteDefault(base, section, name, std::string(def), &zw::SettingsStore::GetString,
                            &zw::SettingsStore::SetString);
}

bool WritePrefString(PrefBase base, std::string_view section, std::string_view name, std::string_view value) {
  return WriteAndAnnounce(base, section, name, value, &zw::SettingsStore::SetString);
}

int ReadPrefInt(PrefBase base, std::string_view section, std::string_view name, int def) {
  return static_cast<int>(ReadDword(base, section, name, static_cast<std::uint32_t>(def)));
}

bool WritePrefInt(PrefBase base, std::string_view section, std::string_view name, int value) {
  return WriteDword(base, section, name, static_cast<std::uint32_t>(value));
}

ColorRef ReadPrefColor(PrefBase base, std::string_view section, std::string_view name, ColorRef def) {
  return ReadDword(base, section, name, def);
}

bool WritePrefColor(PrefBase base, std::string_view section, std::string_view name, ColorRef value) {
  return WriteDword(base, section, name, value);
}

std::string GetPrefString(std::string_view s, std::string_view n, std::string_view d) { return ReadPrefString(PrefBase::CurrentUser, s, n, d); }
int GetPrefInt(std::string_view s, std::string_view n, int d) { return ReadPrefInt(PrefBase::CurrentUser, s, n, d); }
ColorRef GetPrefColor(std::string_view s, std::string_view n, ColorRef d) { return ReadPrefColor(PrefBase::CurrentUser, s, n, d); }
bool PutPrefString(std::string_view s, std::string_view n, std::string_view v) { return WritePrefString(PrefBase::CurrentUser, s, n, v); }
bool PutPrefInt(std::string_view s, std::string_view n, int v) { return WritePrefInt(PrefBase::CurrentUser, s, n, v); }
bool PutPrefColor(std::string_view s, std::string_view n, ColorRef v) { return WritePrefColor(PrefBase::CurrentUser, s, n, v); }

std::string GetPrefStringLM(std::string_view s, std::string_view n, std::string_view d) { return ReadPrefString(PrefBase::LocalMachine, s, n, d); }
int GetPrefIntLM(std::string_view s, std::string_view n, int d) { return ReadPrefInt(PrefBase::LocalMachine, s, n, d); }
ColorRef GetPrefColorLM(std::string_view s, std::string_view n, ColorRef d) { return ReadPrefColor(PrefBase::LocalMachine, s, n, d); }
bool PutPrefStringLM(std::string_view s, std::string_view n, std::string_view v) { return WritePrefString(PrefBase::LocalMachine, s, n, v); }
bool PutPrefIntLM(std::string_view s, std::string_view n, int v) { return WritePrefInt(PrefBase::LocalMachine, s, n, v); }
bool PutPrefColorLM(std::string_view s, std::string_view n, ColorRef v) { return WritePrefColor(PrefBase::LocalMachine, s, n, v); }

// --- Change broadcast --------------------------------------------------------------------

TBroadcaster& PrefsBroadcaster() { return State().broadcaster; }
void AddPrefsListener(TListener* listener) { State().broadcaster.AddListener(listener); }
void RemovePrefsListener(TListener* listener) { State().broadcaster.RemoveListener(listener); }

void BroadcastPrefs(std::int32_t code, std::string_view name) {
  // Listeners get a terminated text that lives for the duration of the broadcast.
  std::string text(name);
  State().broadcaster.Broadcast(code, reinterpret_cast<std::intptr_t>(text.c_str()));
}

std::string_view PrefNameFromParam(std::intptr_t param) {
  const char* text = reinterpret_cast<const char*>(param);
  return text ? std::string_view(text) : std::string_view();
}

// --- Colour tables -----------------------------------------------------------------------

ColorTableArray& ColorTable() { return State().colorTable; }
ColorTableArray& CustomColors() { return State().customColors; }
const ColorTableArray& DefaultColorTable() { return kDefaultColorTable; }

void LoadColorTable() {
  zw::SettingsStore* store = PrefsStore();
  if (!store) return;
  ReadTable(*store, "ColorTable", State().colorTable);
  ReadTable(*store, "CustomColors", State().customColors);
}

bool SaveColorTable() {
  zw::SettingsStore* store = PrefsStore();
  if (!store) return false;
  bool a = WriteTable(*store, "ColorTable", State().colorTable);
  bool b = WriteTable(*store, "CustomColors", State().customColors);
  return a && b;
}

ColorRef GetColorTableEntry(int index) {
  if (index < 0 || index >= 16) return 0x000000;
  return State().colorTable[static_cast<std::size_t>(index)];
}

void SetColorTableEntry(int index, ColorRef color) {
  if (index < 0 || index >= 16) return;
  State().colorTable[static_cast<std::size_t>(index)] = color;
}

const FixedFontSpec& FixedFont() { return State().fixedFont; }

}  // namespace zx
