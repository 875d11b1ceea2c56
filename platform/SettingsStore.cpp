// The settings store: a tree of keys with typed values, kept in one text file.
//
// The file looks like this (UTF-8, LF line ends; CR LF is read too):
//
//   ZW settings 1
//
//   [Software\ZW Group\CableVane\3.5\Display]
//   "Columns"=dword:0000000c
//   "Font"=sz:"Courier New"
//   "Placement"=hex:2c,00,00,00
//
//   ZW settings end
//
// Every key of the tree has its own section, parents before children; "[]" holds the values of
// the root. Key names escape "\", "]", "%", control bytes and bytes that are not UTF-8 as %XX;
// value names and texts escape '"', "%", control bytes and bytes that are not UTF-8 the same
// way. The end line tells a complete file from one that was cut short.

#include "platform/SettingsStore.h"

#include <functional>
#include <utility>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/Utf8.h"

namespace zw {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kHeader = "ZW settings 1";
constexpr std::string_view kEnd = "ZW settings end";
constexpr std::size_t kMaxFileSize = 64u << 20;  // far above any real settings file
constexpr int kMaxDepth = 512;  // keys nested deeper in a file are damage (and would exhaust the stack)

unsigned char Lower(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

// Orders names without regard to ASCII case; transparent so look-ups need no copy.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char x = Lower(a[i]), y = Lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

struct Value {
  SettingsKind kind = SettingsKind::Dword;
  std::uint32_t dword = 0;
  std::string bytes;  // the text or the binary data
  bool operator==(const Value&) const = default;
};

struct Node {
  std::map<std::string, std::unique_ptr<Node>, NameLess> keys;
  std::map<std::string, Value, NameLess> values;
};

// Calls `f` with each non-empty key name of a path; stops early when `f` returns false.
template <typename F>
bool ForEachName(std::string_view path, F&& f) {
  while (!path.empty()) {
    std::size_t cut = path.find('\\');
    std::string_view name = path.substr(0, cut);
    if (!name.empty() && !f(name)) return false;
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return true;
}

template <typename N>  // Node or const Node
N* FindKey(N& root, std::string_view path) {
  N* node = &root;
  bool found = ForEachName(path, [&](std::string_view name) {
    auto it = node->keys.find(name);
    if (it == node->keys.end()) return false;
    node = it->second.get();
    return true;
  });
  return found ? node : nullptr;
}

Node& MakeKey(Node& root, std::string_view path, bool& changed) {
  Node* node = &root;
  ForEachName(path, [&](std::string_view name) {
    auto it = node->keys.find(name);
    if (it == node->keys.end()) {
      it = node->keys.emplace(std::string(name), std::make_unique<Node>()).first;
      changed = true;
    }
    node = it->second.get();
    return true;
  });
  return *node;
}

// ---- Writing -------------------------------------------------------------------------------

void AppendHexByte(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

// Appends `text` with %XX for the bytes in `special`, control bytes and bytes that are not UTF-8.
void AppendEscaped(std::string& out, std::string_view text, std::string_view special) {
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = Utf8SequenceLength(text, i);
    if (n == 0 || b < 0x20 || b == 0x7F || special.find(text[i]) != std::string_view::npos) {
      out += '%';
      out += static_cast<char>("0123456789ABCDEF"[b >> 4]);
      out += static_cast<char>("0123456789ABCDEF"[b & 15]);
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
}

void AppendValue(std::string& out, std::string_view name, const Value& v) {
  out += '"';
  AppendEscaped(out, name, "\"%");
  out += "\"=";
  switch (v.kind) {
    case SettingsKind::Dword:
      out += "dword:";
      for (int shift = 24; shift >= 0; shift -= 8) AppendHexByte(out, static_cast<unsigned char>(v.dword >> shift));
      break;
    case SettingsKind::String:
      out += "sz:\"";
      AppendEscaped(out, v.bytes, "\"%");
      out += '"';
      break;
    case SettingsKind::Binary:
      out += "hex:";
      for (std::size_t i = 0; i < v.bytes.size(); ++i) {
        if (i) out += ',';
        AppendHexByte(out, static_cast<unsigned char>(v.bytes[i]));
      }
      break;
  }
  out += '\n';
}

void AppendKey(std::string& out, std::string& path, const Node& node, bool isRoot) {
  if (!isRoot || !node.values.empty()) {
    out += "\n[";
    out += path;
    out += "]\n";
    for (const auto& [name, value] : node.values) AppendValue(out, name, value);
  }
  for (const auto& [name, child] : node.keys) {
    std::size_t keep = path.size();
    if (!isRoot) path += '\\';
    AppendEscaped(path, name, "\\]%");
    AppendKey(out, path, *child, false);
    path.resize(keep);
  }
}

std::string Serialize(const Node& root) {
  std::string out(kHeader);
  out += '\n';
  std::string path;
  AppendKey(out, path, root, true);
  out += '\n';
  out += kEnd;
  out += '\n';
  return out;
}

// ---- Reading -------------------------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControl(char c) {
  auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// Decodes %XX escapes; raw control bytes mean the text was not written by the store.
bool Unescape(std::string_view in, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (IsControl(in[i])) return (error = "a control character that should have been escaped"), false;
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    int hi = i + 2 < in.size() ? HexDigit(in[i + 1]) : -1;
    int lo = hi >= 0 ? HexDigit(in[i + 2]) : -1;
    if (lo < 0) return (error = "a \"%\" that is not followed by two hex digits"), false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Reads one line of the file; every method returns false after setting `error`.
class LineParser {
 public:
  LineParser(std::string_view line, std::string& error) : line_(line), error_(error) {}

  bool AtEnd() const { return pos_ == line_.size(); }
  bool Take(char c) {
    if (pos_ < line_.size() && line_[pos_] == c) return ++pos_, true;
    return false;
  }
  bool Expect(char c, const char* what) { return Take(c) || Error(what); }
  bool Error(const std::string& what) {
    error_ = what;
    return false;
  }
  bool ExpectEnd() { return AtEnd() || Error("unexpected text at the end of the line"); }

  // Unescapes the text up to (not including) the next `stop`, then steps over `stop`.
  bool Escaped(char stop, std::string& out, const char* missingStop) {
    std::size_t at = line_.find(stop, pos_);
    if (at == std::string_view::npos) return Error(missingStop);
    if (!Unescape(line_.substr(pos_, at - pos_), out, error_)) return false;
    pos_ = at + 1;
    return true;
  }

  // Reads `digits` hex digits into `out`.
  bool Hex(std::size_t digits, std::uint32_t& out) {
    out = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos_) {
      int d = pos_ < line_.size() ? HexDigit(line_[pos_]) : -1;
      if (d < 0) return Error("a hex digit is missing");
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  // Reads a run of lower-case letters (a value type).
  std::string_view Word() {
    std::size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] >= 'a' && line_[pos_] <= 'z') ++pos_;
    return line_.substr(start, pos_ - start);
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
  std::string& error_;
};

// `"name"=dword:0000000c`, `"name"=sz:"text"` or `"name"=hex:40,80,00`.
bool ParseValue(std::string_view line, Node& key, std::string& error) {
  LineParser p(line, error);
  std::string name;
  Value v;
  if (!p.Expect('"', "a value line must start with '\"'") ||
      !p.Escaped('"', name, "the value name has no closing quote") || !p.Expect('=', "'=' is missing"))
    return false;
  std::string_view type = p.Word();
  if (!p.Expect(':', "':' is missing after the value type")) return false;
  if (type == "dword") {
    v.kind = SettingsKind::Dword;
    if (!p.Hex(8, v.dword)) return false;
  } else if (type == "sz") {
    v.kind = SettingsKind::String;
    if (!p.Expect('"', "the text must start with '\"'") || !p.Escaped('"', v.bytes, "the text has no closing quote"))
      return false;
  } else if (type == "hex") {
    v.kind = SettingsKind::Binary;
    for (bool first = true; !p.AtEnd(); first = false) {
      std::uint32_t byte = 0;
      if ((!first && !p.Expect(',', "',' is missing between bytes")) || !p.Hex(2, byte)) return false;
      v.bytes += static_cast<char>(byte);
    }
  } else {
    return p.Error("unknown value type \"" + std::string(type) + "\"");
  }
  if (!p.ExpectEnd()) return false;
  if (!key.values.emplace(std::move(name), std::move(v)).second) return p.Error("the value is listed twice");
  return true;
}

// `[Software\ZW Group]`; "[]" is the root. Escaping keeps "\" and "]" out of the names, so the
// raw text splits into names before they are unescaped.
Node* ParseSection(std::string_view line, Node& root, std::string& error) {
  std::string_view path = line.substr(1);
  std::size_t close = path.find(']');
  if (close == std::string_view::npos) return (error = "the key name has no closing ']'"), nullptr;
  if (close + 1 != path.size()) return (error = "unexpected text at the end of the line"), nullptr;
  path.remove_suffix(1);
  Node* node = &root;
  std::string name;
  int depth = 0;
  for (bool more = !path.empty(); more;) {
    if (++depth > kMaxDepth) return (error = "keys nested more than " + std::to_string(kMaxDepth) + " deep"), nullptr;
    std::size_t cut = path.find('\\');
    more = cut != std::string_view::npos;
    if (!Unescape(path.substr(0, cut), name, error)) return nullptr;
    if (name.empty()) return (error = "an empty key name"), nullptr;
    if (name.find('\\') != std::string::npos) return (error = "a key name holds a backslash"), nullptr;
    auto it = node->keys.find(name);
    if (it == node->keys.end()) it = node->keys.emplace(name, std::make_unique<Node>()).first;
    node = it->second.get();
    if (more) path.remove_prefix(cut + 1);
  }
  return node;
}

// Parses a whole file into `root`; on failure says what is wrong in `error`.
bool Parse(std::string_view text, Node& root, std::string& error) {
  if (text.empty()) return (error = "the file is empty"), false;
  Node* key = nullptr;
  bool ended = false;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    std::size_t cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;
    std::string what;
    if (lineNo == 1) {
      if (line != kHeader) what = "the first line is not \"" + std::string(kHeader) + "\"";
    } else if (line.empty()) {
      continue;
    } else if (ended) {
      what = "text after the end line";
    } else if (line == kEnd) {
      ended = true;
    } else if (line.front() == '[') {
      key = ParseSection(line, root, what);
    } else if (line.front() == '"') {
      if (!key) what = "a value outside any key";
      else ParseValue(line, *key, what);
    } else {
      what = "a line that is neither a key nor a value";
    }
    if (!what.empty()) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    }
  }
  if (!ended) return (error = "the end line \"" + std::string(kEnd) + "\" is missing; the file was cut short"), false;
  return true;
}

// ---- Opening -------------------------------------------------------------------------------

enum class ReadStatus { Ok, Missing, Unreadable, TooLarge };

ReadStatus ReadWholeFile(const fs::path& file, std::string& out, std::string& error) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::Missing;
    error = std::strerror(errno);
    return ReadStatus::Unreadable;
  }
  struct stat st {};
  ReadStatus status = ReadStatus::Ok;
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    status = ReadStatus::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    error = "it is not a regular file";
    status = ReadStatus::Unreadable;
  }
  char buffer[65536];
  while (status == ReadStatus::Ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      status = ReadStatus::Unreadable;
    } else if (n == 0) {
      break;
    } else if (out.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
      status = ReadStatus::TooLarge;
    } else {
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return status;
}

// Moves `file` to "<file>.damaged-YYYYMMDD-HHMMSS" (with "-2", "-3" ... when taken), never
// replacing anything. Returns the new name, or an empty path with `error` set.
fs::path MoveAside(const fs::path& file, std::string& error) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = file.string() + ".damaged-" + stamp;
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    fs::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EINVAL || errno == ENOSYS) {
      // The file system cannot rename without replacing: link under the new name, then unlink.
      if (link(file.c_str(), aside.c_str()) == 0) {
        if (unlink(file.c_str()) == 0) return aside;
        error = std::strerror(errno);
        unlink(aside.c_str());
        return {};
      }
    }
    if (errno != EEXIST) {
      error = std::strerror(errno);
      return {};
    }
  }
  error = "every new name is taken";
  return {};
}

}  // namespace

