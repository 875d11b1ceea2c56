#include "analyzer/shell/UserTools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "analyzer/base/Prefs.h"
#include "analyzer/notify/ProgramLauncher.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

ToolPacketSource* packetSource = nullptr;

std::string ToolsKey() { return PrefsRootKey() + "\\Tools"; }
std::string ToolKey(std::size_t n) { return ToolsKey() + "\\Tool" + std::to_string(n); }

// Writes the macro file: a fresh file (the old one removed first, never followed through a
// link), mode 0600, holding the packets.
bool WriteMacroFile(const std::filesystem::path& file, bool selectedOnly, std::string* error) {
  ToolPacketSource* source = CurrentToolPacketSource();
  ::unlink(file.c_str());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = file.string() + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  if (source == nullptr || !source->WritePackets(file, selectedOnly)) {
    if (error) *error = "The packets could not be written to " + file.string() + ".";
    return false;
  }
  ::chmod(file.c_str(), 0600);  // a writer that replaced the file keeps it private too
  return true;
}

}  // namespace

void SetToolPacketSource(ToolPacketSource* source) { packetSource = source; }
ToolPacketSource* CurrentToolPacketSource() { return packetSource; }

TUserTool::TUserTool(std::string menu, std::string cmd, std::string args, std::string dir)
    : menuText(std::move(menu)), command(std::move(cmd)), directory(std::move(dir)) {
  SetArguments(std::move(args));
}

void TUserTool::SetArguments(std::string text) {
  arguments = std::move(text);
  macroKind = arguments.find(kSelectedPacketsMacro) != std::string::npos ? 2
              : arguments.find(kAllPacketsMacro) != std::string::npos    ? 1
                                                                         : 0;
}

bool TUserTool::CanRun() const {
  if (macroKind == 0) return true;
  const ToolPacketSource* source = CurrentToolPacketSource();
  if (source == nullptr || !source->HasPackets()) return false;
  return macroKind == 1 || source->HasSelection();
}

std::optional<std::vector<std::string>> TUserTool::ExpandMacros(std::string* error) const {
  std::vector<std::string> argv{command};
  std::vector<std::string> words = SplitCommandLine(arguments);
  // Replaces the first occurrence of `macro` in the words by `value`.
  const auto replaceFirst = [&words](std::string_view macro, const std::string& value) {
    for (std::string& word : words) {
      if (const std::size_t at = word.find(macro); at != std::string::npos) {
        word.replace(at, macro.size(), value);
        return;
      }
    }
  };
  const auto present = [&words](std::string_view macro) {
    for (const std::string& word : words) {
      if (word.find(macro) != std::string::npos) return true;
    }
    return false;
  };
  ToolPacketSource* source = CurrentToolPacketSource();
  const bool packets = source != nullptr && source->HasPackets();
  for (const bool selected : {false, true}) {
    const std::string_view macro = selected ? kSelectedPacketsMacro : kAllPacketsMacro;
    if (!present(macro)) continue;
    std::string value;
    if (packets && (!selected || source->HasSelection())) {
      const auto file = MacroFilePath(error);
      if (!file || !WriteMacroFile(*file, selected, error)) return std::nullopt;
      value = file->string();
    }
    replaceFirst(macro, value);
  }
  // A word that a macro emptied is dropped, as the blank it leaves in a command line would be.
  for (std::string& word : words) {
    if (!word.empty()) argv.push_back(std::move(word));
  }
  return argv;
}

bool TUserTool::Run(std::string* error) const {
  auto argv = ExpandMacros(error);
  if (!argv) return false;
  if (!IsProgram(command)) {
    std::error_code ec;
    if (command.empty() || !std::filesystem::exists(command, ec)) {
      if (error) *error = std::strerror(ENOENT);
      return false;
    }
    // A document: its own application opens it (the arguments mean nothing to it).
    argv = DesktopOpenCommand(command);
  }
  if (!CurrentProgramLauncher().LaunchIn(*argv, directory)) {
    if (error) *error = std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  return true;
}

UserToolList LoadUserTools() {
  UserToolList tools;
  zw::SettingsStore* store = PrefsStore();
  if (store == nullptr) return tools;
  const auto value = [store](const std::string& key, std::string_view name) {
    std::string text = store->GetString(key, name).value_or(std::string());
    return text.size() > kMaxToolValueChars ? std::string() : text;
  };
  for (std::size_t n = 0; n < 1000; ++n) {
    const std::string key = ToolKey(n);
    if (!store->KeyExists(key)) break;
    tools.emplace_back(value(key, "ToolMenuText"), value(key, "ToolCommand"), value(key, "ToolArguments"),
                       value(key, "ToolDirectory"));
  }
  return tools;
}

bool SaveUserTools(const UserToolList& tools) {
  zw::SettingsStore* store = PrefsStore();
  if (store == nullptr) return false;
  bool ok = store->DeleteKey(ToolsKey());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string key = ToolKey(i);
    ok = store->SetString(key, "ToolMenuText", tools[i].menuText) && ok;
    ok = store->SetString(key, "ToolCommand", tools[i].command) && ok;
    ok = store->SetString(key, "ToolArguments", tools[i].arguments) && ok;
    ok = store->SetString(key, "ToolDirectory", tools[i].directory) && ok;
  }
  return ok;
}

