#include "analyzer/decode/DecoderIndex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/StFileIterator.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"

namespace zx {

namespace fs = std::filesystem;

namespace {

constexpr int kProgressSteps = 11;
constexpr std::string_view kProgressText = "Initializing decoders...";
constexpr std::size_t kMaxEntryName = 255;
constexpr std::uint32_t kHeaderLineLimit = 999;
constexpr std::uintmax_t kMaxIndexFileBytes = 4u * 1024u * 1024u;

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using IndexMap = std::unordered_map<std::string, dcFilePos, NameHash, std::equal_to<>>;

struct IndexState {
  std::optional<IndexMap> index;
  // Moves on whenever the index changes, so that what FindDecoder remembers of it lapses.
  std::uint64_t epoch = 1;
  bool noScriptsWarned = false;
  DecoderIndexHooks hooks;
};

IndexState& State() {
  static IndexState state;
  return state;
}

std::string Fold(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

void AddEntry(const std::string& name, const std::string& path, std::uint32_t position) {
  auto& index = State().index;
  if (index && index->emplace(Fold(name), dcFilePos{path, position, {}}).second) ++State().epoch;
}

bool IsLineBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Warn(std::string_view text) {
  if (!DecodeState().quiet) ShowMessage(text, zw::mb::Ok | zw::mb::IconExclamation);
}

// One line of an index file: name, path or "*", decimal position, empty fourth field.
struct IndexLine {
  std::string name;
  std::uint32_t position = 0;
};

// The entries of an index file, or false when the file is not to be trusted for this script.
bool ReadTrustedIndex(const fs::path& indexPath, const std::string& scriptPath, std::uintmax_t scriptSize,
                      std::vector<IndexLine>& lines) {
  std::error_code ec;
  if (!fs::is_regular_file(indexPath, ec)) return false;
  const auto indexTime = fs::last_write_time(indexPath, ec);
  if (ec) return false;
  const auto scriptTime = fs::last_write_time(scriptPath, ec);
  // Only an index written after its script: a script rewritten within the clock's resolution of
  // its index must not keep the old positions.
  if (ec || indexTime <= scriptTime) return false;
  const std::uintmax_t size = fs::file_size(indexPath, ec);
  if (ec || size > kMaxIndexFileBytes) return false;
  std::ifstream in(indexPath, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string_view rest(text);
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return false;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    std::string_view fields[4];
    for (int i = 0; i < 3; ++i) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) return false;
      fields[i] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    fields[3] = line;
    if (!fields[3].empty() || fields[0].empty() || fields[0].size() > kMaxEntryName) return false;
    if (first ? fields[1] != scriptPath : (fields[1] != "*" && fields[1] != scriptPath)) return false;
    if (fields[2].empty() || fields[2].size() > 10) return false;
    std::uint64_t position = 0;
    for (char c : fields[2]) {
      if (c < '0' || c > '9') return false;
      position = position * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (position > scriptSize) return false;
    lines.push_back({std::string(fields[0]), static_cast<std::uint32_t>(position)});
    first = false;
  }
  return true;
}

}  // namespace

fs::path DecodesFolder() { return zw::ProgramFolder() / "DECODES"; }

fs::path DecoderIndexFolder() { return CurrentEdition().CacheFolder() / "DECODES"; }

void SetDecoderIndexHooks(DecoderIndexHooks hooks) { State().hooks = std::move(hooks); }

std::string IndexScriptText(const std::string& scriptPath, std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  int last = -1;  // the byte last consumed; none at the start, so the first byte is no line start
  auto get = [&]() -> int {
    if (i >= bytes.size()) return -1;
    last = static_cast<unsigned char>(bytes[i++]);
    return last;
  };
  auto skipBlanks = [&]() {
    while (i < bytes.size() && IsLineBlank(static_cast<unsigned char>(bytes[i]))) get();
  };
  // The name up to ";" (consumed); false when the file ends first.
  auto readName = [&](std::string& name) {
    name.clear();
    for (int c = get(); c >= 0; c = get()) {
      if (c == ';') return true;
      name.push_back(static_cast<char>(c));
    }
    return false;
  };
  bool firstLine = true;
  auto emit = [&](std::string name, std::uint32_t position) {
    if (name.size() > kMaxEntryName) name.resize(kMaxEntryName);
    AddEntry(name, scriptPath, position);
    out.append(name);
    out.push_back('\t');
    out.append(firstLine ? scriptPath : std::string("*"));
    out.push_back('\t');
    out.append(std::to_string(position));
    out.append("\t\r\n");
    firstLine = false;
  };
  std::string name;
  while (i < bytes.size()) {
    const bool lineStart = last == '\r' || last == '\n' || last == ';';
    const int c = get();
    if (!lineStart) continue;
    if (c == 'D') {
      if (get() != 'C' || get() != 'o' || get() != 'd') continue;
      skipBlanks();
      if (!readName(name)) break;
      for (std::uint32_t k = 0; k < kHeaderLineLimit; ++k) {
        const int d = get();
        if (d < 0 || d == '\r') break;
      }
      skipBlanks();
      emit(name, static_cast<std::uint32_t>(i));
    } else if (c == 'S') {
      if (get() != 'T' || get() != 'R' || get() != '#') continue;
      skipBlanks();
      if (!readName(name)) break;
      skipBlanks();
      emit(name + "_STR", static_cast<std::uint32_t>(i));
    }
  }
  return out;
}

void BuildDecoderIndex() {
  IndexState& st = State();
  if (st.hooks.progress) st.hooks.progress(0, kProgressSteps, kProgressText);
  st.index.emplace();
  ++st.epoch;
  const fs::path folder = DecodesFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    Warn("The \"Decodes\" directory is not available.");
    if (st.hooks.done) st.hooks.done();
    return;
  }
  const fs::path indexFolder = DecoderIndexFolder();
  int count = 0;
  for (StFileIterator it((folder / "*.TXT").string()); !it.done(); it.Next()) {
    if (it.isDirectory()) continue;
    ++count;
    if (st.hooks.progress) st.hooks.progress(count, kProgressSteps, kProgressText);
    const fs::path script = folder / it.fileName();
    const std::string scriptPath = script.string();
    const fs::path indexPath = indexFolder / (script.stem().string() + ".IDX");
    const std::uintmax_t scriptSize = fs::file_size(script, ec);
    if (ec) continue;
    std::vector<IndexLine> lines;
    if (ReadTrustedIndex(indexPath, scriptPath, scriptSize, lines)) {
      for (const IndexLine& line : lines) AddEntry(line.name, scriptPath, line.position);
      continue;
    }
    const auto loaded = LoadScript(scriptPath);
    if (!loaded) continue;
    const std::string text = IndexScriptText(scriptPath, loaded->bytes);
    zw::AtomicWriteOptions options;
    options.createFolders = true;
    zw::WriteFileAtomically(indexPath, text, options);  // a failed write only costs a rescan
  }
  if (count == 0) {
    st.index.reset();
    ++st.epoch;
    if (!st.noScriptsWarned && !DecodeState().quiet) {
      st.noScriptsWarned = true;
      Warn("No decoders could be found.");
    }
  }
  if (st.hooks.done) st.hooks.done();
}

void DeleteDecoderIndexes() {
  const fs::path folder = DecoderIndexFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  for (StFileIterator it((folder / "*.IDX").string()); !it.done(); it.Next())
    if (!it.isDirectory()) fs::remove(folder / it.fileName(), ec);
}

namespace {

// The last names looked up, by their exact bytes: a decode looks up the same few dozen names for
// every packet, and this spares folding and hashing them into the index each time. An entry
// holds while the index it came from does (see IndexState::epoch).
struct RecentLookup {
  std::uint64_t epoch = 0;  // 0: empty
  std::uint8_t length = 0;
  char name[47] = {};
  const dcFilePos* where = nullptr;
};
constexpr std::size_t kRecentLookups = 1024;

const dcFilePos* LookUpFolded(IndexState& st, std::string_view name, std::string_view suffix) {
  // Names are folded in place on the stack; only an unusually long one is copied.
  char folded[256];
  std::string longName;
  std::string_view key;
  const std::size_t size = name.size() + suffix.size();
  if (size <= sizeof folded) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < name.size(); ++i) folded[i] = fold(name[i]);
    for (std::size_t i = 0; i < suffix.size(); ++i) folded[name.size() + i] = fold(suffix[i]);
    key = std::string_view(folded, size);
  } else {
    longName = Fold(std::string(name).append(suffix));
    key = longName;
  }
  const auto it = st.index->find(key);
  return it == st.index->end() ? nullptr : &it->second;
}

}  // namespace

