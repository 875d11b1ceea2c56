#pragma once
// The bytes of the decoder scripts, kept in memory: a decode opens a decoder for every link of
// its chain, and reading the file each time would dominate. A script is read again when its
// size or modification time changed; a file that cannot be read gives null.
#include <filesystem>
#include <memory>
#include <string>

namespace zx {

// Scripts larger than this are refused (read as if they could not be opened).
inline constexpr std::uintmax_t kMaxScriptBytes = 16u * 1024u * 1024u;

std::shared_ptr<const std::string> LoadScriptBytes(const std::filesystem::path& path);
void ClearScriptCache();

}  // namespace zx
