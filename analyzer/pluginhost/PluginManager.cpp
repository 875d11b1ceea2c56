#include "analyzer/pluginhost/PluginManager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/pluginhost/PluginCheck.h"
#include "analyzer/pluginhost/PluginMenu.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/StFileIterator.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

TPluginManager* g_manager = nullptr;
std::int32_t g_currentPlugin = -1;
PendingEventsHook g_pendingEventsHook = nullptr;

// --- The settings key handed to a plug-in during messages 14 and 15 ---------------------------

struct SettingsKeyContext {
  zw::SettingsStore* store;
  std::string key;
};

std::int32_t QuerySetting(void* context, const char* name, std::uint32_t* kind, void* data, std::uint32_t* size) {
  if (name == nullptr || size == nullptr) return kCallbackBadParameter;
  const auto* ctx = static_cast<const SettingsKeyContext*>(context);
  if (ctx == nullptr || ctx->store == nullptr) return -1;
  const std::optional<zw::SettingsKind> stored = ctx->store->KindOf(ctx->key, name);
  if (!stored) return -1;
  std::vector<std::uint8_t> bytes;
  switch (*stored) {
    case zw::SettingsKind::Dword: {
      const std::uint32_t value = ctx->store->GetDword(ctx->key, name).value_or(0);
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
      break;
    }
    case zw::SettingsKind::String: {
      const std::string text = ctx->store->GetString(ctx->key, name).value_or(std::string());
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);  // a stored text's size counts its NUL
      break;
    }
    case zw::SettingsKind::Binary:
      bytes = ctx->store->GetBinary(ctx->key, name).value_or(std::vector<std::uint8_t>());
      break;
  }
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (kind != nullptr) *kind = static_cast<std::uint32_t>(*stored);
  if (data != nullptr && *size < needed) {
    *size = needed;
    return kSettingsMoreData;
  }
  if (data != nullptr && needed > 0) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return 0;
}

std::int32_t SetSetting(void* context, const char* name, std::uint32_t kind, const void* data, std::uint32_t size) {
  if (name == nullptr || (data == nullptr && size != 0)) return kCallbackBadParameter;
  const auto* ctx = static_cast<const SettingsKeyContext*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  bool stored = false;
  switch (kind) {
    case PlugInValueDword: {
      if (size != 4) return kCallbackBadParameter;
      if (ctx == nullptr || ctx->store == nullptr) return -1;
      const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                  static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
      stored = ctx->store->SetDword(ctx->key, name, value);
      break;
    }
    case PlugInValueString: {
      if (ctx == nullptr || ctx->store == nullptr) return -1;
      std::string_view text(static_cast<const char*>(data), size);
      if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
      stored = ctx->store->SetString(ctx->key, name, text);
      break;
    }
    case PlugInValueBinary:
      if (ctx == nullptr || ctx->store == nullptr) return -1;
      stored = ctx->store->SetBinary(ctx->key, name, std::span<const std::uint8_t>(bytes, size));
      break;
    default:
      return kCallbackBadParameter;
  }
  return stored ? 0 : -1;
}

std::string PluginKey(const TVanePlugin& plugin) { return PrefsRootKey() + "\\Plugins\\" + plugin.name; }

bool ShowsText(const TVanePlugin& plugin) {
  return plugin.enabled != 0 && (plugin.caps & PlugInCaps::kPacketText) != 0 &&
         (plugin.actions & PlugInActions::kDisplay) != 0;
}

// Opens a plug-in file for loading: a regular file owned by root or by this user that neither group
// nor others may write. A refusal of that kind is logged; other failures are silent. -1 when refused.
int OpenTrustedLibrary(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  bool unsafe = false;
  if (fd < 0) {
    unsafe = errno == ELOOP;  // a symbolic link
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return -1;
    }
    unsafe = !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) ||
             (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!unsafe) return fd;
    ::close(fd);
  }
  if (unsafe) WriteLogStamped("Plug-in not loaded (owner or permissions unsafe): " + file.filename().string());
  return -1;
}

}  // namespace

// --- TPluginManager ---------------------------------------------------------------------------

TPluginManager::TPluginManager(PluginHostDocument& document) : PktProc(nullptr), document_(document) {
  plugins_.reserve(4);
}

TPluginManager::~TPluginManager() {
  for (auto& plugin : plugins_) {
    if (plugin->module == nullptr) continue;
    if (plugin->entry != nullptr) plugin->entry(PlugInMsgUnload, nullptr);
    ::dlclose(plugin->module);
    plugin->module = nullptr;
    plugin->entry = nullptr;
  }
  if (g_manager == this) g_manager = nullptr;
}

