#pragma once
// The analyzer's preferences: typed settings read and written by section and value name under
// the edition's settings root, the change broadcast that lets open windows react to a setting
// at once, the 16-entry colour table that filters and names refer to, the fixed-pitch font of
// the text views and the program folder.
//
// Every get writes a missing default back (without a broadcast); every put broadcasts
// PrefChangedCode with the value name to the preference listeners, also when the value did
// not change and when it could not be saved. Unlike the settings' original home, texts of any
// length are read whole, a value stored with another kind reads as missing, and a put tells
// its caller whether the value reached the settings file.
//
// All of this runs on the user-interface thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/base/Broadcaster.h"

namespace zw {
class SettingsStore;
}

namespace zx {

struct Edition;

// A colour as the settings and the colour table keep it: 0x00BBGGRR (red in the low byte).
using ColorRef = std::uint32_t;
constexpr ColorRef MakeColorRef(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return ColorRef(r) | ColorRef(g) << 8 | ColorRef(b) << 16;
}
constexpr std::uint8_t RedOf(ColorRef c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t GreenOf(ColorRef c) { return std::uint8_t(c >> 8 & 0xFF); }
constexpr std::uint8_t BlueOf(ColorRef c) { return std::uint8_t(c >> 16 & 0xFF); }

using ColorTableArray = std::array<ColorRef, 16>;

// Which settings a worker reads: the user's own, or the machine-wide ones (read-only for
// ordinary users; absent unless a machine store was installed).
enum class PrefBase { CurrentUser, LocalMachine };

// --- The stores -------------------------------------------------------------------------

// Opens the edition's settings file and installs it as the user store. Returns the text to
// show the user when the file was damaged (it has been moved aside and the program runs on
// defaults), otherwise an empty text.
std::string OpenPrefsStore(const Edition& edition);

// Installs the stores directly (tests, or a store opened elsewhere). Either may be null: gets
// then return their defaults and puts report failure.
void SetPrefsStores(std::unique_ptr<zw::SettingsStore> user, std::unique_ptr<zw::SettingsStore> machine = nullptr);

// The installed user store, for the owners of binary values and subkeys (column tables,
// snapshots, plug-in keys), which read and write them under PrefsRootKey() without a broadcast.
// Null before OpenPrefsStore or SetPrefsStores.
zw::SettingsStore* PrefsStore();

// --- Start and end -----------------------------------------------------------------------

// Sets the settings root and the program folder from the edition, reads the fixed font's
// settings and loads the colour tables. Returns true.
bool InitPrefs(const Edition& edition);
// Makes the program folder the current folder; 0 on success, -1 otherwise.
int ChangeToProgramDirectory();
// Saves the colour tables; false when that failed.
bool ExitPrefs();

// "Software\ZW Group\CableVane\3.5" (the product word follows the edition).
const std::string& PrefsRootKey();
// The program's folder, without a trailing separator; empty until InitPrefs.
const std::string& ProgramDirectory();

// --- Values ------------------------------------------------------------------------------

std::string GetPrefString(std::string_view section, std::string_view name, std::string_view def);
int GetPrefInt(std::string_view section, std::string_view name, int def);
// Counts every write through these functions and every change of the stores, so that a reader
// on a hot path can keep a value until the count moves.
std::uint64_t PrefsChangeCount();
ColorRef GetPrefColor(std::string_view section, std::string_view name, ColorRef def);
bool PutPrefString(std::string_view section, std::string_view name, std::string_view value);
bool PutPrefInt(std::string_view section, std::string_view name, int value);
bool PutPrefColor(std::string_view section, std::string_view name, ColorRef value);

// The same under the machine-wide settings.
std::string GetPrefStringLM(std::string_view section, std::string_view name, std::string_view def);
int GetPrefIntLM(std::string_view section, std::string_view name, int def);
ColorRef GetPrefColorLM(std::string_view section, std::string_view name, ColorRef def);
bool PutPrefStringLM(std::string_view section, std::string_view name, std::string_view value);
bool PutPrefIntLM(std::string_view section, std::string_view name, int value);
bool PutPrefColorLM(std::string_view section, std::string_view name, ColorRef value);

// The workers behind the twelve front ends.
std::string ReadPrefString(PrefBase base, std::string_view section, std::string_view name, std::string_view def);
bool WritePrefString(PrefBase base, std::string_view section, std::string_view name, std::string_view value);
int ReadPrefInt(PrefBase base, std::string_view section, std::string_view name, int def);
bool WritePrefInt(PrefBase base, std::string_view section, std::string_view name, int value);
ColorRef ReadPrefColor(PrefBase base, std::string_view section, std::string_view name, ColorRef def);
bool WritePrefColor(PrefBase base, std::string_view section, std::string_view name, ColorRef value);

// --- Change broadcast --------------------------------------------------------------------

TBroadcaster& PrefsBroadcaster();
void AddPrefsListener(TListener* listener);
void RemovePrefsListener(TListener* listener);
// Sends `code` with `name` to every preference listener without writing anything.
void BroadcastPrefs(std::int32_t code, std::string_view name);
// The value name carried by a PrefChangedCode notification (valid only during the call).
std::string_view PrefNameFromParam(std::intptr_t param);

// --- Colour tables -----------------------------------------------------------------------

ColorTableArray& ColorTable();
ColorTableArray& CustomColors();
const ColorTableArray& DefaultColorTable();
void LoadColorTable();
bool SaveColorTable();
// Entry 0-15; black for any other index.
ColorRef GetColorTableEntry(int index);
// Sets entry 0-15 in memory (saved at ExitPrefs); other indexes are ignored.
void SetColorTableEntry(int index, ColorRef color);

// --- Fixed font --------------------------------------------------------------------------

// The face and character height of the shared fixed-pitch font of the text views, read from
// Display/FixedFontName and Display/FixedFontSize by InitPrefs. The height is negative: a
// character height in pixels, not a cell height. The window layer makes the font from it.
struct FixedFontSpec {
  std::string face = "Courier New";
  int height = -12;
};
const FixedFontSpec& FixedFont();

}  // namespace zx