std::optional<std::filesystem::path> MacroFilePath(std::string* error) {
  static std::filesystem::path folder;
  struct stat st {};
  // The folder is ours while it is a real folder of our own, closed to everybody else.
  if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    const std::string base = zw::RuntimeFolder().string();
    if (base.empty()) {
      if (error) *error = "No private folder for the packet file.";
      return std::nullopt;
    }
    std::string pattern = base + "/zx-tools-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      if (error) *error = base + ": " + std::strerror(errno);
      return std::nullopt;
    }
    folder = pattern;
  }
  return folder / "temp.pkt";
}

bool BuildToolsMenu(std::vector<ToolMenuItem>& menu, int firstId, const UserToolList& tools) {
  if (firstId == 0) return false;
  for (std::size_t p = 0; p < menu.size(); ++p) {
    if (menu[p].id == firstId || (menu[p].id > firstId && menu[p].id < firstId + kMaxUserTools + 1000)) {
      menu.erase(menu.begin() + static_cast<std::ptrdiff_t>(p), menu.end());
      break;
    }
  }
  // The separator before the tools goes with them.
  if (!menu.empty() && menu.back().id == 0) menu.pop_back();
  if (tools.empty()) return true;
  menu.push_back({0, {}});
  std::size_t appended = 0;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (tools[i].menuText.empty()) continue;
    menu.push_back({firstId + static_cast<int>(i), tools[i].menuText});
    ++appended;
  }
  return appended == tools.size();
}

TCustomizeToolsModel::TCustomizeToolsModel(const UserToolList& tools) : tools_(tools) {
  selected_ = tools_.empty() ? -1 : 0;
}

void TCustomizeToolsModel::Select(int row) {
  selected_ = row >= 0 && row < static_cast<int>(tools_.size()) ? row : -1;
}

const TUserTool* TCustomizeToolsModel::Current() const {
  return selected_ >= 0 ? &tools_[static_cast<std::size_t>(selected_)] : nullptr;
}

void TCustomizeToolsModel::SetMenuText(std::string text) {
  if (selected_ < 0) return;
  if (text.size() > kMaxToolValueChars) text.resize(kMaxToolValueChars);
  tools_[static_cast<std::size_t>(selected_)].menuText = std::move(text);
}
void TCustomizeToolsModel::SetCommand(std::string text) {
  if (selected_ >= 0) tools_[static_cast<std::size_t>(selected_)].command = std::move(text);
}
void TCustomizeToolsModel::SetArguments(std::string text) {
  if (selected_ >= 0) tools_[static_cast<std::size_t>(selected_)].SetArguments(std::move(text));
}
void TCustomizeToolsModel::SetDirectory(std::string text) {
  if (selected_ >= 0) tools_[static_cast<std::size_t>(selected_)].directory = std::move(text);
}

void TCustomizeToolsModel::Add() {
  if (!CanAdd()) return;
  tools_.emplace_back("(new tool)", "", "", "");
  selected_ = static_cast<int>(tools_.size()) - 1;
}

void TCustomizeToolsModel::Remove() {
  if (selected_ < 0) return;
  tools_.erase(tools_.begin() + selected_);
  if (tools_.empty()) {
    selected_ = -1;
  } else if (selected_ >= static_cast<int>(tools_.size())) {
    selected_ = static_cast<int>(tools_.size()) - 1;
  }
}

void TCustomizeToolsModel::MoveUp() {
  if (!CanMoveUp()) return;
  std::swap(tools_[static_cast<std::size_t>(selected_)], tools_[static_cast<std::size_t>(selected_ - 1)]);
  --selected_;
}

void TCustomizeToolsModel::MoveDown() {
  if (!CanMoveDown()) return;
  std::swap(tools_[static_cast<std::size_t>(selected_)], tools_[static_cast<std::size_t>(selected_ + 1)]);
  ++selected_;
}

bool TCustomizeToolsModel::MenuTextBlank() const {
  const TUserTool* tool = Current();
  return tool != nullptr && tool->menuText.empty();
}

}  // namespace zx