// ---- The store -----------------------------------------------------------------------------

struct SettingsStore::Impl {
  fs::path file;                 // empty for an in-memory store
  std::string blocked;           // when set, saves fail with this reason (a file we must not replace)
  mutable std::shared_mutex treeMutex;  // readers share it; a writer holds it only while changing
  Node root;
  mutable std::mutex writeMutex;  // serialises writers, saves and the fields below
  int batchDepth = 0;
  bool dirty = false;
  std::string lastError;
  std::function<void(const std::string&)> onSaveFailure;
  std::string reported;  // the failure last handed to onSaveFailure; cleared by a success
  std::string toReport;  // a failure to hand over once writeMutex is let go

  // Hands a new failure to the handler, outside the lock: the handler may show a message
  // whose event loop changes settings again.
  void ReportFailure() {
    std::function<void(const std::string&)> handler;
    std::string reason;
    {
      std::lock_guard write(writeMutex);
      if (toReport.empty()) return;
      reason = std::exchange(toReport, {});
      handler = onSaveFailure;
    }
    if (handler) handler(reason);
  }

  // Saves when something is unsaved and no batch is open. Call with writeMutex held.
  bool SaveIfDue() {
    if (batchDepth > 0 || !dirty || file.empty()) return true;
    if (!blocked.empty()) {
      lastError = blocked;
      NoteFailure();
      return false;
    }
    // Writers hold writeMutex, so the tree cannot change while it is written out.
    std::string text = Serialize(root);
    AtomicWriteOptions options;
    options.mode = 0600;
    options.createFolders = true;
    if (!WriteFileAtomically(file, text, options, &lastError)) {
      NoteFailure();
      return false;
    }
    dirty = false;
    lastError.clear();
    reported.clear();
    return true;
  }

