#pragma once
// The plug-in manager: the analyzer's host of the analysis plug-ins. At start-up it loads the
// shared libraries of the plug-in folder, keeps one record per plug-in that accepts the load
// message, reads each plug-in's settings and joins the processor chain of the first capture
// document, so that every captured or loaded packet reaches the plug-ins that want packets. It
// answers the packet list's plug-in columns from a per-packet cache of which plug-in supplies the
// text, drives the Apply and Select commands, and at shut-down writes the settings back, lets each
// plug-in say goodbye and unloads it.
//
// Loading is careful about what it runs: only regular files owned by the user or by root and not
// writable by group or others are loaded, the file checked is the very file loaded (it is loaded
// through its open descriptor), symbolic links are refused, and each refusal is written to the
// notification log. Each file is then tried by its load check (PluginCheck.h) in a process of its
// own: a plug-in whose load crashes or does not return in time is not loaded, with a line in the
// notification log naming the file and what happened. Every other failure (not a library, no
// entry point, refused load message, wrong interface version) skips the file silently. The
// process's current folder is never changed.
//
// A plug-in's index is its position in load order (the files in name order); it is the
// plug-in's number everywhere: menu commands, text cache, dialog rows.
//
// Everything here runs on the user-interface thread; plug-in messages are never sent concurrently.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/pluginhost/PlugInInterface.h"
#include "analyzer/capture/PluginHostDocument.h"

namespace zx {

// One loaded plug-in. The manager owns the records; they live until the manager is deleted.
struct TVanePlugin {
  void* module = nullptr;          // the library handle; null once it was unloaded
  PlugInMainFn entry = nullptr;    // the library's PlugInMain; null once it was unloaded
  std::uint8_t enabled = 1;        // the user's switch, stored as PluginEnabled
  char name[kPlugInTextSize] = {}; // display name from the load message; settings key and menu text
  std::uint16_t caps = 0;          // PlugInCaps
  std::uint16_t supportedActions = 0;
  std::uint16_t defaultActions = 0;
  std::uint16_t actions = 0;       // the current choice, stored as ActionFlags
};

// What an Apply Plug-In command did.
struct PluginApplyResult {
  std::uint32_t applied = 0;
  std::uint32_t selected = 0;
};

class TPluginManager : public PktProc {
 public:
  // Serves `document`; not on its processor chain until LoadPlugins joins it.
  explicit TPluginManager(PluginHostDocument& document);
  // Unloads what is still loaded (without saving again) and leaves the chain.
  ~TPluginManager() override;

  // Loads every "*.so" of `folder` (see the file comment). When the folder cannot be read nothing
  // else happens; otherwise the menu is rebuilt, the settings are read and the manager joins the
  // document's chain, which resets it (message 8) and then feeds it the packets already there.
  void LoadPlugins(const std::filesystem::path& folder);
  // Saves the settings, lets waiting window events through, then sends message 2 to each plug-in
  // in load order and unloads its library. The records stay.
  void UnloadPlugins();
  // Message 14 to each plug-in with its settings key, then the host's PluginEnabled and
  // ActionFlags when they are stored. Nothing is written.
  void LoadSettings();
  // Message 15 to each plug-in with its settings key, then PluginEnabled and ActionFlags written;
  // one save of the settings file for all of them.
  void SaveSettings();
  // Writes only the host's PluginEnabled and ActionFlags of each plug-in (no message): the
  // Plug-Ins dialog's changes are kept at once, not only at shut-down.
  void StoreSwitches();
  // Tells the menu owner that the Apply Plug-In items changed (nothing without plug-ins).
  void BuildPluginMenu();

  // Message 3 to every enabled plug-in that wants packets.
  void ProcessPacket(Packet& packet) override;
  // The base reset; with `clear`, message 8 to every enabled plug-in.
  void Reset(bool clear) override;

  PluginHostDocument& Document() noexcept { return document_; }
  std::vector<std::unique_ptr<TVanePlugin>>& Plugins() noexcept { return plugins_; }

