#include "analyzer/notify/Action.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "analyzer/notify/ProgramLauncher.h"
#include "analyzer/notify/SoundPlayer.h"
#include "analyzer/base/Edition.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"

namespace zx {

namespace {

zw::MessageSink* installedSink = nullptr;

// Sets a flag for the lifetime of a scope.
class BusyScope {
 public:
  explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void SetActionMessageSink(zw::MessageSink* sink) { installedSink = sink; }
zw::MessageSink* ActionMessageSink() { return installedSink; }

// --- Sound -------------------------------------------------------------------------------

std::filesystem::path ActionSound::SoundFile() const {
  if (text.empty()) return {};
  std::string stored(kSoundsFolder);
  stored += '\\';
  stored += text;
  return zw::ResolveDataPath(stored, CurrentEdition().UserDataFolder());
}

std::vector<std::string> AvailableSoundFiles() {
  std::string folder(kSoundsFolder);
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  std::set<std::string> names;
  for (const std::filesystem::path& base : {CurrentEdition().UserDataFolder(), zw::ProgramFolder()}) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(base / folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::string extension = it->path().extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (extension == ".wav" && it->is_regular_file(ec)) names.insert(std::move(name));
    }
  }
  return {names.begin(), names.end()};
}

void ActionSound::Execute() {
  const std::filesystem::path file = SoundFile();
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return;
  CurrentSoundPlayer().PlayAsync(file);
}

// --- Message -----------------------------------------------------------------------------

void ActionMessage::Execute() {
  if (busy_) return;
  zw::MessageSink* sink = installedSink;
  if (sink == nullptr) return;
  BusyScope busy(busy_);
  sink->Show(text, kActionMessageCaption, zw::mb::Ok);
}

// --- Run ---------------------------------------------------------------------------------

void ActionRun::Execute() {
  std::vector<std::string> argv = SplitCommandLine(text);
  if (argv.empty()) return;
  if (!IsProgram(argv[0])) {
    // A document (a text or a sound file, named alone or as the line's first word): the
    // desktop's opener shows or plays it. Its name is handed over as one argument, never to a
    // shell.
    std::error_code ec;
    const std::string& document = std::filesystem::is_regular_file(text, ec) ? text : argv[0];
    if (std::filesystem::is_regular_file(document, ec)) argv = DesktopOpenCommand(document);
  }
  CurrentProgramLauncher().Launch(argv);
}

// --- Page --------------------------------------------------------------------------------

void ActionPage::Execute() { SendPage(pageText.c_str()); }

bool ActionPage::IsPagingAvailable() { return client_.IsServerAvailable(); }

bool ActionPage::SendPage(const char* page) {
  if (page == nullptr) return false;
  if (busy_) return true;
  BusyScope busy(busy_);
  std::string result;
  return client_.SendPage(page, text, result);
}

bool ActionPage::FillSubscriberList(std::vector<std::string>& names) {
  names.clear();
  client_.GetGroupNames(names);
  client_.GetSubscriberNames(names);
  return !names.empty();
}

}  // namespace zx
