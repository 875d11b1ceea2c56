#include "analyzer/decode/ScriptCache.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace zx {

namespace {

using Clock = std::chrono::steady_clock;

// The coarse monotonic clock: a script's recheck needs no finer time, and it is read per open.
Clock::time_point CoarseNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return Clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

struct CachedScript {
  std::uintmax_t size = 0;
  std::int64_t mtime = 0;
  Clock::time_point checked;
  std::shared_ptr<const ScriptText> script;
};

struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct CacheState {
  std::unordered_map<std::string, CachedScript, PathHash, std::equal_to<>> scripts;
  // The scripts slots let go of while a decoder was open (see gScriptUsers).
  std::vector<std::shared_ptr<const ScriptText>> retired;
  std::chrono::milliseconds recheck = kDefaultScriptRecheck;
  std::uint64_t generation = 1;  // a clear makes every slot stale
};

CacheState& Cache() {
  static CacheState cache;
  return cache;
}

}  // namespace

std::shared_ptr<const ScriptText> LoadScript(std::string_view path) {
  CacheState& cache = Cache();
  const Clock::time_point now = CoarseNow();
  auto it = cache.scripts.find(path);
  if (it != cache.scripts.end() && it->second.script && now - it->second.checked < cache.recheck)
    return it->second.script;

  // The look at the file (once a second per script) names it from the stack; only a path
  // longer than any real one is copied to the heap.
  char shortPath[1024];
  std::string longPath;
  const char* name = shortPath;
  if (path.size() < sizeof shortPath) {
    path.copy(shortPath, path.size());
    shortPath[path.size()] = '\0';
  } else {
    longPath.assign(path);
    name = longPath.c_str();
  }
  struct stat info {};
  const auto unreadable = [&]() -> std::shared_ptr<const ScriptText> {
    if (it != cache.scripts.end()) cache.scripts.erase(it);
    return nullptr;
  };
  if (::stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return unreadable();
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > kMaxScriptBytes) return unreadable();
  const std::int64_t mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  if (it != cache.scripts.end() && it->second.script && it->second.size == size && it->second.mtime == mtime) {
    it->second.checked = now;
    return it->second.script;
  }
  const std::string key(path);
  std::ifstream in(key, std::ios::binary);
  if (!in) return unreadable();
  auto script = std::make_shared<ScriptText>();
  script->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || script->bytes.size() > kMaxScriptBytes) return unreadable();
  CachedScript& entry = cache.scripts[key];
  entry = CachedScript{script->bytes.size(), mtime, now, std::move(script)};
  return entry.script;
}

std::shared_ptr<const ScriptText> LoadScript(std::string_view path, ScriptSlot& slot) {
  CacheState& cache = Cache();
  const Clock::time_point now = CoarseNow();
  if (slot.script && slot.generation == cache.generation && now - slot.checked < cache.recheck) return slot.script;
  std::shared_ptr<const ScriptText> fresh = LoadScript(path);
  if (gScriptUsers > 0 && slot.script && slot.script != fresh) {
    cache.retired.push_back(std::move(slot.script));
    gScriptsRetired = true;
  }
  slot.script = std::move(fresh);
  slot.checked = now;
  slot.generation = cache.generation;
  return slot.script;
}

void ScriptUse::ReleaseRetired() {
  Cache().retired.clear();
  gScriptsRetired = false;
}

const ScriptText* OpenScript(std::string_view path, ScriptSlot& slot) {
  CacheState& cache = Cache();
  const dcState& s = DecodeState();
  const std::uint64_t packet = s.decoding ? s.packetSerial : 0;
  if (slot.script && slot.generation == cache.generation) {
    if (packet != 0 && slot.packetSerial == packet) return slot.script.get();
    // The clock is read once per decoded packet: its decoders open within microseconds.
    static std::uint64_t clockPacket = 0;
    static Clock::time_point packetNow;
    if (packet == 0 || clockPacket != packet) {
      packetNow = CoarseNow();
      clockPacket = packet;
    }
    if (packetNow - slot.checked < cache.recheck) {
      slot.packetSerial = packet;
      return slot.script.get();
    }
  }
  const ScriptText* script = LoadScript(path, slot).get();
  slot.packetSerial = packet;
  return script;
}

void ClearScriptCache() {
  Cache().scripts.clear();
  ++Cache().generation;
}

void SetScriptRecheckInterval(std::chrono::milliseconds interval) { Cache().recheck = interval; }

}  // namespace zx