  // A failure is reported once until a save works again. Call with writeMutex held.
  void NoteFailure() {
    if (lastError == reported) return;
    reported = lastError;
    toReport = lastError;
  }

  // Applies `change` (which returns whether it changed anything) and saves.
  template <typename F>
  bool Change(F&& change) {
    bool saved;
    {
      std::lock_guard write(writeMutex);
      {
        std::unique_lock lock(treeMutex);
        if (change(root)) dirty = true;
      }
      if (file.empty()) dirty = false;
      saved = SaveIfDue();
    }
    ReportFailure();
    return saved;
  }

  // Keys deeper than a file may hold are refused, so that every saved file loads again.
  bool RefuseTooDeep(std::string_view key) {
    int depth = 0;
    ForEachName(key, [&](std::string_view) { return ++depth <= kMaxDepth; });
    if (depth <= kMaxDepth) return false;
    std::lock_guard write(writeMutex);
    lastError = "The key path is nested more than " + std::to_string(kMaxDepth) + " deep.";
    return true;
  }

  bool SetValue(std::string_view key, std::string_view name, Value v) {
    if (RefuseTooDeep(key)) return false;
    return Change([&](Node& r) {
      bool changed = false;
      Node& node = MakeKey(r, key, changed);
      auto it = node.values.find(name);
      if (it == node.values.end()) {
        node.values.emplace(std::string(name), std::move(v));
        return true;
      }
      if (it->second == v) return changed;
      it->second = std::move(v);
      return true;
    });
  }

