#include "analyzer/decode/ScriptCache.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace zx {

namespace {

struct CachedScript {
  std::uintmax_t size = 0;
  std::int64_t mtime = 0;
  std::shared_ptr<const std::string> bytes;
};

std::unordered_map<std::string, CachedScript>& Cache() {
  static std::unordered_map<std::string, CachedScript> cache;
  return cache;
}

}  // namespace

std::shared_ptr<const std::string> LoadScriptBytes(const std::filesystem::path& path) {
  // One stat per decoder opened: the cached bytes serve while size and time are unchanged.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > kMaxScriptBytes) return nullptr;
  const std::int64_t mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  auto& cache = Cache();
  const std::string key = path.string();
  if (auto it = cache.find(key); it != cache.end() && it->second.size == size && it->second.mtime == mtime)
    return it->second.bytes;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || bytes->size() > kMaxScriptBytes) return nullptr;
  CachedScript entry{bytes->size(), mtime, std::move(bytes)};
  auto result = entry.bytes;
  cache[key] = std::move(entry);
  return result;
}

void ClearScriptCache() { Cache().clear(); }

}  // namespace zx
