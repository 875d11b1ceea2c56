#include "analyzer/notify/Action.h"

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
  const std::vector<std::string> argv = SplitCommandLine(text);
  if (argv.empty()) return;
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

}  // namespace zx