  const Value* FindValue(std::string_view key, std::string_view name, SettingsKind kind) const {
    const Node* node = FindKey(root, key);
    if (!node) return nullptr;
    auto it = node->values.find(name);
    return it != node->values.end() && it->second.kind == kind ? &it->second : nullptr;
  }
};

SettingsStore::SettingsStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SettingsStore::~SettingsStore() = default;

SettingsStore::OpenResult SettingsStore::Open(const fs::path& file) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  OpenResult result;
  std::string text, error;
  const std::string quoted = "\"" + file.string() + "\"";
  const std::string defaults = " The program starts with default settings.";

  ReadStatus status = ReadWholeFile(file, text, error);
  if (status == ReadStatus::Unreadable) {
    impl->blocked = "The settings file " + quoted + " could not be read (" + error +
                    "), so it is not overwritten.";
    result.problem = "The settings file " + quoted + " could not be read (" + error + ")." + defaults +
                     " Changes to the settings are not saved in this run.";
  } else if (status == ReadStatus::TooLarge || (status == ReadStatus::Ok && !Parse(text, impl->root, error))) {
    if (status == ReadStatus::TooLarge) error = "it is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB";
    impl->root = Node{};  // nothing of a damaged file is used
    std::string damage = "The settings file " + quoted + " is damaged (" + error + ").";
    std::string moveError;
    fs::path aside = MoveAside(file, moveError);
    if (!aside.empty()) {
      result.problem = damage + " It was kept as \"" + aside.string() + "\"." + defaults;
    } else {
      impl->blocked = "The damaged settings file " + quoted + " could not be moved aside, so it is not overwritten.";
      result.problem = damage + " It could not be moved aside (" + moveError + "), so it is left as it is." +
                       defaults + " Changes to the settings are not saved in this run.";
    }
  }
  result.store.reset(new SettingsStore(std::move(impl)));
  return result;
}

std::unique_ptr<SettingsStore> SettingsStore::InMemory() {
  return std::unique_ptr<SettingsStore>(new SettingsStore(std::make_unique<Impl>()));
}

std::optional<std::uint32_t> SettingsStore::GetDword(std::string_view key, std::string_view name) const {
  std::shared_lock lock(impl_->treeMutex);
  const Value* v = impl_->FindValue(key, name, SettingsKind::Dword);
  return v ? std::optional(v->dword) : std::nullopt;
}

