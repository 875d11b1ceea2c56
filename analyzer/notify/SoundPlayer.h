#pragma once
// Playing a notification sound. The trigger's sound action hands a sound file to the process's
// sound player, which plays it in the background: the caller never waits, a missing file plays
// nothing (there is no fall-back sound), and a sound that is still playing is not interrupted:
// the new one is simply not played.
//
// The shipped player starts the system's command-line player ("aplay -q <file>") without a
// shell; tests install a RecordingSoundPlayer with SetSoundPlayer.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zx {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts playing `file` and returns at once. False when nothing was started: another sound
  // is still playing, the file is missing, or the player could not be started.
  virtual bool PlayAsync(const std::filesystem::path& file) = 0;
};

// Plays through an external command-line player: `<program> -q <file>`, looked up along PATH.
// When the program is not installed nothing plays.
class AplaySoundPlayer : public SoundPlayer {
 public:
  explicit AplaySoundPlayer(std::string program = "aplay");
  bool PlayAsync(const std::filesystem::path& file) override;
  // Whether the last sound started is still playing.
  bool Playing() const;

 private:
  std::string program_;
  // Shared with the thread that collects the finished player.
  std::shared_ptr<std::atomic<bool>> playing_;
};

// Records what would have been played. While `playing` is set it refuses, as a real player
// does while a sound is still going.
class RecordingSoundPlayer : public SoundPlayer {
 public:
  bool PlayAsync(const std::filesystem::path& file) override;

  std::vector<std::filesystem::path> played;
  bool playing = false;
};

// The player the sound actions use: the one installed with SetSoundPlayer, else the shipped
// AplaySoundPlayer. A null pointer restores the shipped player.
SoundPlayer& CurrentSoundPlayer();
void SetSoundPlayer(SoundPlayer* player);

}  // namespace zx