  // The workers behind the module-level operations below, for this manager.
  std::int32_t Send(std::size_t index, std::uint16_t message, void* block);
  void Broadcast(std::uint16_t message, void* block);
  // The packet's text into `out` (replaced); the index of the plug-in that gave it, else -1.
  std::int32_t PacketText(Packet& packet, std::string& out);
  PluginApplyResult Apply(std::size_t index, std::span<const std::int32_t> numbers);
  std::vector<std::uint8_t> Select(std::size_t index, std::span<const PacketRecord* const> rows, bool nonMatching);

 private:
  // Messages 14 (read) or 15 (write) with each plug-in's settings key, and its enabled flag and
  // action word, inside one settings batch.
  enum class SettingsExchange { Read, Write, SwitchesOnly };
  void ExchangeSettings(SettingsExchange how);
  // Loads the checked plug-in file open as `fd`; descriptors it adds go to `openFiles`.
  bool LoadOne(int fd, std::vector<int>& openFiles);
  std::string AskText(std::size_t index, Packet& packet);

  PluginHostDocument& document_;
  std::vector<std::unique_ptr<TVanePlugin>> plugins_;
};

// --- The module-level operations ------------------------------------------------------------

// Creates the one manager (when there is none) for `document` and loads the plug-ins of `folder`
// (start-up passes the program folder's PLUGINS).
void CreatePluginManager(const std::filesystem::path& folder, PluginHostDocument& document);
// Unloads every plug-in and deletes the manager (when there is one).
void DestroyPluginManager();
// The manager, null before CreatePluginManager and after DestroyPluginManager.
TPluginManager* ThePluginManager();

// The number of loaded plug-ins; 0 without a manager.
std::uint16_t GetPluginCount();
// The record of plug-in `index`; null without a manager or past the count.
TVanePlugin* GetPlugin(std::uint16_t index);
// Sends one message to plug-in `index` and gives its answer; -1 without a manager, past the count
// or once the plug-in was unloaded. While the call runs the index is the current plug-in.
std::int32_t SendPluginMessage(std::uint16_t index, std::uint16_t message, void* block);
// Sends the message to every enabled plug-in in load order; the answers are ignored.
void BroadcastPluginMessage(std::uint16_t message, void* block);
// Message 16 to every enabled plug-in that keeps summary counters, in load order.
void RefreshPluginSummaries();

// The "Plug-In Info" column: the text of the plug-in that supplies the packet's text (`out` is
// replaced); true when it is not empty. The packet's cache word names that plug-in afterwards
// (0xFFFE when none has text). Packets without a buffer number are not cached.
bool GetPluginPacketText(Packet& packet, std::string& out);
// The "Plug-In Name" column: the name of the plug-in that supplies the packet's text.
bool GetPluginNameForPacket(Packet& packet, std::string& out);

// The index of the plug-in whose message is being handled, else -1.
std::int32_t CurrentPluginIndex();
// The document the manager serves; null without a manager (the host callbacks use it).
PluginHostDocument* CurrentPluginDocument();

// Lets the window events that are already waiting through (the user-interface layer installs it;
// without one nothing happens). Returns the hook installed before.
using PendingEventsHook = void (*)();
PendingEventsHook SetPendingEventsHook(PendingEventsHook hook);

// --- Apply and select ----------------------------------------------------------------------

// Applies plug-in `index` to the packets `selectedNumbers` (buffer numbers, in selection order):
// begin, one call per packet, end; a refused begin skips the rest. A packet counts as applied
// when the plug-in accepts it and shows text in the packet list, whose cache then names it. Ends
// with the message box "<applied> of <selected> packets applied.". Nothing happens without a
// manager or past the count.
PluginApplyResult ApplyPlugin(std::uint16_t index, std::span<const std::int32_t> selectedNumbers);

// Asks plug-in `index` about every row of the packet list (rows[r] is the record of row r; its
// packet number is r): one flag per row, set when the plug-in's answer (match or not) differs from
// `nonMatching`. Rows without a record are never selected. A refused begin selects nothing.
std::vector<std::uint8_t> SelectByPlugin(std::uint16_t index, std::span<const PacketRecord* const> rows,
                                         bool nonMatching);

}  // namespace zx