std::optional<std::string> SettingsStore::GetString(std::string_view key, std::string_view name) const {
  std::shared_lock lock(impl_->treeMutex);
  const Value* v = impl_->FindValue(key, name, SettingsKind::String);
  return v ? std::optional(v->bytes) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> SettingsStore::GetBinary(std::string_view key, std::string_view name) const {
  std::shared_lock lock(impl_->treeMutex);
  const Value* v = impl_->FindValue(key, name, SettingsKind::Binary);
  if (!v) return std::nullopt;
  return std::vector<std::uint8_t>(v->bytes.begin(), v->bytes.end());
}

std::optional<SettingsKind> SettingsStore::KindOf(std::string_view key, std::string_view name) const {
  std::shared_lock lock(impl_->treeMutex);
  const Node* node = FindKey(impl_->root, key);
  if (!node) return std::nullopt;
  auto it = node->values.find(name);
  return it != node->values.end() ? std::optional(it->second.kind) : std::nullopt;
}

bool SettingsStore::KeyExists(std::string_view key) const {
  std::shared_lock lock(impl_->treeMutex);
  return FindKey(impl_->root, key) != nullptr;
}

std::vector<std::string> SettingsStore::SubKeyNames(std::string_view key) const {
  std::shared_lock lock(impl_->treeMutex);
  std::vector<std::string> names;
  if (const Node* node = FindKey(impl_->root, key))
    for (const auto& entry : node->keys) names.push_back(entry.first);
  return names;
}

std::vector<std::string> SettingsStore::ValueNames(std::string_view key) const {
  std::shared_lock lock(impl_->treeMutex);
  std::vector<std::string> names;
  if (const Node* node = FindKey(impl_->root, key))
    for (const auto& entry : node->values) names.push_back(entry.first);
  return names;
}

bool SettingsStore::SetDword(std::string_view key, std::string_view name, std::uint32_t value) {
  return impl_->SetValue(key, name, Value{SettingsKind::Dword, value, {}});
}

bool SettingsStore::SetString(std::string_view key, std::string_view name, std::string_view value) {
  return impl_->SetValue(key, name, Value{SettingsKind::String, 0, std::string(value)});
}

bool SettingsStore::SetBinary(std::string_view key, std::string_view name, std::span<const std::uint8_t> value) {
  return impl_->SetValue(key, name, Value{SettingsKind::Binary, 0, std::string(value.begin(), value.end())});
}

bool SettingsStore::CreateKey(std::string_view key) {
  if (impl_->RefuseTooDeep(key)) return false;
  return impl_->Change([&](Node& root) {
    bool changed = false;
    MakeKey(root, key, changed);
    return changed;
  });
}

bool SettingsStore::DeleteValue(std::string_view key, std::string_view name) {
  return impl_->Change([&](Node& root) {
    Node* node = FindKey(root, key);
    if (!node) return false;
    auto it = node->values.find(name);
    if (it == node->values.end()) return false;
    node->values.erase(it);
    return true;
  });
}

// The root itself cannot be deleted: an empty path (a caller's slip) must not wipe every setting.
bool SettingsStore::DeleteKey(std::string_view key) {
  std::size_t cut = key.find_last_not_of('\\');
  if (cut == std::string_view::npos) return false;
  key = key.substr(0, cut + 1);
  std::size_t slash = key.rfind('\\');
  std::string_view parent = slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  return impl_->Change([&](Node& root) {
    Node* node = FindKey(root, parent);
    if (!node) return false;
    auto it = node->keys.find(name);
    if (it == node->keys.end()) return false;
    node->keys.erase(it);
    return true;
  });
}

SettingsStore::Batch::Batch(SettingsStore& store) : store_(&store) {
  std::lock_guard write(store.impl_->writeMutex);
  ++store.impl_->batchDepth;
}

SettingsStore::Batch::~Batch() { Commit(); }

bool SettingsStore::Batch::Commit() {
  if (!store_) return true;
  Impl& impl = *store_->impl_;
  store_ = nullptr;
  bool saved;
  {
    std::lock_guard write(impl.writeMutex);
    --impl.batchDepth;
    saved = impl.SaveIfDue();
  }
  impl.ReportFailure();
  return saved;
}

bool SettingsStore::Flush() {
  bool saved;
  {
    std::lock_guard write(impl_->writeMutex);
    saved = impl_->SaveIfDue();
  }
  impl_->ReportFailure();
  return saved;
}

void SettingsStore::SetSaveFailureHandler(std::function<void(const std::string& reason)> handler) {
  std::lock_guard write(impl_->writeMutex);
  impl_->onSaveFailure = std::move(handler);
}

const fs::path& SettingsStore::File() const { return impl_->file; }

std::string SettingsStore::LastError() const {
  std::lock_guard write(impl_->writeMutex);
  return impl_->lastError;
}

}  // namespace zw
