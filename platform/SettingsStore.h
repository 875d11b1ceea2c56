#pragma once
// SettingsStore: the programs' typed, hierarchical settings. Each product keeps one store in
// one text file under the user's configuration folder. Keys form a tree addressed by paths of
// key names joined with "\" ("Software\ZW Group\CableVane\3.5\Main Frame Placement"); each key
// holds named values of three kinds: 32-bit words, texts and binary blobs.
//
// Names of keys and values compare without regard to ASCII case and keep the spelling they
// were first written with; enumeration lists names in that case-insensitive order.
//
// Every change is saved before the call returns: the whole file is written to a temporary
// file in the same folder, flushed to disk and renamed over the old one, so a crash at any
// moment leaves either the old or the new file. A change whose save failed returns false; the
// change stays in memory for the rest of the run and is saved with the next successful save.
//
// A file that cannot be parsed (damaged, cut short, not a settings file) is never overwritten:
// Open moves it aside under a new name, starts with an empty store and says so in
// OpenResult::problem so that the program can tell the user.
//
// Reads may come from any thread; writes are serialised internally.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zw {

// The kinds keep the numbers that the settings' original home used for them.
enum class SettingsKind : std::uint8_t { String = 1, Binary = 3, Dword = 4 };

class SettingsStore {
 public:
  struct OpenResult {
    std::unique_ptr<SettingsStore> store;  // never null
    std::string problem;                   // empty when the file was read cleanly or did not exist
  };

  // Opens the store kept in `file`. A missing file is an empty store (the file and its folder,
  // mode 0700, are made at the first save; the file gets mode 0600).
  static OpenResult Open(const std::filesystem::path& file);

  // A store that is never saved (its changes report success); for tests and for a run whose
  // settings file could not be read or moved aside.
  static std::unique_ptr<SettingsStore> InMemory();

  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Reads. A value of another kind than asked reads as missing.
  std::optional<std::uint32_t> GetDword(std::string_view key, std::string_view name) const;
  std::optional<std::string> GetString(std::string_view key, std::string_view name) const;
  std::optional<std::vector<std::uint8_t>> GetBinary(std::string_view key, std::string_view name) const;
  std::optional<SettingsKind> KindOf(std::string_view key, std::string_view name) const;
  bool KeyExists(std::string_view key) const;
  std::vector<std::string> SubKeyNames(std::string_view key) const;  // direct subkeys only
  std::vector<std::string> ValueNames(std::string_view key) const;

  // Changes. Setting a value creates its key and every key above it. Each returns false when
  // the change could not be saved (see above). Deleting what does not exist succeeds.
  bool SetDword(std::string_view key, std::string_view name, std::uint32_t value);
  bool SetString(std::string_view key, std::string_view name, std::string_view value);
  bool SetBinary(std::string_view key, std::string_view name, std::span<const std::uint8_t> value);
  bool CreateKey(std::string_view key);
  bool DeleteValue(std::string_view key, std::string_view name);
  bool DeleteKey(std::string_view key);  // the key with all its subkeys and values

  // While a Batch lives, changes stay in memory; when the outermost batch ends the store is
  // saved once if anything changed. Commit() ends the batch early and returns whether that
  // save worked (true when nothing needed saving).
  class Batch {
   public:
    explicit Batch(SettingsStore& store);
    ~Batch();
    bool Commit();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    SettingsStore* store_;
  };

  // Saves now if anything is unsaved; true when the file holds every change.
  bool Flush();

  const std::filesystem::path& File() const;  // empty for an in-memory store
  std::string LastError() const;              // why the last save failed; empty after a success
  // Called, outside the store's locks and on the thread that made the change, when a save
  // fails with a reason not handed over before; after a save that works, the next failure is
  // handed over again. The reason names the file.
  void SetSaveFailureHandler(std::function<void(const std::string& reason)> handler);

 private:
  struct Impl;
  explicit SettingsStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zw