std::int32_t TPluginManager::Send(std::size_t index, std::uint16_t message, void* block) {
  if (index >= plugins_.size() || plugins_[index]->entry == nullptr) return -1;
  const std::int32_t previous = g_currentPlugin;
  g_currentPlugin = static_cast<std::int32_t>(index);
  const std::int32_t result = plugins_[index]->entry(message, block);
  g_currentPlugin = previous;
  return result;
}

void TPluginManager::Broadcast(std::uint16_t message, void* block) {
  for (std::size_t i = 0; i < plugins_.size(); ++i)
    if (plugins_[i]->enabled != 0) Send(i, message, block);
}

void TPluginManager::LoadPlugins(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec || !std::filesystem::is_directory(absolute, ec)) return;
  if (::access(absolute.c_str(), R_OK | X_OK) != 0) return;

  std::vector<int> openFiles;
  std::vector<std::string> names;
  for (StFileIterator it((absolute / "*.so").string()); !it.done(); it.Next()) {
    if (it.isDirectory()) continue;
    const int fd = OpenTrustedLibrary(absolute / it.fileName());
    if (fd < 0) continue;
    openFiles.push_back(fd);
    names.push_back(it.fileName());
  }
  // Every file passes its load check before it is loaded here.
  const std::vector<int> files = openFiles;
  const std::vector<PluginCheckVerdict> verdicts = CheckPluginLoads(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!verdicts[i].answered) {
      WriteLogStamped("Plug-in not loaded (" + verdicts[i].problem + "): " + names[i]);
      continue;
    }
    LoadOne(files[i], openFiles);
  }
  for (const int fd : openFiles) ::close(fd);

  BuildPluginMenu();
  LoadSettings();
  PktProcMgr& chain = document_.ProcessorChain();
  chain.Attach(this);
  chain.Restart(this);
}

bool TPluginManager::LoadOne(int fd, std::vector<int>& openFiles) {
  // The file checked is the file loaded: it is loaded through its descriptor. The loader knows a
  // library by the name it was loaded under, so the name must not be one a library still loaded
  // (one that stays after it was freed) was loaded under; the descriptors of this load stay open
  // until the end of the folder, so they differ from one another.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  bool nameFree = false;
  for (int attempt = 0; attempt < 64 && !nameFree; ++attempt) {
    void* existing = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (existing == nullptr) {
      nameFree = true;
      break;
    }
    ::dlclose(existing);
    fd = ::fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
    if (fd < 0) return false;
    openFiles.push_back(fd);
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  if (!nameFree) return false;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return false;
  auto entry = reinterpret_cast<PlugInMainFn>(::dlsym(module, kPlugInMainName));
  if (entry == nullptr) {
    ::dlclose(module);
    return false;
  }

  std::size_t index = 0;
  try {
    auto plugin = std::make_unique<TVanePlugin>();
    plugin->module = module;
    plugin->entry = entry;
    plugins_.push_back(std::move(plugin));
    index = plugins_.size() - 1;
  } catch (const std::bad_alloc&) {
    ::dlclose(module);
    return false;
  }

  TVanePlugin& plugin = *plugins_[index];
  PlugInLoadParams block{};
  block.version = kPlugInInterfaceVersion;
  block.name = plugin.name;
  const std::int32_t result = Send(index, PlugInMsgLoad, &block);
  plugin.name[kPlugInTextSize - 1] = '\0';
  if (result != 0 || block.version != kPlugInInterfaceVersion) {
    plugins_.pop_back();
    ::dlclose(module);
    return false;
  }
  plugin.caps = block.caps;
  plugin.supportedActions = block.supportedActions;
  plugin.defaultActions = block.defaultActions;
  plugin.actions = block.defaultActions;
  return true;
}

void TPluginManager::UnloadPlugins() {
  SaveSettings();
  if (g_pendingEventsHook != nullptr) g_pendingEventsHook();
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    TVanePlugin& plugin = *plugins_[i];
    if (plugin.module == nullptr) continue;
    Send(i, PlugInMsgUnload, nullptr);
    ::dlclose(plugin.module);
    plugin.module = nullptr;
    plugin.entry = nullptr;
  }
}

