#include "analyzer/notify/SoundPlayer.h"

#include <system_error>
#include <utility>

#include "analyzer/notify/ChildProcess.h"

namespace zx {

AplaySoundPlayer::AplaySoundPlayer(std::string program)
    : program_(std::move(program)), playing_(std::make_shared<std::atomic<bool>>(false)) {}

bool AplaySoundPlayer::PlayAsync(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  bool idle = false;
  if (!playing_->compare_exchange_strong(idle, true)) return false;  // never cut a sound short
  std::shared_ptr<std::atomic<bool>> playing = playing_;
  // An absolute path can never be read as one of the player's options.
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) {
    playing_->store(false);
    return false;
  }
  if (!SpawnDetached({program_, "-q", absolute.string()}, [playing] { playing->store(false); })) {
    playing_->store(false);
    return false;
  }
  return true;
}

bool AplaySoundPlayer::Playing() const { return playing_->load(); }

bool RecordingSoundPlayer::PlayAsync(const std::filesystem::path& file) {
  if (playing) return false;
  played.push_back(file);
  return true;
}

namespace {
SoundPlayer* installedPlayer = nullptr;
}  // namespace

SoundPlayer& CurrentSoundPlayer() {
  static AplaySoundPlayer shipped;
  return installedPlayer != nullptr ? *installedPlayer : shipped;
}

void SetSoundPlayer(SoundPlayer* player) { installedPlayer = player; }

}  // namespace zx