const dcFilePos* FindDecoder(std::string_view name) { return FindDecoder(name, {}); }

const dcFilePos* FindDecoder(std::string_view name, std::string_view suffix) {
  IndexState& st = State();
  if (!st.index) BuildDecoderIndex();
  if (!st.index) return nullptr;
  const std::size_t size = name.size() + suffix.size();
  if (size > sizeof(RecentLookup::name)) return LookUpFolded(st, name, suffix);
  // The slot comes from the name's first and last eight bytes and the two lengths: cheap, and
  // a name that shares them with another only costs a second look-up now and then.
  std::uint64_t head = 0, tail = 0;
  if (!name.empty()) std::memcpy(&head, name.data(), std::min<std::size_t>(name.size(), 8));
  if (name.size() > 8) std::memcpy(&tail, name.data() + name.size() - 8, 8);
  std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^
                        (name.size() << 8 | suffix.size());
  mixed ^= mixed >> 29;
  const auto hash = static_cast<std::uint32_t>(mixed * 0x165667B19E3779F9ull >> 32);
  static std::array<RecentLookup, kRecentLookups> recent;
  RecentLookup& slot = recent[hash % kRecentLookups];
  // (Compared and copied through string_view: an empty name or suffix may have no bytes at all.)
  const std::string_view kept(slot.name, slot.length);
  if (slot.epoch == st.epoch && slot.length == size && kept.substr(0, name.size()) == name &&
      kept.substr(name.size()) == suffix)
    return slot.where;
  const dcFilePos* where = LookUpFolded(st, name, suffix);
  slot.epoch = st.epoch;
  slot.length = static_cast<std::uint8_t>(size);
  name.copy(slot.name, name.size());
  suffix.copy(slot.name + name.size(), suffix.size());
  slot.where = where;
  return where;
}

std::optional<dcFilePos> LookupDecoder(std::string_view name) {
  if (const dcFilePos* where = FindDecoder(name)) return *where;
  return std::nullopt;
}

std::uint64_t DecoderIndexEpoch() {
  const IndexState& st = State();
  return st.index ? st.epoch : 0;
}

void ResetDecoderIndex() {
  State().index.reset();
  ++State().epoch;
  State().noScriptsWarned = false;
}

}  // namespace zx