void TPluginManager::ExchangeSettings(SettingsExchange how) {
  if (plugins_.empty()) return;
  const bool save = how != SettingsExchange::Read;
  zw::SettingsStore* store = PrefsStore();
  std::optional<zw::SettingsStore::Batch> batch;
  if (store != nullptr) batch.emplace(*store);
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    TVanePlugin& plugin = *plugins_[i];
    SettingsKeyContext context{store, PluginKey(plugin)};
    if (how != SettingsExchange::SwitchesOnly) {
      PlugInSettingsKey key{&context, &QuerySetting, &SetSetting};
      PlugInPrefsParams block{};
      block.key = &key;
      Send(i, save ? PlugInMsgWritePrefs : PlugInMsgReadPrefs, &block);
    }
    if (store == nullptr) continue;
    if (save) {
      store->SetDword(context.key, "PluginEnabled", plugin.enabled != 0 ? 1 : 0);
      store->SetDword(context.key, "ActionFlags", plugin.actions);
      continue;
    }
    if (const auto enabled = store->GetDword(context.key, "PluginEnabled")) plugin.enabled = *enabled != 0 ? 1 : 0;
    if (const auto actions = store->GetDword(context.key, "ActionFlags"))
      plugin.actions = static_cast<std::uint16_t>(*actions & 0xFFFF);
  }
}

void TPluginManager::LoadSettings() { ExchangeSettings(SettingsExchange::Read); }

void TPluginManager::SaveSettings() { ExchangeSettings(SettingsExchange::Write); }

void TPluginManager::StoreSwitches() { ExchangeSettings(SettingsExchange::SwitchesOnly); }

void TPluginManager::BuildPluginMenu() {
  if (plugins_.empty()) return;
  NotifyPluginMenuChanged();
}

void TPluginManager::ProcessPacket(Packet& packet) {
  if (packet.OwnsRecord()) return;  // only packets of the capture buffer
  // The catch-up gives its packets no number; the count is one past the packet's index then.
  const std::int32_t number = packet.Number() >= 0 ? packet.Number() : static_cast<std::int32_t>(Count()) - 1;
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    const TVanePlugin& plugin = *plugins_[i];
    if (plugin.enabled == 0 || (plugin.caps & PlugInCaps::kPackets) == 0) continue;
    PlugInPacketParams block{&packet.Record(), number, plugin.actions};
    Send(i, PlugInMsgProcessPacket, &block);
  }
}

void TPluginManager::Reset(bool clear) {
  PktProc::Reset(clear);
  if (clear) Broadcast(PlugInMsgReset, nullptr);
}

std::string TPluginManager::AskText(std::size_t index, Packet& packet) {
  char text[kPlugInTextSize] = {};
  PlugInTextParams block{&packet.Record(), packet.Number(), text};
  Send(index, PlugInMsgGetPacketText, &block);
  text[kPlugInTextSize - 1] = '\0';
  return text;
}

std::int32_t TPluginManager::PacketText(Packet& packet, std::string& out) {
  out.clear();
  const bool cacheable = packet.Number() >= 0;
  const std::uint16_t word = cacheable ? packet.SummaryWord() : kSummaryNotAsked;
  if (word == kSummaryNoPlugin) return -1;
  if (word < plugins_.size() && ShowsText(*plugins_[word])) {
    out = AskText(word, packet);
    if (!out.empty()) return word;
  }
  std::int32_t found = -1;
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (!ShowsText(*plugins_[i])) continue;
    out = AskText(i, packet);
    if (!out.empty()) {
      found = static_cast<std::int32_t>(i);
      break;
    }
  }
  if (cacheable) {
    const auto newWord = found >= 0 ? static_cast<std::uint16_t>(found) : kSummaryNoPlugin;
    document_.SetSummaryWord(packet.Number(), newWord);
    packet.SetSummaryWord(newWord);
  }
  return found;
}

PluginApplyResult TPluginManager::Apply(std::size_t index, std::span<const std::int32_t> numbers) {
  PluginApplyResult result;
  if (index >= plugins_.size()) return result;
  TVanePlugin& plugin = *plugins_[index];
  result.selected = static_cast<std::uint32_t>(numbers.size());
  PlugInApplyParams block{};
  block.phase = PlugInPhaseBegin;
  if (Send(index, PlugInMsgApply, &block) == 0) {
    for (const std::int32_t number : numbers) {
      const PacketRecord* record = document_.GetPacketRecord(number);
      if (record == nullptr) continue;
      block.record = record;
      block.number = number;
      block.phase = PlugInPhasePacket;
      block.actions = plugin.actions;
      if (Send(index, PlugInMsgApply, &block) == 0 && ShowsText(plugin)) {
        ++result.applied;
        document_.SetSummaryWord(number, static_cast<std::uint16_t>(index));
      }
    }
    block.record = nullptr;
    block.number = 0;
    block.phase = PlugInPhaseEnd;
    Send(index, PlugInMsgApply, &block);
  }
  const std::string text =
      std::to_string(result.applied) + " of " + std::to_string(result.selected) + " packets applied.";
  ShowMessage(text, zw::mb::IconInformation);
  return result;
}

