#pragma once
// Test support for the decode engine: a temporary program folder with a DECODES folder of
// given scripts, a private cache folder, an in-memory settings store, a recording message
// sink, a fresh engine, and packets from byte vectors with a chosen record header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx::testing {

// A packet record (header + bytes) in its own buffer, and a Packet over it.
class TestPacket {
 public:
  // `length` 0 means the number of bytes; `slice` 0 means not sliced.
  explicit TestPacket(std::vector<std::uint8_t> bytes, std::uint16_t length = 0, std::uint16_t slice = 0,
                      std::uint8_t flags = 0, std::uint8_t flags2 = 0)
      : storage_(sizeof(PacketRecord) + bytes.size()) {
    PacketRecord header{};
    header.length = length != 0 ? length : static_cast<std::uint16_t>(bytes.size());
    header.sliceLength = slice;
    header.flags = flags;
    header.flags2 = flags2;
    std::memcpy(storage_.data(), &header, sizeof header);
    if (!bytes.empty()) std::memcpy(storage_.data() + sizeof header, bytes.data(), bytes.size());
    packet_.emplace(*reinterpret_cast<const PacketRecord*>(storage_.data()), 1, kFilterMatchAny,
                    std::uint16_t{0});
  }
  Packet& operator*() { return *packet_; }
  Packet* operator->() { return &*packet_; }

 private:
  std::vector<std::uint8_t> storage_;
  std::optional<Packet> packet_;
};

class DecodeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    oldProgram_ = zw::ProgramFolder();
    if (const char* c = std::getenv("XDG_CACHE_HOME")) oldCache_ = c;
    program_ = folder_.path() / "prog dir";
    std::filesystem::create_directories(program_ / "DECODES");
    zw::SetProgramFolder(program_);
    setenv("XDG_CACHE_HOME", (folder_.path() / "cache").c_str(), 1);
    SetPrefsStores(zw::SettingsStore::InMemory());
    SetMessageOwner(&sink_, "ZX");
    ResetDecodeEngineForTests();
    // Tests change scripts between decodes: every open looks at the file again.
    SetScriptRecheckInterval(std::chrono::milliseconds(0));
  }
  void TearDown() override {
    SetScriptRecheckInterval(kDefaultScriptRecheck);
    ResetDecodeEngineForTests();
    SetMessageOwner(nullptr, "");
    zw::SetProgramFolder(oldProgram_);
    if (oldCache_) setenv("XDG_CACHE_HOME", oldCache_->c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
  }
  std::filesystem::path Decodes() const { return program_ / "DECODES"; }
  std::filesystem::path WriteScript(const std::string& name, const std::string& text) {
    const auto path = Decodes() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  zw::test::TestFolder folder_;
  std::filesystem::path program_;
  zw::RecordingMessageSink sink_;

 private:
  std::filesystem::path oldProgram_;
  std::optional<std::string> oldCache_;
};

}  // namespace zx::testing
