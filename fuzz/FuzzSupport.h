#pragma once
// Helpers shared by the fuzz targets: a private folder for targets whose parser takes a path,
// a crash that any build reports (a broken invariant found by a target), and the splitting of
// one input into parts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "platform/testing/TestFolder.h"

namespace zw::fuzz {

// Stops the run when a target's own check fails; the fuzzer then keeps the input.
#define ZW_FUZZ_CHECK(condition)                                                                   \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

// The process's one scratch folder (made at the first call, removed at exit). It lies in memory
// (/dev/shm) where that can be written: targets that save files through the suite's safe save
// (a synced temporary file, then a rename) or make and empty folders per input spent most of
// their time waiting for the disk.
inline const std::filesystem::path& ScratchFolder() {
  static zw::test::TestFolder folder = [] {
    std::error_code ec;
    std::optional<zw::test::ScopedEnv> inRam;
    if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0)
      inRam.emplace("TMPDIR", "/dev/shm");
    return zw::test::TestFolder();
  }();
  return folder.path();
}

// Empties the scratch folder (a parser may have moved or made files there).
inline void ClearScratch() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

inline std::filesystem::path WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::filesystem::path file = ScratchFolder() / std::string(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

// Takes parts off the front of an input: a part is a little-endian 32-bit length (cut to what is
// left) and that many bytes; Rest() is everything after the parts taken.
class InputSplitter {
 public:
  InputSplitter(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() {
    if (at_ >= size_) return 0;
    return data_[at_++];
  }
  std::span<const std::uint8_t> Part() {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    std::size_t take = std::min<std::size_t>(length, size_ - at_);
    std::span<const std::uint8_t> part(data_ + at_, take);
    at_ += take;
    return part;
  }
  std::span<const std::uint8_t> Rest() const { return {data_ + at_, size_ - at_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace zw::fuzz