std::vector<std::uint8_t> TPluginManager::Select(std::size_t index, std::span<const PacketRecord* const> rows,
                                                 bool nonMatching) {
  std::vector<std::uint8_t> selected(rows.size(), 0);
  if (index >= plugins_.size()) return selected;
  PlugInApplyParams block{};
  block.phase = PlugInPhaseBegin;
  if (Send(index, PlugInMsgSelect, &block) != 0) return selected;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (rows[row] == nullptr) continue;
    block.record = rows[row];
    block.number = static_cast<std::int32_t>(row);
    block.phase = PlugInPhasePacket;
    const bool matches = Send(index, PlugInMsgSelect, &block) == 0;
    selected[row] = matches != nonMatching ? 1 : 0;
  }
  block.record = nullptr;
  block.number = 0;
  block.phase = PlugInPhaseEnd;
  Send(index, PlugInMsgSelect, &block);
  return selected;
}

// --- The module-level operations --------------------------------------------------------------

void CreatePluginManager(const std::filesystem::path& folder, PluginHostDocument& document) {
  if (g_manager != nullptr) return;
  g_manager = new TPluginManager(document);
  g_manager->LoadPlugins(folder);
}

void DestroyPluginManager() {
  if (g_manager == nullptr) return;
  g_manager->UnloadPlugins();
  delete g_manager;
  g_manager = nullptr;
}

TPluginManager* ThePluginManager() { return g_manager; }

std::uint16_t GetPluginCount() {
  return g_manager != nullptr ? static_cast<std::uint16_t>(g_manager->Plugins().size()) : 0;
}

TVanePlugin* GetPlugin(std::uint16_t index) {
  if (g_manager == nullptr || index >= g_manager->Plugins().size()) return nullptr;
  return g_manager->Plugins()[index].get();
}

std::int32_t SendPluginMessage(std::uint16_t index, std::uint16_t message, void* block) {
  return g_manager != nullptr ? g_manager->Send(index, message, block) : -1;
}

void BroadcastPluginMessage(std::uint16_t message, void* block) {
  if (g_manager != nullptr) g_manager->Broadcast(message, block);
}

void RefreshPluginSummaries() {
  if (g_manager == nullptr) return;
  auto& plugins = g_manager->Plugins();
  for (std::size_t i = 0; i < plugins.size(); ++i)
    if (plugins[i]->enabled != 0 && (plugins[i]->caps & PlugInCaps::kSummary) != 0)
      g_manager->Send(i, PlugInMsgSummary, nullptr);
}

bool GetPluginPacketText(Packet& packet, std::string& out) {
  out.clear();
  if (g_manager == nullptr) return false;
  g_manager->PacketText(packet, out);
  return !out.empty();
}

bool GetPluginNameForPacket(Packet& packet, std::string& out) {
  out.clear();
  if (g_manager == nullptr) return false;
  auto& plugins = g_manager->Plugins();
  std::int32_t index = -1;
  if (packet.Number() < 0) {
    std::string text;
    index = g_manager->PacketText(packet, text);
  } else {
    if (packet.SummaryWord() == kSummaryNotAsked) {
      std::string text;
      g_manager->PacketText(packet, text);
    }
    if (packet.SummaryWord() < plugins.size()) index = packet.SummaryWord();
  }
  if (index >= 0) out = plugins[static_cast<std::size_t>(index)]->name;
  return !out.empty();
}

std::int32_t CurrentPluginIndex() { return g_currentPlugin; }

PluginHostDocument* CurrentPluginDocument() { return g_manager != nullptr ? &g_manager->Document() : nullptr; }

PendingEventsHook SetPendingEventsHook(PendingEventsHook hook) {
  const PendingEventsHook previous = g_pendingEventsHook;
  g_pendingEventsHook = hook;
  return previous;
}

PluginApplyResult ApplyPlugin(std::uint16_t index, std::span<const std::int32_t> selectedNumbers) {
  if (g_manager == nullptr) return {};
  return g_manager->Apply(index, selectedNumbers);
}

std::vector<std::uint8_t> SelectByPlugin(std::uint16_t index, std::span<const PacketRecord* const> rows,
                                         bool nonMatching) {
  if (g_manager == nullptr) return std::vector<std::uint8_t>(rows.size(), 0);
  return g_manager->Select(index, rows, nonMatching);
}

}  // namespace zx
